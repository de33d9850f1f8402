#pragma once
// Sums over the sales of a range of local dates. Refunds count against the sale they
// belong to, so a day's revenue is what its sales finally brought in.
#include <cstdint>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "services/date_range.h"

namespace kavoru::server {

struct SummaryFigures {
    double total_revenue = 0.0;        // totals less refunds, in cents
    std::int64_t total_sales = 0;      // sales made, refunded ones included
    std::int64_t total_items_sold = 0; // units sold less units refunded
};

struct TopProductFigures {
    std::int64_t product_id = 0;
    std::string name;
    std::int64_t qty_sold = 0;  // net of refunds
    double revenue = 0.0;       // net units x unit price, before sale discounts and tax
};

struct RevenueDayFigures {
    std::string date;
    double revenue = 0.0;
    std::int64_t sales_count = 0;
};

SummaryFigures select_summary(SQLite::Database& db, const DateRange& range);
std::vector<TopProductFigures> select_top_products(SQLite::Database& db, const DateRange& range, std::int64_t limit);
std::vector<RevenueDayFigures> select_revenue_by_day(SQLite::Database& db, const DateRange& range);

}  // namespace kavoru::server
