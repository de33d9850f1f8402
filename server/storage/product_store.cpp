/*
 * Reads and writes catalogue products in SQLite. Every lookup and list filters on is_active = 1,
 * but the writes by id (update, set_stock, hide, erase) do not, so they also reach hidden rows.
 * hide_product clears is_active and keeps the row, while erase_product deletes it.
 * product_has_history tells whether any line table still names the product. select_products
 * handles free-text search and the low-stock limit in one statement.
 */
#include "storage/product_store.h"

#include <cctype>

#include "storage/sql_util.h"

namespace kavoru::server {

namespace {

// The order of these columns fixes the indexes read_product uses.
constexpr const char* kColumns =
    "id, name, price, cost_price, stock, barcode, sku, category, created_at, updated_at";

ProductRow read_product(SQLite::Statement& st) {
    ProductRow p;
    p.id = st.getColumn(0).getInt64();
    p.name = st.getColumn(1).getString();
    p.price = st.getColumn(2).getDouble();
    p.cost_price = sql::opt_double(st.getColumn(3));
    p.stock = st.getColumn(4).getInt64();
    p.barcode = sql::opt_text(st.getColumn(5));
    p.sku = sql::opt_text(st.getColumn(6));
    p.category = sql::opt_text(st.getColumn(7));
    p.created_at = st.getColumn(8).getString();
    p.updated_at = st.getColumn(9).getString();
    return p;
}

// Folds only ASCII letters, byte by byte, and leaves other bytes unchanged. This matches SQLite's
// built-in lower() applied to the columns, which also folds only ASCII.
std::string ascii_lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Looks the name up in sqlite_master, so a table that a later migration creates can be probed
// before it exists.
bool table_exists(SQLite::Database& db, const char* table) {
    SQLite::Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.bind(1, table);
    return st.executeStep();
}

}  // namespace

std::vector<ProductRow> select_products(SQLite::Database& db, const ProductFilter& filter) {
    // instr() rather than LIKE: a search text with % or _ is matched literally.
    SQLite::Statement st(db, std::string("SELECT ") + kColumns +
                                 " FROM products WHERE is_active = 1"
                                 " AND (?1 IS NULL OR barcode = ?2"
                                 "   OR instr(lower(name), ?1) > 0 OR instr(lower(coalesce(category, '')), ?1) > 0"
                                 "   OR instr(lower(coalesce(barcode, '')), ?1) > 0 OR instr(lower(coalesce(sku, '')), ?1) > 0)"
                                 " AND (?3 IS NULL OR stock <= ?3)"
                                 " ORDER BY name COLLATE NOCASE, id");
    // ?1 takes the lowercased text for the substring tests and ?2 the text as given for the exact
    // barcode match. Example: search "AB-12" binds ?1 "ab-12" and ?2 "AB-12". With no search both
    // are bound NULL, and the ?1 IS NULL test lets every active product through.
    if (filter.search) {
        st.bind(1, ascii_lower(*filter.search));
        st.bind(2, *filter.search);
    } else {
        st.bind(1);
        st.bind(2);
    }
    // A NULL in ?3 passes the IS NULL test, so no stock limit applies. A value of 5 keeps products
    // whose stock is 5 or less.
    sql::bind(st, 3, filter.stock_at_most);
    std::vector<ProductRow> products;
    while (st.executeStep()) products.push_back(read_product(st));
    return products;
}

std::optional<ProductRow> select_product(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM products WHERE id = ? AND is_active = 1");
    st.bind(1, static_cast<std::int64_t>(id));
    if (!st.executeStep()) return std::nullopt;
    return read_product(st);
}

// The partial unique index on active barcodes allows at most one matching row, so the first step
// gives the answer.
std::optional<std::int64_t> product_with_barcode(SQLite::Database& db, const std::string& barcode) {
    SQLite::Statement st(db, "SELECT id FROM products WHERE barcode = ? AND is_active = 1");
    st.bind(1, barcode);
    if (!st.executeStep()) return std::nullopt;
    return st.getColumn(0).getInt64();
}

// Null and empty categories are left out. DISTINCT compares exactly, so names that differ only in
// letter case come back as separate entries.
std::vector<std::string> select_categories(SQLite::Database& db) {
    SQLite::Statement st(db,
                         "SELECT DISTINCT category FROM products WHERE is_active = 1 AND category IS NOT NULL "
                         "AND category <> '' ORDER BY category");
    std::vector<std::string> categories;
    while (st.executeStep()) categories.push_back(st.getColumn(0).getString());
    return categories;
}

// is_active is written as 1, so a new product is visible at once. Returns the new rowid.
std::int64_t insert_product(SQLite::Database& db, const ProductRow& p) {
    SQLite::Statement st(db,
                         "INSERT INTO products (name, price, cost_price, stock, barcode, sku, category, is_active, "
                         "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)");
    st.bind(1, p.name);
    st.bind(2, p.price);
    sql::bind(st, 3, p.cost_price);
    st.bind(4, static_cast<std::int64_t>(p.stock));
    sql::bind(st, 5, p.barcode);
    sql::bind(st, 6, p.sku);
    sql::bind(st, 7, p.category);
    st.bind(8, p.created_at);
    st.bind(9, p.updated_at);
    st.exec();
    return db.getLastInsertRowid();
}

// Matches on id alone with no is_active test, so it also changes a hidden product.
void update_product(SQLite::Database& db, const ProductRow& p) {
    SQLite::Statement st(db,
                         "UPDATE products SET name = ?, price = ?, cost_price = ?, stock = ?, barcode = ?, sku = ?, "
                         "category = ?, updated_at = ? WHERE id = ?");
    st.bind(1, p.name);
    st.bind(2, p.price);
    sql::bind(st, 3, p.cost_price);
    st.bind(4, static_cast<std::int64_t>(p.stock));
    sql::bind(st, 5, p.barcode);
    sql::bind(st, 6, p.sku);
    sql::bind(st, 7, p.category);
    st.bind(8, p.updated_at);
    st.bind(9, static_cast<std::int64_t>(p.id));
    st.exec();
}

void set_stock(SQLite::Database& db, std::int64_t id, std::int64_t stock, const std::string& updated_at) {
    SQLite::Statement st(db, "UPDATE products SET stock = ?, updated_at = ? WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(stock));
    st.bind(2, updated_at);
    st.bind(3, static_cast<std::int64_t>(id));
    st.exec();
}

void hide_product(SQLite::Database& db, std::int64_t id, const std::string& updated_at) {
    SQLite::Statement st(db, "UPDATE products SET is_active = 0, updated_at = ? WHERE id = ?");
    st.bind(1, updated_at);
    st.bind(2, static_cast<std::int64_t>(id));
    st.exec();
}

void erase_product(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement st(db, "DELETE FROM products WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    st.exec();
}

// Returns on the first line found, checking the tables in the listed order. A table missing from
// sqlite_master is skipped rather than queried, since querying it would fail.
bool product_has_history(SQLite::Database& db, std::int64_t id) {
    // Tables of lines that name a product. Fixed names (not input), so they may be
    // written into the statement; the id is bound.
    static const char* const kLineTables[] = {"sale_items", "order_items", "goods_receipt_items"};
    for (const char* table : kLineTables) {
        if (!table_exists(db, table)) continue;
        SQLite::Statement st(db, std::string("SELECT 1 FROM ") + table + " WHERE product_id = ? LIMIT 1");
        st.bind(1, static_cast<std::int64_t>(id));
        if (st.executeStep()) return true;
    }
    return false;
}

// Optional fields become JSON null rather than being left out, so every key is present.
Json to_json(const ProductRow& p) {
    auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json j;
    j["id"] = p.id;
    j["name"] = p.name;
    j["price"] = p.price;
    j["cost_price"] = p.cost_price ? Json(*p.cost_price) : Json(nullptr);
    j["stock"] = p.stock;
    j["barcode"] = text(p.barcode);
    j["sku"] = text(p.sku);
    j["category"] = text(p.category);
    j["created_at"] = p.created_at;
    j["updated_at"] = p.updated_at;
    return j;
}

}  // namespace kavoru::server
