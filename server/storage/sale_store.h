#pragma once
// Sales with their lines, tenders and refunds.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/json.h"
#include "services/sale_math.h"

namespace kavoru::server {

struct SaleItemRow {
    std::int64_t id = 0;
    std::int64_t product_id = 0;
    std::optional<std::string> product_name;
    std::int64_t quantity = 0;
    double price = 0.0;
    std::int64_t refunded_quantity = 0;
};

struct RefundRow {
    std::int64_t id = 0;
    std::string created_at;
    std::optional<std::int64_t> user_id;
    std::string reason;
    double amount = 0.0;
    double cash_amount = 0.0;
    std::optional<std::string> terminal_name;
    std::optional<std::int64_t> cash_session_id;
    std::vector<std::pair<std::int64_t, std::int64_t>> items;  // sale item id, quantity
    std::vector<std::pair<std::string, double>> payouts;       // method, amount
};

struct SaleRow {
    std::int64_t id = 0;
    std::string created_at;
    std::string status = "completed";
    double subtotal = 0.0;
    std::optional<std::string> discount_type;
    std::optional<double> discount_value;
    double discount_amount = 0.0;
    double tax_amount = 0.0;
    double total = 0.0;
    std::optional<double> tip_amount;
    std::string payment_method;
    std::optional<std::int64_t> cashier_id;
    std::optional<std::string> cashier_name;  // read only
    std::optional<std::string> terminal_name;
    std::optional<std::int64_t> cash_session_id;
    std::optional<std::int64_t> order_id;
    std::vector<SaleItemRow> items;
    std::vector<Tender> payments;
    std::vector<RefundRow> refunds;

    double refunded_total() const;
};

struct SaleFilter {
    std::optional<std::string> date_from;  // inclusive local dates, YYYY-MM-DD
    std::optional<std::string> date_to;
    std::optional<std::int64_t> cashier_id;
};

// Inserts the sale with its lines and tenders; fills in the ids.
void insert_sale(SQLite::Database& db, SaleRow& sale);
// With lines, tenders and refunds.
std::optional<SaleRow> select_sale(SQLite::Database& db, std::int64_t id);
// Newest first, each complete.
std::vector<SaleRow> select_sales(SQLite::Database& db, const SaleFilter& filter);

void insert_refund(SQLite::Database& db, std::int64_t sale_id, RefundRow& refund);
void add_refunded_quantity(SQLite::Database& db, std::int64_t sale_item_id, std::int64_t quantity);
void set_sale_status(SQLite::Database& db, std::int64_t sale_id, const std::string& status);

// Stock moved by a sale or a refund; the product may be hidden by now.
void change_stock(SQLite::Database& db, std::int64_t product_id, std::int64_t delta, const std::string& updated_at);

Json to_json(const SaleRow& sale);

}  // namespace kavoru::server
