#pragma once
// Restaurant orders and their lines.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/json.h"

namespace kavoru::server {

struct OrderItemRow {
    std::int64_t id = 0;
    std::int64_t product_id = 0;
    std::optional<std::string> product_name;
    std::int64_t quantity = 0;
    double price = 0.0;
    std::optional<std::string> notes;
};

struct OrderRow {
    std::int64_t id = 0;
    std::string order_type = "dine_in";
    std::optional<std::string> table_name;
    std::optional<std::string> customer_name;
    std::optional<std::string> notes;
    std::string status = "open";
    std::string created_at;
    std::optional<std::int64_t> created_by;
    std::string updated_at;
    std::optional<std::int64_t> sale_id;
    std::vector<OrderItemRow> items;

    // Sum of price x quantity in line order, in cents: the figure the settle window taxes.
    double items_total() const;
};

std::int64_t insert_order(SQLite::Database& db, const OrderRow& order);
std::optional<OrderRow> select_order(SQLite::Database& db, std::int64_t id);
// Oldest first; `status` filters.
std::vector<OrderRow> select_orders(SQLite::Database& db, const std::optional<std::string>& status);
std::int64_t insert_order_item(SQLite::Database& db, std::int64_t order_id, const OrderItemRow& item);
// False when the line is not on that order.
bool delete_order_item(SQLite::Database& db, std::int64_t order_id, std::int64_t item_id);
void set_order_state(SQLite::Database& db, std::int64_t id, const std::string& status,
                     std::optional<std::int64_t> sale_id, const std::string& updated_at);

Json to_json(const OrderRow& order);

}  // namespace kavoru::server
