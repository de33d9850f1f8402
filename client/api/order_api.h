#pragma once
// Restaurant orders: opened, filled while guests are served, settled or cancelled.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/json.h"

namespace kavoru::order_api {

// One line added to an order; empty notes are sent as null.
struct OrderLine {
    std::int64_t product_id = 0;
    std::int64_t quantity = 1;
    std::string notes;
};

// POST /orders {order_type, table_name, customer_name, notes} (empty texts as null) -> Order
Json create_order(std::string_view order_type = "dine_in", std::string_view table_name = "",
                  std::string_view customer_name = "", std::string_view notes = "");
// GET /orders[?status=..] -> array of Order; an empty status lists all.
Json list_orders(std::string_view status = "");
// POST /orders/{id}/items with a JSON array of {product_id, quantity, notes} -> Order
Json add_items(std::int64_t order_id, const std::vector<OrderLine>& lines);
// DELETE /orders/{id}/items/{item_id} -> Order
Json remove_item(std::int64_t order_id, std::int64_t item_id);
// POST /orders/{id}/settle {payments[, tip_amount when not zero][, terminal_name when not
// empty]} -> Order (settled, with sale_id). `payments` is an array of Payment lines.
Json settle_order(std::int64_t order_id, const Json& payments, double tip_amount = 0.0,
                  std::string_view terminal_name = "");
// POST /orders/{id}/cancel
void cancel_order(std::int64_t order_id);

}  // namespace kavoru::order_api
