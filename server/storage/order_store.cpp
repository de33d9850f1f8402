/*
 * Stores restaurant orders and their item lines in SQLite and renders them as JSON. read_order
 * builds an order row and load_items then attaches its lines in id order; select_order and
 * select_orders both follow that two-step path. Lines are added and removed one at a time, and
 * set_order_state writes status, sale link and update time together.
 */
#include "storage/order_store.h"

#include "core/money.h"
#include "storage/sql_util.h"

namespace kavoru::server {

namespace {

// The order of these columns fixes the indexes read_order uses.
constexpr const char* kColumns =
    "id, order_type, table_name, customer_name, notes, status, created_at, created_by, updated_at, sale_id";

OrderRow read_order(SQLite::Statement& st) {
    OrderRow o;
    o.id = st.getColumn(0).getInt64();
    o.order_type = st.getColumn(1).getString();
    o.table_name = sql::opt_text(st.getColumn(2));
    o.customer_name = sql::opt_text(st.getColumn(3));
    o.notes = sql::opt_text(st.getColumn(4));
    o.status = st.getColumn(5).getString();
    o.created_at = st.getColumn(6).getString();
    o.created_by = sql::opt_int(st.getColumn(7));
    o.updated_at = st.getColumn(8).getString();
    o.sale_id = sql::opt_int(st.getColumn(9));
    return o;
}

// Appends to o.items without clearing it, so the order should have no lines loaded yet. Lines come
// back in id order, which is the order they were inserted.
void load_items(SQLite::Database& db, OrderRow& o) {
    SQLite::Statement st(db,
                         "SELECT id, product_id, product_name, quantity, price, notes FROM order_items "
                         "WHERE order_id = ? ORDER BY id");
    st.bind(1, o.id);
    while (st.executeStep()) {
        OrderItemRow i;
        i.id = st.getColumn(0).getInt64();
        i.product_id = st.getColumn(1).getInt64();
        i.product_name = sql::opt_text(st.getColumn(2));
        i.quantity = st.getColumn(3).getInt64();
        i.price = st.getColumn(4).getDouble();
        i.notes = sql::opt_text(st.getColumn(5));
        o.items.push_back(std::move(i));
    }
}

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

// Rounds once after summing, not per line. Example: 2.50 x 3 + 1.20 x 2 = 9.90. An order with no
// lines totals 0.
double OrderRow::items_total() const {
    double sum = 0.0;
    for (const auto& i : items) sum += i.price * static_cast<double>(i.quantity);
    return round_cents(sum);
}

std::int64_t insert_order(SQLite::Database& db, const OrderRow& o) {
    SQLite::Statement st(db,
                         "INSERT INTO orders (order_type, table_name, customer_name, notes, status, created_at, "
                         "created_by, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, o.order_type);
    sql::bind(st, 2, o.table_name);
    sql::bind(st, 3, o.customer_name);
    sql::bind(st, 4, o.notes);
    st.bind(5, o.status);
    st.bind(6, o.created_at);
    sql::bind(st, 7, o.created_by);
    st.bind(8, o.updated_at);
    st.exec();
    return db.getLastInsertRowid();
}

std::optional<OrderRow> select_order(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM orders WHERE id = ?");
    st.bind(1, id);
    if (!st.executeStep()) return std::nullopt;
    OrderRow o = read_order(st);
    load_items(db, o);
    return o;
}

std::vector<OrderRow> select_orders(SQLite::Database& db, const std::optional<std::string>& status) {
    // ?1 appears twice but is bound once. A NULL there passes the IS NULL test, so every order is
    // returned, lowest id first.
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM orders WHERE (?1 IS NULL OR status = ?1) ORDER BY id");
    sql::bind(st, 1, status);
    std::vector<OrderRow> orders;
    while (st.executeStep()) orders.push_back(read_order(st));
    // Lines are loaded only after every order row is read, so the orders statement has finished
    // stepping before each load_items query runs. This costs one extra query per order.
    for (auto& o : orders) load_items(db, o);
    return orders;
}

std::int64_t insert_order_item(SQLite::Database& db, std::int64_t order_id, const OrderItemRow& i) {
    SQLite::Statement st(db,
                         "INSERT INTO order_items (order_id, product_id, product_name, quantity, price, notes) "
                         "VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, order_id);
    st.bind(2, i.product_id);
    sql::bind(st, 3, i.product_name);
    st.bind(4, i.quantity);
    st.bind(5, i.price);
    sql::bind(st, 6, i.notes);
    st.exec();
    return db.getLastInsertRowid();
}

// Matching on both ids keeps a line that belongs to another order from being deleted. exec returns
// the number of rows changed, so 0 means this order has no such line.
bool delete_order_item(SQLite::Database& db, std::int64_t order_id, std::int64_t item_id) {
    SQLite::Statement st(db, "DELETE FROM order_items WHERE id = ? AND order_id = ?");
    st.bind(1, item_id);
    st.bind(2, order_id);
    return st.exec() > 0;
}

// sale_id is written on every call, not only when present, together with status and updated_at. An
// id that matches no row changes nothing.
void set_order_state(SQLite::Database& db, std::int64_t id, const std::string& status,
                     std::optional<std::int64_t> sale_id, const std::string& updated_at) {
    SQLite::Statement st(db, "UPDATE orders SET status = ?, sale_id = ?, updated_at = ? WHERE id = ?");
    st.bind(1, status);
    sql::bind(st, 2, sale_id);
    st.bind(3, updated_at);
    st.bind(4, id);
    st.exec();
}

// created_by is left out of this JSON. items_total is computed from the loaded lines, so an order
// read without load_items reports 0.
Json to_json(const OrderRow& o) {
    Json j;
    j["id"] = o.id;
    j["order_type"] = o.order_type;
    j["table_name"] = text_or_null(o.table_name);
    j["customer_name"] = text_or_null(o.customer_name);
    j["notes"] = text_or_null(o.notes);
    j["status"] = o.status;
    j["created_at"] = o.created_at;
    j["updated_at"] = o.updated_at;
    Json items = Json::array();
    for (const auto& i : o.items) {
        items.push_back(Json{{"id", i.id},
                             {"product_id", i.product_id},
                             {"product_name", text_or_null(i.product_name)},
                             {"quantity", i.quantity},
                             {"price", i.price},
                             {"notes", text_or_null(i.notes)}});
    }
    j["items"] = std::move(items);
    j["items_total"] = o.items_total();
    j["sale_id"] = o.sale_id ? Json(*o.sale_id) : Json(nullptr);
    return j;
}

}  // namespace kavoru::server
