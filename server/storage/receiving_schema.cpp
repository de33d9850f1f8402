/*
 * Supplies the receiving module's schema as a list of numbered migrations, here only step 20,
 * which pairs a description with a function that creates the suppliers, goods receipt and receipt
 * line tables in one exec call.
 */
#include "storage/receiving_schema.h"

namespace kavoru::server {

std::vector<Migration> receiving_migrations() {
    return {
        {20, "suppliers, goods receipts", [](SQLite::Database& db) {
             // The NOCASE unique index makes supplier names clash regardless of letter case, and
             // the CHECKs reject receipt lines with zero or negative quantity or a negative unit
             // cost.
             db.exec(R"SQL(
CREATE TABLE suppliers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    contact_name TEXT,
    phone TEXT,
    email TEXT,
    created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX suppliers_name ON suppliers(name COLLATE NOCASE);
CREATE TABLE goods_receipts (
    id INTEGER PRIMARY KEY,
    supplier_id INTEGER NOT NULL REFERENCES suppliers(id),
    reference_no TEXT,
    notes TEXT,
    created_by INTEGER REFERENCES users(id),
    created_at TEXT NOT NULL
);
CREATE TABLE goods_receipt_items (
    id INTEGER PRIMARY KEY,
    receipt_id INTEGER NOT NULL REFERENCES goods_receipts(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    product_name TEXT NOT NULL,
    quantity INTEGER NOT NULL CHECK (quantity > 0),
    unit_cost REAL NOT NULL CHECK (unit_cost >= 0)
);
CREATE INDEX goods_receipt_items_receipt ON goods_receipt_items(receipt_id);
CREATE INDEX goods_receipt_items_product ON goods_receipt_items(product_id);
)SQL");
         }},
    };
}

}  // namespace kavoru::server
