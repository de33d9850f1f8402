#pragma once
// The catalogue and stock.
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/json.h"

namespace kavoru::product_api {

// GET /products?low_stock=False[&search=..] -> array of Product
Json list_products(std::string_view search = "");
// POST /products {name, price, stock, barcode, sku, category, cost_price}; empty texts and
// a missing cost are sent as null.
void create_product(std::string_view name, double price, std::int64_t stock, std::string_view barcode,
                    std::string_view sku, std::string_view category, std::optional<double> cost_price);
// PATCH /products/{id} with exactly the given members, in the caller's order.
void update_product(std::int64_t product_id, const Json& members);
// GET /products/categories -> array of strings
Json list_categories();
// DELETE /products/{id}
void delete_product(std::int64_t product_id);
// POST /products/{id}/stock-adjust {delta, reason}
void stock_adjust(std::int64_t product_id, std::int64_t delta, std::string_view reason);

}  // namespace kavoru::product_api
