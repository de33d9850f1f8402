#pragma once
// Goods received from suppliers.
#include <cstdint>
#include <string_view>

#include "api/json.h"

namespace kavoru::receiving_api {

// POST /receiving {supplier_id, reference_no or null, notes or null, items} -> GoodsReceipt.
// `items` is an array of {product_id, quantity, unit_cost}.
Json receive_goods(std::int64_t supplier_id, std::string_view reference_no, const Json& items,
                   std::string_view notes = "");
// GET /receiving -> array of GoodsReceipt
Json list_receipts();

}  // namespace kavoru::receiving_api
