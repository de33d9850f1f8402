#pragma once
// Goods receipts: one delivery from a supplier and its lines. The product's name is kept
// on each line as it was when the goods came in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/json.h"

namespace kavoru::server {

struct ReceiptItemRow {
    std::int64_t id = 0;
    std::int64_t product_id = 0;
    std::string product_name;
    std::int64_t quantity = 0;
    double unit_cost = 0.0;
};

struct ReceiptRow {
    std::int64_t id = 0;
    std::int64_t supplier_id = 0;
    std::optional<std::string> supplier_name;  // read from the supplier
    std::optional<std::string> reference_no;
    std::optional<std::string> notes;
    std::optional<std::int64_t> created_by;
    std::string created_at;
    std::vector<ReceiptItemRow> items;
};

// Inserts the receipt and its lines; returns the receipt's id (the lines get theirs too).
std::int64_t insert_receipt(SQLite::Database& db, ReceiptRow& receipt);
std::optional<ReceiptRow> select_receipt(SQLite::Database& db, std::int64_t id);
// Newest first, each with its lines.
std::vector<ReceiptRow> select_receipts(SQLite::Database& db);

Json to_json(const ReceiptRow& receipt);

}  // namespace kavoru::server
