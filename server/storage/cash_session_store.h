#pragma once
// Cash-drawer sessions of the terminals, their cash movements and the drawer figures.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>

#include "core/json.h"

namespace kavoru::server {

struct CashSessionRow {
    std::int64_t id = 0;
    std::string terminal_name;
    std::string opened_at;
    std::optional<std::int64_t> opened_by;
    double opening_float = 0.0;
    std::optional<std::string> closed_at;
    std::optional<std::int64_t> closed_by;
    std::optional<double> counted_cash;
    std::optional<double> expected_cash;
    std::optional<double> variance;
    std::optional<std::string> notes;

    bool is_open() const { return !closed_at.has_value(); }
};

// Sums over one session, in cents.
struct CashFigures {
    std::int64_t sales_count = 0;
    double net_sales = 0.0;                       // totals of its sales (discounted, taxed, no tips)
    std::map<std::string, double> payments_by_method;  // tenders taken, tips included
    double tips = 0.0;
    double cash_refunds = 0.0;                    // cash paid out for refunds made at this drawer
    double cash_movements = 0.0;                  // net of cash in and out

    // Float + cash taken + movements - cash refunds.
    double expected_cash(double opening_float) const;
};

std::optional<CashSessionRow> select_cash_session(SQLite::Database& db, std::int64_t id);
std::optional<CashSessionRow> select_open_session(SQLite::Database& db, const std::string& terminal_name);
std::int64_t insert_cash_session(SQLite::Database& db, const CashSessionRow& session);
void insert_cash_movement(SQLite::Database& db, std::int64_t session_id, const std::string& created_at,
                          std::optional<std::int64_t> user_id, double amount, const std::string& reason);
// Writes the closing members of `session` (closed_at, closed_by, counted, expected, variance, notes).
void close_cash_session(SQLite::Database& db, const CashSessionRow& session);
CashFigures select_cash_figures(SQLite::Database& db, std::int64_t session_id);

Json to_json(const CashSessionRow& session);
// The CashReport: expected cash, count and variance only once the drawer is closed.
Json report_json(const CashSessionRow& session, const CashFigures& figures);

}  // namespace kavoru::server
