/*
 * Sale endpoints. Checkout and refund stamp the body with the terminal name read from config() at
 * call time. The history can be filtered by optional dates, and the receipt comes back as raw
 * bytes rather than JSON.
 */
#include "api/sale_api.h"

#include "api/endpoint_support.h"
#include "api/http.h"
#include "config.h"

namespace kavoru::sale_api {

Json checkout(const Json& items, const std::optional<Json>& discount, const Json& payments) {
    Json body = Json::object();
    body["items"] = items;
    // The discount member is always present, as null when no discount is given.
    body["discount"] = discount ? *discount : Json(nullptr);
    body["payments"] = payments;
    body["terminal_name"] = config().terminal_name;
    return post("/sales", {}, body).value();
}

void refund(std::int64_t sale_id, const Json& items, std::string_view reason) {
    Json body = Json::object();
    body["items"] = items;
    body["reason"] = std::string(reason);
    body["terminal_name"] = config().terminal_name;
    post("/sales/" + endpoint::id(sale_id) + "/refund", {}, body);
}

Json list_sales(std::string_view date_from, std::string_view date_to) {
    return get("/sales", {{"date_from", endpoint::when_given(date_from)}, {"date_to", endpoint::when_given(date_to)}})
        .value();
}

std::string get_receipt_pdf_bytes(std::int64_t sale_id) {
    // The PDF reply is not JSON, so it goes through endpoint::raw_bytes instead of value().
    return endpoint::raw_bytes(get("/sales/" + endpoint::id(sale_id) + "/receipt.pdf"), "receipt document");
}

}  // namespace kavoru::sale_api
