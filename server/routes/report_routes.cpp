/*
 * Registers the read-only report endpoints for admins and managers. No service object is used
 * here. Each handler parses its query, runs one store query inside db.read and builds the JSON
 * itself. The date-based reports share parse_date_range, so a malformed date_from or date_to
 * becomes a 422 before the database is read.
 */
#include <algorithm>

#include "http/errors.h"
#include "routes/sales_routes.h"
#include "storage/product_store.h"
#include "storage/report_store.h"

namespace kavoru::server {

void register_report_routes(FeatureContext& ctx) {
    // The lambdas capture db by reference, so the Db in ctx.services must outlive the router.
    Db& db = ctx.services.db;
    const Access staff = Access::roles_of({"admin", "manager"});

    ctx.router.get("/reports/summary", staff, [&db](Call& call) {
        DateRange range = parse_date_range(call.query("date_from"), call.query("date_to"));
        SummaryFigures f = db.read([&](SQLite::Database& conn) { return select_summary(conn, range); });
        call.reply(Json{{"total_revenue", f.total_revenue},
                        {"total_sales", f.total_sales},
                        {"total_items_sold", f.total_items_sold}});
    });
    ctx.router.get("/reports/top-products", staff, [&db](Call& call) {
        DateRange range = parse_date_range(call.query("date_from"), call.query("date_to"));
        // limit defaults to 10 and must lie in 1..1000; limit=0 or limit=5000 gets a 422.
        std::int64_t limit = call.query_int("limit").value_or(10);
        if (limit < 1 || limit > 1000) throw unprocessable("The limit must be between 1 and 1000.");
        auto rows = db.read([&](SQLite::Database& conn) { return select_top_products(conn, range, limit); });
        Json list = Json::array();
        for (const auto& r : rows) {
            list.push_back(Json{{"product_id", r.product_id}, {"name", r.name}, {"qty_sold", r.qty_sold},
                                {"revenue", r.revenue}});
        }
        call.reply(list);
    });
    ctx.router.get("/reports/revenue-by-day", staff, [&db](Call& call) {
        DateRange range = parse_date_range(call.query("date_from"), call.query("date_to"));
        auto rows = db.read([&](SQLite::Database& conn) { return select_revenue_by_day(conn, range); });
        Json list = Json::array();
        for (const auto& r : rows) {
            list.push_back(Json{{"date", r.date}, {"revenue", r.revenue}, {"sales_count", r.sales_count}});
        }
        call.reply(list);
    });
    ctx.router.get("/reports/low-stock", staff, [&db](Call& call) {
        // threshold defaults to 5 and is inclusive: with 5, products with stock 5, 3 or 0 are
        // listed. Zero is accepted, and a negative value is a 422.
        std::int64_t threshold = call.query_int("threshold").value_or(5);
        if (threshold < 0) throw unprocessable("The threshold cannot be negative.");
        auto products = db.read([&](SQLite::Database& conn) {
            ProductFilter filter;
            filter.stock_at_most = threshold;
            return select_products(conn, filter);
        });
        // Lowest stock first; the store's order (by name) breaks ties.
        std::stable_sort(products.begin(), products.end(),
                         [](const ProductRow& a, const ProductRow& b) { return a.stock < b.stock; });
        Json list = Json::array();
        for (const auto& p : products) list.push_back(to_json(p));
        call.reply(list);
    });
}

}  // namespace kavoru::server
