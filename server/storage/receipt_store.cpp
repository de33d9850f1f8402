/*
 * Stores goods receipts from suppliers and their product lines in SQLite and renders them as JSON.
 * insert_receipt writes the header and then each line, and fills in the new ids on the object
 * passed in. Reads take the header rows first and then attach lines from select_items.
 * select_items groups lines by receipt id, so one query serves a single receipt or the whole list.
 */
#include "storage/receipt_store.h"

#include <map>

#include "core/money.h"
#include "storage/sql_util.h"

namespace kavoru::server {

namespace {

// The LEFT JOIN keeps a receipt in the results even when no supplier row matches; its
// supplier_name is then read as null.
constexpr const char* kSelect =
    "SELECT r.id, r.supplier_id, s.name, r.reference_no, r.notes, r.created_by, r.created_at "
    "FROM goods_receipts r LEFT JOIN suppliers s ON s.id = r.supplier_id";

ReceiptRow read_receipt(SQLite::Statement& st) {
    ReceiptRow r;
    r.id = st.getColumn(0).getInt64();
    r.supplier_id = st.getColumn(1).getInt64();
    r.supplier_name = sql::opt_text(st.getColumn(2));
    r.reference_no = sql::opt_text(st.getColumn(3));
    r.notes = sql::opt_text(st.getColumn(4));
    r.created_by = sql::opt_int(st.getColumn(5));
    r.created_at = st.getColumn(6).getString();
    return r;
}

// The lines of one receipt, or of every receipt, by receipt id.
std::map<std::int64_t, std::vector<ReceiptItemRow>> select_items(SQLite::Database& db, std::optional<std::int64_t> only) {
    // ?1 is bound once, and a NULL passes the IS NULL test, which returns the lines of all
    // receipts. Ordering by receipt_id and then id keeps each vector in insertion order.
    SQLite::Statement st(db,
                         "SELECT receipt_id, id, product_id, product_name, quantity, unit_cost FROM goods_receipt_items "
                         "WHERE ?1 IS NULL OR receipt_id = ?1 ORDER BY receipt_id, id");
    sql::bind(st, 1, only);
    std::map<std::int64_t, std::vector<ReceiptItemRow>> items;
    while (st.executeStep()) {
        ReceiptItemRow item;
        item.id = st.getColumn(1).getInt64();
        item.product_id = st.getColumn(2).getInt64();
        item.product_name = st.getColumn(3).getString();
        item.quantity = st.getColumn(4).getInt64();
        item.unit_cost = st.getColumn(5).getDouble();
        items[st.getColumn(0).getInt64()].push_back(std::move(item));
    }
    return items;
}

}  // namespace

// Takes the receipt by non-const reference because it writes back r.id and each item.id. One line
// statement is prepared once and reset before each row, and all five parameters are bound again
// each time.
std::int64_t insert_receipt(SQLite::Database& db, ReceiptRow& r) {
    SQLite::Statement st(db,
                         "INSERT INTO goods_receipts (supplier_id, reference_no, notes, created_by, created_at) "
                         "VALUES (?, ?, ?, ?, ?)");
    st.bind(1, static_cast<std::int64_t>(r.supplier_id));
    sql::bind(st, 2, r.reference_no);
    sql::bind(st, 3, r.notes);
    sql::bind(st, 4, r.created_by);
    st.bind(5, r.created_at);
    st.exec();
    r.id = db.getLastInsertRowid();
    SQLite::Statement line(db,
                           "INSERT INTO goods_receipt_items (receipt_id, product_id, product_name, quantity, unit_cost) "
                           "VALUES (?, ?, ?, ?, ?)");
    for (auto& item : r.items) {
        line.reset();
        line.bind(1, static_cast<std::int64_t>(r.id));
        line.bind(2, static_cast<std::int64_t>(item.product_id));
        line.bind(3, item.product_name);
        line.bind(4, static_cast<std::int64_t>(item.quantity));
        line.bind(5, item.unit_cost);
        line.exec();
        item.id = db.getLastInsertRowid();
    }
    return r.id;
}

std::optional<ReceiptRow> select_receipt(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement st(db, std::string(kSelect) + " WHERE r.id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    if (!st.executeStep()) return std::nullopt;
    ReceiptRow r = read_receipt(st);
    // operator[] on the returned map yields an empty vector when the receipt has no lines, so such
    // a receipt still loads.
    r.items = std::move(select_items(db, id)[id]);
    return r;
}

std::vector<ReceiptRow> select_receipts(SQLite::Database& db) {
    // Newest first, by id.
    SQLite::Statement st(db, std::string(kSelect) + " ORDER BY r.id DESC");
    std::vector<ReceiptRow> receipts;
    while (st.executeStep()) receipts.push_back(read_receipt(st));
    auto items = select_items(db, std::nullopt);
    // items[r.id] inserts an empty vector for a receipt with no lines, so every receipt gets a
    // list.
    for (auto& r : receipts) r.items = std::move(items[r.id]);
    return receipts;
}

// total_cost is summed over the lines and rounded once. Example: 3 x 40.50 plus 2 x 10.00 gives
// 141.50, and no lines gives 0.
Json to_json(const ReceiptRow& r) {
    auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json j;
    j["id"] = r.id;
    j["supplier_id"] = r.supplier_id;
    j["supplier_name"] = text(r.supplier_name);
    j["reference_no"] = text(r.reference_no);
    j["notes"] = text(r.notes);
    j["created_by"] = r.created_by ? Json(*r.created_by) : Json(nullptr);
    j["created_at"] = r.created_at;
    Json items = Json::array();
    double total = 0.0;
    for (const auto& item : r.items) {
        Json line;
        line["id"] = item.id;
        line["product_id"] = item.product_id;
        line["product_name"] = item.product_name;
        line["quantity"] = item.quantity;
        line["unit_cost"] = item.unit_cost;
        items.push_back(line);
        total += item.unit_cost * static_cast<double>(item.quantity);
    }
    j["items"] = items;
    j["total_cost"] = round_cents(total);
    return j;
}

}  // namespace kavoru::server
