/*
 * Returns the sales module's schema as three numbered migrations: 10 for cash-drawer sessions and
 * movements, 11 for sales with lines, tenders and refunds, and 12 for restaurant orders. Later
 * steps reference tables from earlier ones, sales and refunds pointing at cash_sessions and orders
 * pointing at sales. Each step runs its whole script with one exec call.
 */
#include "storage/sales_schema.h"

namespace kavoru::server {

// Money columns hold amounts already rounded to cents.
std::vector<Migration> sales_migrations() {
    return {
        {10, "cash-drawer sessions and movements", [](SQLite::Database& db) {
             // A session counts as open while closed_at is NULL, and counted_cash, expected_cash
             // and variance stay NULL until it closes. The partial unique index lets a terminal
             // keep any number of closed sessions, while inserting a second open one fails.
             db.exec(R"SQL(
CREATE TABLE cash_sessions (
    id INTEGER PRIMARY KEY,
    terminal_name TEXT NOT NULL,
    opened_at TEXT NOT NULL,
    opened_by INTEGER REFERENCES users(id),
    opening_float REAL NOT NULL,
    closed_at TEXT,
    closed_by INTEGER REFERENCES users(id),
    counted_cash REAL,
    expected_cash REAL,
    variance REAL,
    notes TEXT
);
-- At most one open drawer per terminal, also under concurrent opens.
CREATE UNIQUE INDEX cash_sessions_one_open ON cash_sessions(terminal_name) WHERE closed_at IS NULL;
CREATE TABLE cash_movements (
    id INTEGER PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES cash_sessions(id),
    created_at TEXT NOT NULL,
    user_id INTEGER REFERENCES users(id),
    amount REAL NOT NULL,
    reason TEXT NOT NULL
);
CREATE INDEX cash_movements_session ON cash_movements(session_id);
)SQL");
         }},
        {11, "sales, sale lines, tenders and refunds", [](SQLite::Database& db) {
             // sales.status allows only the three values set_sale_status may write, and
             // refunded_quantity must stay between 0 and its line's quantity, which is what bounds
             // add_refunded_quantity. refund_items and refund_payouts have no primary key, so
             // load_details orders them by rowid. The sales_created index serves the date filters
             // on created_at, and sales_cashier serves the cashier filter.
             db.exec(R"SQL(
CREATE TABLE sales (
    id INTEGER PRIMARY KEY,
    created_at TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('completed', 'partially_refunded', 'refunded')),
    subtotal REAL NOT NULL,
    discount_type TEXT CHECK (discount_type IN ('percent', 'fixed')),
    discount_value REAL,
    discount_amount REAL NOT NULL,
    tax_amount REAL NOT NULL,
    total REAL NOT NULL,
    tip_amount REAL,
    payment_method TEXT NOT NULL,
    cashier_id INTEGER REFERENCES users(id),
    terminal_name TEXT,
    cash_session_id INTEGER REFERENCES cash_sessions(id),
    order_id INTEGER
);
CREATE INDEX sales_created ON sales(created_at);
CREATE INDEX sales_cashier ON sales(cashier_id, created_at);
CREATE INDEX sales_session ON sales(cash_session_id);
CREATE TABLE sale_items (
    id INTEGER PRIMARY KEY,
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    product_name TEXT,
    quantity INTEGER NOT NULL CHECK (quantity > 0),
    price REAL NOT NULL,
    refunded_quantity INTEGER NOT NULL DEFAULT 0 CHECK (refunded_quantity BETWEEN 0 AND quantity)
);
CREATE INDEX sale_items_sale ON sale_items(sale_id);
CREATE INDEX sale_items_product ON sale_items(product_id);
CREATE TABLE sale_payments (
    id INTEGER PRIMARY KEY,
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    method TEXT NOT NULL,
    amount REAL NOT NULL,
    cash_tendered REAL,
    change_due REAL NOT NULL DEFAULT 0
);
CREATE INDEX sale_payments_sale ON sale_payments(sale_id);
CREATE TABLE refunds (
    id INTEGER PRIMARY KEY,
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    created_at TEXT NOT NULL,
    user_id INTEGER REFERENCES users(id),
    reason TEXT NOT NULL,
    amount REAL NOT NULL,
    cash_amount REAL NOT NULL DEFAULT 0,
    terminal_name TEXT,
    cash_session_id INTEGER REFERENCES cash_sessions(id)
);
CREATE INDEX refunds_sale ON refunds(sale_id);
CREATE INDEX refunds_session ON refunds(cash_session_id);
CREATE TABLE refund_items (
    refund_id INTEGER NOT NULL REFERENCES refunds(id),
    sale_item_id INTEGER NOT NULL REFERENCES sale_items(id),
    quantity INTEGER NOT NULL CHECK (quantity > 0)
);
CREATE TABLE refund_payouts (
    refund_id INTEGER NOT NULL REFERENCES refunds(id),
    method TEXT NOT NULL,
    amount REAL NOT NULL
);
CREATE INDEX refund_payouts_refund ON refund_payouts(refund_id);
)SQL");
         }},
        {12, "restaurant orders", [](SQLite::Database& db) {
             // orders.sale_id links an order to the sale that settled it, while sales.order_id
             // points the other way with no REFERENCES clause. order_items keep their own
             // product_name, as sale lines do.
             db.exec(R"SQL(
CREATE TABLE orders (
    id INTEGER PRIMARY KEY,
    order_type TEXT NOT NULL CHECK (order_type IN ('dine_in', 'takeaway', 'delivery')),
    table_name TEXT,
    customer_name TEXT,
    notes TEXT,
    status TEXT NOT NULL CHECK (status IN ('open', 'settled', 'cancelled')),
    created_at TEXT NOT NULL,
    created_by INTEGER REFERENCES users(id),
    updated_at TEXT NOT NULL,
    sale_id INTEGER REFERENCES sales(id)
);
CREATE INDEX orders_status ON orders(status, id);
CREATE TABLE order_items (
    id INTEGER PRIMARY KEY,
    order_id INTEGER NOT NULL REFERENCES orders(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    product_name TEXT,
    quantity INTEGER NOT NULL CHECK (quantity > 0),
    price REAL NOT NULL,
    notes TEXT
);
CREATE INDEX order_items_order ON order_items(order_id);
CREATE INDEX order_items_product ON order_items(product_id);
)SQL");
         }},
    };
}

}  // namespace kavoru::server
