/*
 * Builds the order endpoints' paths and request bodies and sends them through the shared request
 * functions. Every order path comes from order_path and the numeric id. Calls that return an order
 * hand back the parsed JSON through value(), which raises when the reply was not JSON.
 */
#include "api/order_api.h"

#include "api/endpoint_support.h"
#include "api/http.h"

namespace kavoru::order_api {

namespace {
// The tail is appended after the id unchanged, so it must be empty or begin with "/".
std::string order_path(std::int64_t order_id, std::string_view tail = "") {
    return "/orders/" + endpoint::id(order_id) + std::string(tail);
}
}  // namespace

Json create_order(std::string_view order_type, std::string_view table_name, std::string_view customer_name,
                  std::string_view notes) {
    Json body = Json::object();
    body["order_type"] = std::string(order_type);
    // Optional texts are sent as null rather than "" when empty, but the member itself is always
    // present.
    body["table_name"] = text_or_null(table_name);
    body["customer_name"] = text_or_null(customer_name);
    body["notes"] = text_or_null(notes);
    return post("/orders", {}, body).value();
}

Json list_orders(std::string_view status) {
    // An empty status means no filter, and endpoint::when_given decides whether the pair is sent.
    return get("/orders", {{"status", endpoint::when_given(status)}}).value();
}

Json add_items(std::int64_t order_id, const std::vector<OrderLine>& lines) {
    Json body = Json::array();
    for (const auto& line : lines) {
        Json item = Json::object();
        item["product_id"] = line.product_id;
        item["quantity"] = line.quantity;
        item["notes"] = text_or_null(line.notes);
        // Lines are sent in the caller's order, one object each, so an empty vector posts an empty
        // array.
        body.push_back(std::move(item));
    }
    return post(order_path(order_id, "/items"), {}, body).value();
}

Json remove_item(std::int64_t order_id, std::int64_t item_id) {
    return delete_(order_path(order_id, "/items/" + endpoint::id(item_id))).value();
}

Json settle_order(std::int64_t order_id, const Json& payments, double tip_amount, std::string_view terminal_name) {
    Json body = Json::object();
    body["payments"] = payments;
    // A zero tip and an empty terminal name are left out of the body instead of being sent.
    if (tip_amount != 0.0) body["tip_amount"] = tip_amount;
    if (!terminal_name.empty()) body["terminal_name"] = std::string(terminal_name);
    return post(order_path(order_id, "/settle"), {}, body).value();
}

// The reply is not read, so a non-JSON reply is no error here, but failures still raise from post.
void cancel_order(std::int64_t order_id) { post(order_path(order_id, "/cancel")); }

}  // namespace kavoru::order_api
