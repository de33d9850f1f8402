#pragma once
// Suppliers of the shop's goods. Names are unique ignoring letter case.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/json.h"

namespace kavoru::server {

struct SupplierRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> contact_name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::string created_at;
};

// Sorted by name, ignoring letter case.
std::vector<SupplierRow> select_suppliers(SQLite::Database& db);
std::optional<SupplierRow> select_supplier(SQLite::Database& db, std::int64_t id);
// The supplier whose name equals `name` ignoring (ASCII) letter case, if any.
std::optional<SupplierRow> supplier_named(SQLite::Database& db, const std::string& name);
std::int64_t insert_supplier(SQLite::Database& db, const SupplierRow& supplier);

Json to_json(const SupplierRow& supplier);

}  // namespace kavoru::server
