/*
 * Defines a single schema migration, numbered 1. In one exec it creates the tables for users,
 * sign-in tokens, the audit log, store settings and products, and inserts the one default
 * store_settings row.
 */
#include "storage/core_schema.h"

namespace kavoru::server {

std::vector<Migration> core_migrations() {
    return {
        {1, "users, tokens, audit log, settings, products", [](SQLite::Database& db) {
             // CHECK (id = 1) on store_settings allows only the seeded row, so settings are
             // updated in place and never added. The products barcode index is partial: a barcode
             // must be unique only among active products, so a hidden product's barcode can go to
             // a new one.
             db.exec(R"SQL(
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'manager', 'cashier')),
    is_active INTEGER NOT NULL DEFAULT 1,
    must_reset_password INTEGER NOT NULL DEFAULT 0,
    failed_logins INTEGER NOT NULL DEFAULT 0,
    locked_until INTEGER,
    created_at TEXT NOT NULL
);
CREATE TABLE auth_tokens (
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id),
    created_at TEXT NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX auth_tokens_user ON auth_tokens(user_id);
CREATE TABLE audit_log (
    id INTEGER PRIMARY KEY,
    created_at TEXT NOT NULL,
    user_id INTEGER,
    username TEXT,
    action TEXT NOT NULL,
    detail TEXT
);
CREATE INDEX audit_log_action ON audit_log(action, id);
CREATE TABLE store_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    store_name TEXT NOT NULL,
    address TEXT,
    phone TEXT,
    currency_symbol TEXT NOT NULL,
    tax_rate_percent NOT NULL,
    low_stock_threshold INTEGER NOT NULL,
    receipt_footer TEXT,
    business_mode TEXT NOT NULL,
    setup_completed INTEGER NOT NULL
);
INSERT INTO store_settings VALUES
    (1, 'Kavoru', NULL, NULL, 'KES', 0, 5, 'Thank you for your business!', 'retail', 0);
CREATE TABLE products (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    price REAL NOT NULL,
    cost_price REAL,
    stock INTEGER NOT NULL,
    barcode TEXT,
    sku TEXT,
    category TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX products_barcode ON products(barcode) WHERE barcode IS NOT NULL AND is_active = 1;
)SQL");
             // tax_rate_percent has no type on purpose: it keeps 16 and 16.0 as sent.
         }},
    };
}

}  // namespace kavoru::server
