#pragma once
// Reports over a date range; dates are YYYY-MM-DD text, an empty one is left out.
#include <cstdint>
#include <string_view>

#include "api/json.h"

namespace kavoru::report_api {

// GET /reports/summary[?date_from=..][&date_to=..] -> SalesSummary
Json summary(std::string_view date_from = "", std::string_view date_to = "");
// GET /reports/top-products[?date_from=..][&date_to=..]&limit=.. -> array of TopProductRow
Json top_products(std::string_view date_from = "", std::string_view date_to = "", std::int64_t limit = 10);
// GET /reports/revenue-by-day[?date_from=..][&date_to=..] -> array of RevenueDayRow
Json revenue_by_day(std::string_view date_from = "", std::string_view date_to = "");
// GET /reports/low-stock?threshold=.. -> array of product rows
Json low_stock(std::int64_t threshold = 5);

}  // namespace kavoru::report_api
