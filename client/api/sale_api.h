#pragma once
// Sales: checkout, refunds, history and the receipt document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/json.h"

namespace kavoru::sale_api {

// POST /sales {items, discount, payments, terminal_name} -> Sale. `items` is an array of
// {product_id, quantity}, `discount` an object {type, value} or nothing (sent as null; the
// member is always there), `payments` an array of Payment lines. The terminal name is
// config().terminal_name at call time.
Json checkout(const Json& items, const std::optional<Json>& discount, const Json& payments);
// POST /sales/{id}/refund {items, reason, terminal_name}; `items` is an array of
// {sale_item_id, quantity}.
void refund(std::int64_t sale_id, const Json& items, std::string_view reason);
// GET /sales[?date_from=..][&date_to=..] -> array of Sale
Json list_sales(std::string_view date_from = "", std::string_view date_to = "");
// GET /sales/{id}/receipt.pdf -> the PDF's bytes
std::string get_receipt_pdf_bytes(std::int64_t sale_id);

}  // namespace kavoru::sale_api
