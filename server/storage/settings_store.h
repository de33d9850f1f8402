/*
 * Declares the store settings record, whose members carry their own defaults, and three functions
 * over it: two take an open SQLite database and one turns a record into JSON.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>

#include "core/json.h"

namespace kavoru::server {

struct StoreSettings {
    std::string store_name;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::string currency_symbol;
    Json tax_rate_percent = 0;  // a JSON number, kept as sent (16 stays 16, 16.0 stays 16.0)
    // A default-built record holds 5 here and a tax rate of JSON 0.
    std::int64_t low_stock_threshold = 5;
    std::optional<std::string> receipt_footer;
    std::string business_mode;
    bool setup_completed = false;
};

StoreSettings select_settings(SQLite::Database& db);
void update_settings(SQLite::Database& db, const StoreSettings& settings);
Json to_json(const StoreSettings& settings);

}  // namespace kavoru::server
