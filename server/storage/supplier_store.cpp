/*
 * Reads and writes rows of the suppliers table. Every query selects the same column list, so
 * read_supplier can map result columns to SupplierRow by position. The nullable contact, phone and
 * email columns pass through the sql helpers as optionals. Lookups by id or by name return nullopt
 * when no row matches, and to_json writes absent optionals as JSON null.
 */
#include "storage/supplier_store.h"

#include "storage/sql_util.h"

namespace kavoru::server {

namespace {

// Order must match the indexes read_supplier uses; adding a column means changing both.
constexpr const char* kColumns = "id, name, contact_name, phone, email, created_at";

SupplierRow read_supplier(SQLite::Statement& st) {
    SupplierRow s;
    s.id = st.getColumn(0).getInt64();
    s.name = st.getColumn(1).getString();
    s.contact_name = sql::opt_text(st.getColumn(2));
    s.phone = sql::opt_text(st.getColumn(3));
    s.email = sql::opt_text(st.getColumn(4));
    s.created_at = st.getColumn(5).getString();
    return s;
}

}  // namespace

std::vector<SupplierRow> select_suppliers(SQLite::Database& db) {
    // Ties in case-folded name fall back to id, so the order is stable.
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM suppliers ORDER BY name COLLATE NOCASE, id");
    std::vector<SupplierRow> rows;
    while (st.executeStep()) rows.push_back(read_supplier(st));
    return rows;
}

std::optional<SupplierRow> select_supplier(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM suppliers WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    if (!st.executeStep()) return std::nullopt;
    return read_supplier(st);
}

std::optional<SupplierRow> supplier_named(SQLite::Database& db, const std::string& name) {
    // SQLite's NOCASE folds only ASCII letters, so names that differ only in the case of a letter
    // such as É and é do not match.
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM suppliers WHERE name = ? COLLATE NOCASE");
    st.bind(1, name);
    if (!st.executeStep()) return std::nullopt;
    return read_supplier(st);
}

std::int64_t insert_supplier(SQLite::Database& db, const SupplierRow& s) {
    SQLite::Statement st(db,
                         "INSERT INTO suppliers (name, contact_name, phone, email, created_at) VALUES (?, ?, ?, ?, ?)");
    st.bind(1, s.name);
    sql::bind(st, 2, s.contact_name);
    sql::bind(st, 3, s.phone);
    sql::bind(st, 4, s.email);
    st.bind(5, s.created_at);
    st.exec();
    // The rowid of the row just inserted on this connection becomes the new id.
    return db.getLastInsertRowid();
}

Json to_json(const SupplierRow& s) {
    auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json j;
    j["id"] = s.id;
    j["name"] = s.name;
    j["contact_name"] = text(s.contact_name);
    j["phone"] = text(s.phone);
    j["email"] = text(s.email);
    j["created_at"] = s.created_at;
    return j;
}

}  // namespace kavoru::server
