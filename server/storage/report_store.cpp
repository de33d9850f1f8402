/*
 * Computes report figures over sales whose local date falls in a DateRange: overall totals, the
 * best-selling products and revenue per day. Every query appends the shared kInRange filter and
 * binds the range's two ends as parameters 1 and 2 through bind_range, and a NULL end lifts that
 * bound. Refunds are subtracted per sale with a correlated subquery on refunds, and each money
 * figure is rounded to cents with round_cents only after that subtraction.
 */
#include "storage/report_store.h"

#include "core/money.h"
#include "storage/sql_util.h"

namespace kavoru::server {

namespace {

// created_at is local time text, so its first ten characters are the local date.
constexpr const char* kInRange = " (?1 IS NULL OR s.created_at >= ?1) AND (?2 IS NULL OR substr(s.created_at, 1, 10) <= ?2) ";

// kInRange compares the full created_at text against ?1, so a date-only start matches from the
// beginning of that day, and the date part against ?2, so the whole last day is included.
void bind_range(SQLite::Statement& st, const DateRange& range) {
    sql::bind(st, 1, range.from);
    sql::bind(st, 2, range.to);
}

}  // namespace

SummaryFigures select_summary(SQLite::Database& db, const DateRange& range) {
    SummaryFigures f;
    // A sale without refunds gives a NULL subquery, which sum skips, and coalesce turns an empty
    // range into 0 so getDouble reads a number. For example, sales of 100 and 50 with a refund of
    // 20 on the first give 2 sales and revenue 130.
    SQLite::Statement sales(db, std::string("SELECT count(*), coalesce(sum(s.total), 0), "
                                            "coalesce(sum((SELECT sum(r.amount) FROM refunds r WHERE r.sale_id = s.id)), 0) "
                                            "FROM sales s WHERE") + kInRange);
    bind_range(sales, range);
    sales.executeStep();
    f.total_sales = sales.getColumn(0).getInt64();
    f.total_revenue = round_cents(sales.getColumn(1).getDouble() - sales.getColumn(2).getDouble());

    // Units are counted per line as quantity less refunded_quantity, so a line of 3 with 1
    // refunded adds 2.
    SQLite::Statement items(db, std::string("SELECT coalesce(sum(i.quantity - i.refunded_quantity), 0) FROM sale_items i "
                                            "JOIN sales s ON s.id = i.sale_id WHERE") + kInRange);
    bind_range(items, range);
    items.executeStep();
    f.total_items_sold = items.getColumn(0).getInt64();
    return f;
}

std::vector<TopProductFigures> select_top_products(SQLite::Database& db, const DateRange& range, std::int64_t limit) {
    // The name prefers the product's current name, falls back to a name stored on the lines when
    // no products row matches, and is empty if both are NULL. HAVING drops products whose units
    // were all refunded; ties break by revenue, then name ignoring case, then id, and ?3 caps the
    // rows.
    SQLite::Statement st(db, std::string("SELECT i.product_id, coalesce(p.name, max(i.product_name), ''), "
                                         "sum(i.quantity - i.refunded_quantity) AS qty, "
                                         "sum((i.quantity - i.refunded_quantity) * i.price) AS revenue "
                                         "FROM sale_items i JOIN sales s ON s.id = i.sale_id "
                                         "LEFT JOIN products p ON p.id = i.product_id WHERE") + kInRange +
                                 "GROUP BY i.product_id HAVING qty > 0 "
                                 "ORDER BY qty DESC, revenue DESC, 2 COLLATE NOCASE, i.product_id LIMIT ?3");
    bind_range(st, range);
    st.bind(3, limit);
    std::vector<TopProductFigures> rows;
    while (st.executeStep()) {
        TopProductFigures r;
        r.product_id = st.getColumn(0).getInt64();
        r.name = st.getColumn(1).getString();
        r.qty_sold = st.getColumn(2).getInt64();
        r.revenue = round_cents(st.getColumn(3).getDouble());
        rows.push_back(std::move(r));
    }
    return rows;
}

// Groups by the first ten characters of created_at, so days without sales give no row; each day's
// revenue is its sales' totals less the refunds on those sales, rounded to cents.
std::vector<RevenueDayFigures> select_revenue_by_day(SQLite::Database& db, const DateRange& range) {
    SQLite::Statement st(db, std::string("SELECT substr(s.created_at, 1, 10) AS day, count(*), sum(s.total), "
                                         "coalesce(sum((SELECT sum(r.amount) FROM refunds r WHERE r.sale_id = s.id)), 0) "
                                         "FROM sales s WHERE") + kInRange + "GROUP BY day ORDER BY day");
    bind_range(st, range);
    std::vector<RevenueDayFigures> rows;
    while (st.executeStep()) {
        RevenueDayFigures r;
        r.date = st.getColumn(0).getString();
        r.sales_count = st.getColumn(1).getInt64();
        r.revenue = round_cents(st.getColumn(2).getDouble() - st.getColumn(3).getDouble());
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace kavoru::server
