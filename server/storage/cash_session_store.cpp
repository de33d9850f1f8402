/*
 * Reads and writes cash-drawer sessions in SQLite and turns them into JSON. A session is inserted
 * with only its opening columns and is open while closed_at is NULL. A later single UPDATE fills
 * in its closing columns. select_cash_figures sums a session's sales, payments by method, cash
 * refunds and cash movements, and CashFigures::expected_cash combines those sums with the opening
 * float. report_json joins the row with the figures but takes expected, counted and variance from
 * the row, so those stay null until a close writes them.
 */
#include "storage/cash_session_store.h"

#include "core/money.h"
#include "storage/sql_util.h"

namespace kavoru::server {

namespace {

// The order of these columns fixes the getColumn indexes in read_session, and both select queries
// share this list, so a new column must go in both places at the same position.
constexpr const char* kColumns =
    "id, terminal_name, opened_at, opened_by, opening_float, closed_at, closed_by, counted_cash, expected_cash, "
    "variance, notes";

// Nullable columns go through the sql::opt_ helpers, while id, terminal_name, opened_at and
// opening_float are read directly.
CashSessionRow read_session(SQLite::Statement& st) {
    CashSessionRow s;
    s.id = st.getColumn(0).getInt64();
    s.terminal_name = st.getColumn(1).getString();
    s.opened_at = st.getColumn(2).getString();
    s.opened_by = sql::opt_int(st.getColumn(3));
    s.opening_float = st.getColumn(4).getDouble();
    s.closed_at = sql::opt_text(st.getColumn(5));
    s.closed_by = sql::opt_int(st.getColumn(6));
    s.counted_cash = sql::opt_double(st.getColumn(7));
    s.expected_cash = sql::opt_double(st.getColumn(8));
    s.variance = sql::opt_double(st.getColumn(9));
    s.notes = sql::opt_text(st.getColumn(10));
    return s;
}

// A missing figure becomes JSON null rather than 0, so an unclosed session shows no expected,
// counted or variance amount.
Json number_or_null(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

// Only the "cash" tender counts toward the drawer. Example: float 1000, cash taken 2500, movements
// -300 and refunds 200 give 1000 + 2500 - 300 - 200 = 3000. With no cash payments the find misses
// and taken is 0.
double CashFigures::expected_cash(double opening_float) const {
    auto cash = payments_by_method.find("cash");
    double taken = cash == payments_by_method.end() ? 0.0 : cash->second;
    return round_cents(opening_float + taken + cash_movements - cash_refunds);
}

std::optional<CashSessionRow> select_cash_session(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM cash_sessions WHERE id = ?");
    st.bind(1, id);
    if (!st.executeStep()) return std::nullopt;
    return read_session(st);
}

// Returns the first row for the terminal whose closed_at is NULL, or nullopt when the terminal has
// no open session.
std::optional<CashSessionRow> select_open_session(SQLite::Database& db, const std::string& terminal_name) {
    SQLite::Statement st(db, std::string("SELECT ") + kColumns +
                                 " FROM cash_sessions WHERE terminal_name = ? AND closed_at IS NULL");
    st.bind(1, terminal_name);
    if (!st.executeStep()) return std::nullopt;
    return read_session(st);
}

// Writes only the opening columns and returns the new rowid. The closing columns are not set here;
// close_cash_session fills them.
std::int64_t insert_cash_session(SQLite::Database& db, const CashSessionRow& s) {
    SQLite::Statement st(db,
                         "INSERT INTO cash_sessions (terminal_name, opened_at, opened_by, opening_float) "
                         "VALUES (?, ?, ?, ?)");
    st.bind(1, s.terminal_name);
    st.bind(2, s.opened_at);
    sql::bind(st, 3, s.opened_by);
    st.bind(4, s.opening_float);
    st.exec();
    return db.getLastInsertRowid();
}

void insert_cash_movement(SQLite::Database& db, std::int64_t session_id, const std::string& created_at,
                          std::optional<std::int64_t> user_id, double amount, const std::string& reason) {
    SQLite::Statement st(db,
                         "INSERT INTO cash_movements (session_id, created_at, user_id, amount, reason) "
                         "VALUES (?, ?, ?, ?, ?)");
    st.bind(1, session_id);
    st.bind(2, created_at);
    sql::bind(st, 3, user_id);
    st.bind(4, amount);
    st.bind(5, reason);
    st.exec();
}

// The closed_at IS NULL test means a second close of the same session changes no row, so the first
// closing figures stand.
void close_cash_session(SQLite::Database& db, const CashSessionRow& s) {
    SQLite::Statement st(db,
                         "UPDATE cash_sessions SET closed_at = ?, closed_by = ?, counted_cash = ?, expected_cash = ?, "
                         "variance = ?, notes = ? WHERE id = ? AND closed_at IS NULL");
    sql::bind(st, 1, s.closed_at);
    sql::bind(st, 2, s.closed_by);
    sql::bind(st, 3, s.counted_cash);
    sql::bind(st, 4, s.expected_cash);
    sql::bind(st, 5, s.variance);
    sql::bind(st, 6, s.notes);
    st.bind(7, s.id);
    st.exec();
}

// Four separate aggregate queries, each rounded to cents. coalesce turns a sum over no rows into
// 0, and an aggregate without GROUP BY always yields one row, so these executeStep calls need no
// check.
CashFigures select_cash_figures(SQLite::Database& db, std::int64_t session_id) {
    CashFigures f;
    {
        SQLite::Statement st(db,
                             "SELECT count(*), coalesce(sum(total), 0), coalesce(sum(tip_amount), 0) FROM sales "
                             "WHERE cash_session_id = ?");
        st.bind(1, session_id);
        st.executeStep();
        f.sales_count = st.getColumn(0).getInt64();
        f.net_sales = round_cents(st.getColumn(1).getDouble());
        f.tips = round_cents(st.getColumn(2).getDouble());
    }
    {
        // Gives one entry per tender method used in the session's sales, in method order. A method
        // with no payments gets no key, which expected_cash treats as 0.
        SQLite::Statement st(db,
                             "SELECT p.method, sum(p.amount) FROM sale_payments p JOIN sales s ON s.id = p.sale_id "
                             "WHERE s.cash_session_id = ? GROUP BY p.method ORDER BY p.method");
        st.bind(1, session_id);
        while (st.executeStep()) f.payments_by_method[st.getColumn(0).getString()] = round_cents(st.getColumn(1).getDouble());
    }
    {
        SQLite::Statement st(db, "SELECT coalesce(sum(cash_amount), 0) FROM refunds WHERE cash_session_id = ?");
        st.bind(1, session_id);
        st.executeStep();
        f.cash_refunds = round_cents(st.getColumn(0).getDouble());
    }
    {
        SQLite::Statement st(db, "SELECT coalesce(sum(amount), 0) FROM cash_movements WHERE session_id = ?");
        st.bind(1, session_id);
        st.executeStep();
        f.cash_movements = round_cents(st.getColumn(0).getDouble());
    }
    return f;
}

// status is derived from closed_at rather than stored. closed_by is read from the table but is not
// written to this JSON.
Json to_json(const CashSessionRow& s) {
    Json j;
    j["id"] = s.id;
    j["terminal_name"] = s.terminal_name;
    j["status"] = s.is_open() ? "open" : "closed";
    j["opened_at"] = s.opened_at;
    j["opened_by"] = s.opened_by ? Json(*s.opened_by) : Json(nullptr);
    j["opening_float"] = s.opening_float;
    j["closed_at"] = s.closed_at ? Json(*s.closed_at) : Json(nullptr);
    j["counted_cash"] = number_or_null(s.counted_cash);
    j["expected_cash"] = number_or_null(s.expected_cash);
    j["variance"] = number_or_null(s.variance);
    j["notes"] = s.notes ? Json(*s.notes) : Json(nullptr);
    return j;
}

Json report_json(const CashSessionRow& s, const CashFigures& f) {
    Json j;
    j["session_id"] = s.id;
    j["terminal_name"] = s.terminal_name;
    j["status"] = s.is_open() ? "open" : "closed";
    j["opened_at"] = s.opened_at;
    j["closed_at"] = s.closed_at ? Json(*s.closed_at) : Json(nullptr);
    j["opening_float"] = s.opening_float;
    j["sales_count"] = f.sales_count;
    j["net_sales"] = f.net_sales;
    // An empty map still gives {} rather than null, so a session with no payments reports an empty
    // object.
    Json methods = Json::object();
    for (const auto& [method, amount] : f.payments_by_method) methods[method] = amount;
    j["payments_by_method"] = std::move(methods);
    j["tips"] = f.tips;
    j["cash_refunds"] = f.cash_refunds;
    j["cash_movements"] = f.cash_movements;
    // Kept back while the drawer is open, so the count stays honest.
    j["expected_cash"] = number_or_null(s.expected_cash);
    j["counted_cash"] = number_or_null(s.counted_cash);
    j["variance"] = number_or_null(s.variance);
    return j;
}

}  // namespace kavoru::server
