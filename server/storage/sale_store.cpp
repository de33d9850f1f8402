/*
 * Reads and writes sales with their lines, tenders and refunds, and maps a sale to JSON. A sale is
 * read in two steps: read_sale_head takes the kSaleColumns row, then load_details fills items,
 * payments and refunds with one query each plus two per refund. insert_sale and insert_refund
 * store the parent row, take its rowid and insert the children with it; add_refunded_quantity,
 * set_sale_status and change_stock are single UPDATEs that callers combine. None of these opens a
 * transaction, so grouping writes atomically is up to the caller.
 */
#include "storage/sale_store.h"

#include "storage/sql_util.h"

namespace kavoru::server {

namespace {

// An empty optional becomes JSON null rather than a missing key, so every key to_json writes is
// always present.
Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json number_or_null(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }
Json id_or_null(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// Shared by select_sale and select_sales so the column positions 0 to 15 match read_sale_head;
// changing the order here means changing the indices there. The LEFT JOIN keeps sales whose
// cashier is NULL or has no users row, leaving username NULL.
constexpr const char* kSaleColumns =
    "s.id, s.created_at, s.status, s.subtotal, s.discount_type, s.discount_value, s.discount_amount, "
    "s.tax_amount, s.total, s.tip_amount, s.payment_method, s.cashier_id, u.username, s.terminal_name, "
    "s.cash_session_id, s.order_id FROM sales s LEFT JOIN users u ON u.id = s.cashier_id";

// Expects the statement to be positioned on a row built from kSaleColumns; nullable columns go
// through the sql::opt_ helpers into optionals, the NOT NULL ones are read directly.
SaleRow read_sale_head(SQLite::Statement& st) {
    SaleRow s;
    s.id = st.getColumn(0).getInt64();
    s.created_at = st.getColumn(1).getString();
    s.status = st.getColumn(2).getString();
    s.subtotal = st.getColumn(3).getDouble();
    s.discount_type = sql::opt_text(st.getColumn(4));
    s.discount_value = sql::opt_double(st.getColumn(5));
    s.discount_amount = st.getColumn(6).getDouble();
    s.tax_amount = st.getColumn(7).getDouble();
    s.total = st.getColumn(8).getDouble();
    s.tip_amount = sql::opt_double(st.getColumn(9));
    s.payment_method = st.getColumn(10).getString();
    s.cashier_id = sql::opt_int(st.getColumn(11));
    s.cashier_name = sql::opt_text(st.getColumn(12));
    s.terminal_name = sql::opt_text(st.getColumn(13));
    s.cash_session_id = sql::opt_int(st.getColumn(14));
    s.order_id = sql::opt_int(st.getColumn(15));
    return s;
}

// Appends to the row's lists rather than replacing them, so calling it twice on one SaleRow
// duplicates everything; each list is ordered by id.
void load_details(SQLite::Database& db, SaleRow& s) {
    SQLite::Statement items(db,
                            "SELECT id, product_id, product_name, quantity, price, refunded_quantity FROM sale_items "
                            "WHERE sale_id = ? ORDER BY id");
    items.bind(1, s.id);
    while (items.executeStep()) {
        SaleItemRow i;
        i.id = items.getColumn(0).getInt64();
        i.product_id = items.getColumn(1).getInt64();
        // product_name is nullable in sale_items, unlike on receipt lines.
        i.product_name = sql::opt_text(items.getColumn(2));
        i.quantity = items.getColumn(3).getInt64();
        i.price = items.getColumn(4).getDouble();
        i.refunded_quantity = items.getColumn(5).getInt64();
        s.items.push_back(std::move(i));
    }
    SQLite::Statement pays(db,
                           "SELECT method, amount, cash_tendered, change_due FROM sale_payments WHERE sale_id = ? "
                           "ORDER BY id");
    pays.bind(1, s.id);
    while (pays.executeStep()) {
        Tender t;
        t.method = pays.getColumn(0).getString();
        t.amount = pays.getColumn(1).getDouble();
        t.cash_tendered = sql::opt_double(pays.getColumn(2));
        t.change_due = pays.getColumn(3).getDouble();
        s.payments.push_back(std::move(t));
    }
    SQLite::Statement refunds(db,
                              "SELECT id, created_at, user_id, reason, amount, cash_amount, terminal_name, "
                              "cash_session_id FROM refunds WHERE sale_id = ? ORDER BY id");
    refunds.bind(1, s.id);
    while (refunds.executeStep()) {
        RefundRow r;
        r.id = refunds.getColumn(0).getInt64();
        r.created_at = refunds.getColumn(1).getString();
        r.user_id = sql::opt_int(refunds.getColumn(2));
        r.reason = refunds.getColumn(3).getString();
        r.amount = refunds.getColumn(4).getDouble();
        r.cash_amount = refunds.getColumn(5).getDouble();
        r.terminal_name = sql::opt_text(refunds.getColumn(6));
        r.cash_session_id = sql::opt_int(refunds.getColumn(7));
        s.refunds.push_back(std::move(r));
    }
    // Runs after the refunds loop has finished, so only one statement steps at a time.
    // refund_items and refund_payouts have no id column, so rowid is what orders them.
    for (auto& r : s.refunds) {
        SQLite::Statement lines(db, "SELECT sale_item_id, quantity FROM refund_items WHERE refund_id = ? ORDER BY rowid");
        lines.bind(1, r.id);
        while (lines.executeStep()) r.items.emplace_back(lines.getColumn(0).getInt64(), lines.getColumn(1).getInt64());
        SQLite::Statement payouts(db, "SELECT method, amount FROM refund_payouts WHERE refund_id = ? ORDER BY rowid");
        payouts.bind(1, r.id);
        while (payouts.executeStep()) r.payouts.emplace_back(payouts.getColumn(0).getString(), payouts.getColumn(1).getDouble());
    }
}

}  // namespace

// Sums only the refunds loaded into this row, so it is 0 for a sale without refunds or one whose
// details were not loaded.
double SaleRow::refunded_total() const {
    double sum = 0.0;
    for (const auto& r : refunds) sum += r.amount;
    return sum;
}

// Sets s.id and each item's id from the last insert rowid; payments get no id back.
// refunded_quantity always starts at 0 whatever the items carry, and a status outside the sales
// CHECK makes exec throw.
void insert_sale(SQLite::Database& db, SaleRow& s) {
    SQLite::Statement st(db,
                         "INSERT INTO sales (created_at, status, subtotal, discount_type, discount_value, "
                         "discount_amount, tax_amount, total, tip_amount, payment_method, cashier_id, terminal_name, "
                         "cash_session_id, order_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, s.created_at);
    st.bind(2, s.status);
    st.bind(3, s.subtotal);
    sql::bind(st, 4, s.discount_type);
    sql::bind(st, 5, s.discount_value);
    st.bind(6, s.discount_amount);
    st.bind(7, s.tax_amount);
    st.bind(8, s.total);
    sql::bind(st, 9, s.tip_amount);
    st.bind(10, s.payment_method);
    sql::bind(st, 11, s.cashier_id);
    sql::bind(st, 12, s.terminal_name);
    sql::bind(st, 13, s.cash_session_id);
    sql::bind(st, 14, s.order_id);
    st.exec();
    s.id = db.getLastInsertRowid();

    SQLite::Statement item(db,
                           "INSERT INTO sale_items (sale_id, product_id, product_name, quantity, price, "
                           "refunded_quantity) VALUES (?, ?, ?, ?, ?, 0)");
    // One prepared statement serves every line: reset makes it runnable again and all parameters
    // are rebound each round, so no value carries over from the previous line.
    for (auto& i : s.items) {
        item.bind(1, s.id);
        item.bind(2, i.product_id);
        sql::bind(item, 3, i.product_name);
        item.bind(4, i.quantity);
        item.bind(5, i.price);
        item.exec();
        item.reset();
        // Read right after this line's exec, since the last insert rowid changes with every insert
        // on the connection.
        i.id = db.getLastInsertRowid();
    }
    SQLite::Statement pay(db,
                          "INSERT INTO sale_payments (sale_id, method, amount, cash_tendered, change_due) "
                          "VALUES (?, ?, ?, ?, ?)");
    for (const auto& t : s.payments) {
        pay.bind(1, s.id);
        pay.bind(2, t.method);
        pay.bind(3, t.amount);
        sql::bind(pay, 4, t.cash_tendered);
        pay.bind(5, t.change_due);
        pay.exec();
        pay.reset();
    }
}

// Returns nullopt when no sale has this id; otherwise the head row with all its details.
std::optional<SaleRow> select_sale(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement st(db, std::string("SELECT ") + kSaleColumns + " WHERE s.id = ?");
    st.bind(1, id);
    if (!st.executeStep()) return std::nullopt;
    SaleRow s = read_sale_head(st);
    load_details(db, s);
    return s;
}

// Each of the three filters is skipped when its parameter is NULL; results run from the highest id
// down.
std::vector<SaleRow> select_sales(SQLite::Database& db, const SaleFilter& f) {
    // created_at is local time text, so its first ten characters are the local date.
    SQLite::Statement st(db, std::string("SELECT ") + kSaleColumns +
                                 " WHERE (?1 IS NULL OR s.created_at >= ?1)"
                                 " AND (?2 IS NULL OR substr(s.created_at, 1, 10) <= ?2)"
                                 " AND (?3 IS NULL OR s.cashier_id = ?3)"
                                 " ORDER BY s.id DESC");
    sql::bind(st, 1, f.date_from);
    sql::bind(st, 2, f.date_to);
    sql::bind(st, 3, f.cashier_id);
    std::vector<SaleRow> sales;
    while (st.executeStep()) sales.push_back(read_sale_head(st));
    // Details are loaded only after the head query has stepped through all rows, costing each sale
    // at least three more queries.
    for (auto& s : sales) load_details(db, s);
    return sales;
}

// Stores the refund under sale_id, sets r.id, then writes its lines and payouts. It changes
// neither sale_items.refunded_quantity, stock nor the sale's status; callers do that with
// add_refunded_quantity, change_stock and set_sale_status.
void insert_refund(SQLite::Database& db, std::int64_t sale_id, RefundRow& r) {
    SQLite::Statement st(db,
                         "INSERT INTO refunds (sale_id, created_at, user_id, reason, amount, cash_amount, "
                         "terminal_name, cash_session_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, sale_id);
    st.bind(2, r.created_at);
    sql::bind(st, 3, r.user_id);
    st.bind(4, r.reason);
    st.bind(5, r.amount);
    st.bind(6, r.cash_amount);
    sql::bind(st, 7, r.terminal_name);
    sql::bind(st, 8, r.cash_session_id);
    st.exec();
    r.id = db.getLastInsertRowid();
    SQLite::Statement line(db, "INSERT INTO refund_items (refund_id, sale_item_id, quantity) VALUES (?, ?, ?)");
    for (const auto& [item_id, qty] : r.items) {
        line.bind(1, r.id);
        line.bind(2, item_id);
        line.bind(3, qty);
        line.exec();
        line.reset();
    }
    SQLite::Statement payout(db, "INSERT INTO refund_payouts (refund_id, method, amount) VALUES (?, ?, ?)");
    for (const auto& [method, amount] : r.payouts) {
        payout.bind(1, r.id);
        payout.bind(2, method);
        payout.bind(3, amount);
        payout.exec();
        payout.reset();
    }
}

// Adds to the line's running refunded count; the sale_items CHECK keeps it between 0 and quantity,
// so refunding more than remains makes exec throw. An unknown id updates no row and raises no
// error.
void add_refunded_quantity(SQLite::Database& db, std::int64_t sale_item_id, std::int64_t quantity) {
    SQLite::Statement st(db, "UPDATE sale_items SET refunded_quantity = refunded_quantity + ? WHERE id = ?");
    st.bind(1, quantity);
    st.bind(2, sale_item_id);
    st.exec();
}

// status must be completed, partially_refunded or refunded, or the CHECK on sales makes exec
// throw.
void set_sale_status(SQLite::Database& db, std::int64_t sale_id, const std::string& status) {
    SQLite::Statement st(db, "UPDATE sales SET status = ? WHERE id = ?");
    st.bind(1, status);
    st.bind(2, sale_id);
    st.exec();
}

// delta is signed, so a negative value lowers stock; updated_at is replaced by the given text, and
// an unknown product_id changes nothing.
void change_stock(SQLite::Database& db, std::int64_t product_id, std::int64_t delta, const std::string& updated_at) {
    SQLite::Statement st(db, "UPDATE products SET stock = stock + ?, updated_at = ? WHERE id = ?");
    st.bind(1, delta);
    st.bind(2, updated_at);
    st.bind(3, product_id);
    st.exec();
}

// Every list is written even when empty. Refund entries leave out user_id, cash_amount and
// cash_session_id, although load_details reads them.
Json to_json(const SaleRow& s) {
    Json j;
    j["id"] = s.id;
    j["created_at"] = s.created_at;
    j["status"] = s.status;
    Json items = Json::array();
    for (const auto& i : s.items) {
        items.push_back(Json{{"id", i.id},
                             {"product_id", i.product_id},
                             {"product_name", text_or_null(i.product_name)},
                             {"quantity", i.quantity},
                             {"price", i.price},
                             {"refunded_quantity", i.refunded_quantity}});
    }
    j["items"] = std::move(items);
    j["subtotal"] = s.subtotal;
    j["discount_type"] = text_or_null(s.discount_type);
    j["discount_value"] = number_or_null(s.discount_value);
    j["discount_amount"] = s.discount_amount;
    j["tax_amount"] = s.tax_amount;
    j["total"] = s.total;
    j["tip_amount"] = number_or_null(s.tip_amount);
    Json payments = Json::array();
    for (const auto& t : s.payments) {
        payments.push_back(Json{{"method", t.method},
                                {"amount", t.amount},
                                {"cash_tendered", number_or_null(t.cash_tendered)},
                                {"change_due", t.change_due}});
    }
    j["payments"] = std::move(payments);
    Json refunds = Json::array();
    for (const auto& r : s.refunds) {
        Json lines = Json::array();
        // Refund lines and payouts are stored as pairs and become objects with named keys here.
        for (const auto& [item_id, qty] : r.items) lines.push_back(Json{{"sale_item_id", item_id}, {"quantity", qty}});
        Json payouts = Json::array();
        for (const auto& [method, amount] : r.payouts) payouts.push_back(Json{{"method", method}, {"amount", amount}});
        refunds.push_back(Json{{"id", r.id},
                               {"created_at", r.created_at},
                               {"reason", r.reason},
                               {"amount", r.amount},
                               {"items", std::move(lines)},
                               {"payouts", std::move(payouts)},
                               {"terminal_name", text_or_null(r.terminal_name)}});
    }
    j["refunds"] = std::move(refunds);
    j["payment_method"] = s.payment_method;
    j["cashier_id"] = id_or_null(s.cashier_id);
    j["cashier_name"] = text_or_null(s.cashier_name);
    j["terminal_name"] = text_or_null(s.terminal_name);
    j["cash_session_id"] = id_or_null(s.cash_session_id);
    j["order_id"] = id_or_null(s.order_id);
    return j;
}

}  // namespace kavoru::server
