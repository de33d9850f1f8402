#pragma once
// The catalogue. A product that history refers to is never erased, only hidden
// (is_active = 0): hidden products are left out of every list and lookup here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/json.h"

namespace kavoru::server {

struct ProductRow {
    std::int64_t id = 0;
    std::string name;
    double price = 0.0;
    std::optional<double> cost_price;
    std::int64_t stock = 0;
    std::optional<std::string> barcode;
    std::optional<std::string> sku;
    std::optional<std::string> category;
    std::string created_at;
    std::string updated_at;
};

struct ProductFilter {
    std::optional<std::string> search;                 // any letter case
    std::optional<std::int64_t> stock_at_most;          // low-stock listing
};

std::vector<ProductRow> select_products(SQLite::Database& db, const ProductFilter& filter);
// A visible product; hidden ones are not found.
std::optional<ProductRow> select_product(SQLite::Database& db, std::int64_t id);
// The visible product holding `barcode`, if any.
std::optional<std::int64_t> product_with_barcode(SQLite::Database& db, const std::string& barcode);
std::vector<std::string> select_categories(SQLite::Database& db);
std::int64_t insert_product(SQLite::Database& db, const ProductRow& product);
// Writes every member but id and created_at.
void update_product(SQLite::Database& db, const ProductRow& product);
void set_stock(SQLite::Database& db, std::int64_t id, std::int64_t stock, const std::string& updated_at);
void hide_product(SQLite::Database& db, std::int64_t id, const std::string& updated_at);
void erase_product(SQLite::Database& db, std::int64_t id);

// True when a stored record refers to the product (a sale line, an order line, a goods
// receipt line). Tables that do not exist yet count as holding no such line.
bool product_has_history(SQLite::Database& db, std::int64_t id);

Json to_json(const ProductRow& product);

}  // namespace kavoru::server
