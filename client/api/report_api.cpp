/*
 * Report queries. Each builds a query from optional dates plus a limit or threshold and returns
 * the parsed JSON reply.
 */
#include "api/report_api.h"

#include "api/endpoint_support.h"
#include "api/http.h"

namespace kavoru::report_api {

using endpoint::when_given;

Json summary(std::string_view date_from, std::string_view date_to) {
    return get("/reports/summary", {{"date_from", when_given(date_from)}, {"date_to", when_given(date_to)}})
        .value();
}

// limit is always sent, even at its default of 10. Only the dates can drop out.
Json top_products(std::string_view date_from, std::string_view date_to, std::int64_t limit) {
    return get("/reports/top-products",
               {{"date_from", when_given(date_from)}, {"date_to", when_given(date_to)}, {"limit", limit}})
        .value();
}

Json revenue_by_day(std::string_view date_from, std::string_view date_to) {
    return get("/reports/revenue-by-day", {{"date_from", when_given(date_from)}, {"date_to", when_given(date_to)}})
        .value();
}

// threshold is always sent, with 5 as its default, and this query takes no dates.
Json low_stock(std::int64_t threshold) { return get("/reports/low-stock", {{"threshold", threshold}}).value(); }

}  // namespace kavoru::report_api
