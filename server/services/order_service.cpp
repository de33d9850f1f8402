/*
 * Implements table and counter orders. An order is created open, gains and loses lines while open,
 * and ends cancelled or settled. Every change runs in one transaction that first re-reads the
 * order through open_order, so settled or cancelled orders answer 409. Settling prices the lines
 * with the tax rate in force at that moment and records a sale through parse_tenders and
 * store_sale. It then marks the order settled with the new sale id, all in the same transaction.
 */
#include "services/order_service.h"

#include <cmath>

#include "core/money.h"
#include "http/body.h"
#include "http/errors.h"
#include "services/sale_math.h"
#include "services/sale_service.h"
#include "storage/product_store.h"
#include "storage/sale_store.h"
#include "storage/settings_store.h"

namespace kavoru::server {

namespace {

std::optional<std::string> optional_text(const Json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw unprocessable(std::string("The field '") + name + "' must be text.");
    // A string value is passed through trimmed_or_null, and a non-string value is a 422.
    return trimmed_or_null(it->get<std::string>());
}

OrderRow open_order(SQLite::Database& db, std::int64_t id) {
    auto order = select_order(db, id);
    if (!order) throw not_found("Order not found.");
    if (order->status != "open") {
        throw conflict("Order #" + std::to_string(id) + " is " + order->status + " and can no longer be changed.");
    }
    return *order;
}

}  // namespace

OrderRow OrderService::create(const CurrentUser& actor, const Json& body) {
    if (!body.is_object()) throw unprocessable("The request body must be a JSON object.");
    OrderRow o;
    // A missing or null order_type counts as dine_in.
    o.order_type = optional_text(body, "order_type").value_or("dine_in");
    if (o.order_type != "dine_in" && o.order_type != "takeaway" && o.order_type != "delivery") {
        throw unprocessable("The order type must be dine_in, takeaway or delivery.");
    }
    o.table_name = optional_text(body, "table_name");
    o.customer_name = optional_text(body, "customer_name");
    o.notes = optional_text(body, "notes");
    o.created_by = actor.id;
    return ctx_.db.transaction([&](SQLite::Database& db) {
        o.created_at = o.updated_at = ctx_.clock.now_iso();
        o.id = insert_order(db, o);
        return o;
    });
}

std::vector<OrderRow> OrderService::list(const std::optional<std::string>& raw_status) {
    std::optional<std::string> status = trimmed_or_null(raw_status);
    // The filter is trimmed before the check, and only open, settled and cancelled are accepted.
    if (status && *status != "open" && *status != "settled" && *status != "cancelled") {
        throw unprocessable("The status must be open, settled or cancelled.");
    }
    return ctx_.db.read([&](SQLite::Database& db) { return select_orders(db, status); });
}

OrderRow OrderService::get(std::int64_t id) {
    auto order = ctx_.db.read([&](SQLite::Database& db) { return select_order(db, id); });
    if (!order) throw not_found("Order not found.");
    return *order;
}

OrderRow OrderService::add_items(std::int64_t id, const Json& lines) {
    if (!lines.is_array() || lines.empty()) throw unprocessable("Send a list of at least one line to add.");
    struct Wanted {
        std::int64_t product_id;
        std::int64_t quantity;
        std::optional<std::string> notes;
    };
    std::vector<Wanted> wanted;
    // All lines are validated before the transaction opens, so one bad line rejects the whole
    // request and nothing is added.
    for (const auto& line : lines) {
        if (!line.is_object()) throw unprocessable("Each line must be an object with a product_id and a quantity.");
        auto product = line.find("product_id");
        auto quantity = line.find("quantity");
        if (product == line.end() || !product->is_number_integer()) throw unprocessable("Each line needs a whole product_id.");
        if (quantity == line.end() || !quantity->is_number_integer()) throw unprocessable("Each line needs a whole quantity.");
        std::int64_t q = quantity->get<std::int64_t>();
        // Accepted quantities run from 1 to 1,000,000.
        if (q <= 0 || q > 1'000'000) throw unprocessable("Line quantities must be greater than zero.");
        wanted.push_back({product->get<std::int64_t>(), q, optional_text(line, "notes")});
    }
    return ctx_.db.transaction([&](SQLite::Database& db) {
        open_order(db, id);
        for (const auto& w : wanted) {
            auto product = select_product(db, w.product_id);
            if (!product) throw unprocessable("Product #" + std::to_string(w.product_id) + " does not exist.");
            OrderItemRow item;
            item.product_id = product->id;
            item.product_name = product->name;
            item.quantity = w.quantity;
            // Each line stores the product's name and price as they are when it is added, and
            // settle later copies those stored values.
            item.price = product->price;
            item.notes = w.notes;
            insert_order_item(db, id, item);
        }
        // The status stays open, and the current time is passed along with it.
        set_order_state(db, id, "open", std::nullopt, ctx_.clock.now_iso());
        // The order is read again so the reply includes the new lines.
        return *select_order(db, id);
    });
}

OrderRow OrderService::remove_item(std::int64_t id, std::int64_t item_id) {
    return ctx_.db.transaction([&](SQLite::Database& db) {
        open_order(db, id);
        // The delete is scoped to this order id, so a line id from another order gives a 404.
        if (!delete_order_item(db, id, item_id)) throw not_found("That line is not on order #" + std::to_string(id) + ".");
        set_order_state(db, id, "open", std::nullopt, ctx_.clock.now_iso());
        return *select_order(db, id);
    });
}

OrderRow OrderService::cancel(std::int64_t id) {
    return ctx_.db.transaction([&](SQLite::Database& db) {
        open_order(db, id);
        set_order_state(db, id, "cancelled", std::nullopt, ctx_.clock.now_iso());
        return *select_order(db, id);
    });
}

OrderRow OrderService::settle(const CurrentUser& actor, std::int64_t id, const Json& body) {
    if (!body.is_object()) throw unprocessable("The request body must be a JSON object.");
    double tip = 0.0;
    // The tip is optional, and an absent or null tip is 0. A given tip must be finite and between
    // 0 and 1e12, and is rounded to cents.
    if (auto it = body.find("tip_amount"); it != body.end() && !it->is_null()) {
        if (!it->is_number() || !std::isfinite(it->get<double>())) throw unprocessable("The tip must be a number.");
        tip = it->get<double>();
        if (tip < 0) throw unprocessable("The tip cannot be negative.");
        if (tip > 1e12) throw unprocessable("The tip is too large.");
        tip = round_cents(tip);
    }
    std::optional<std::string> terminal = optional_text(body, "terminal_name");
    static const Json no_payments;
    // When payments is absent, the default null Json below is passed to parse_tenders instead.
    auto payments = body.find("payments");

    return ctx_.db.transaction([&](SQLite::Database& db) {
        OrderRow order = open_order(db, id);
        if (order.items.empty()) throw unprocessable("Order #" + std::to_string(id) + " has no items to settle.");
        // The tax rate is read inside the transaction, so the rate at settlement time applies.
        double rate = select_settings(db).tax_rate_percent.get<double>();
        double items_total = order.items_total();
        double sale_total = order_sale_total(items_total, rate);
        // The tenders are checked against the total plus the tip, rounded to cents.
        double due = round_cents(sale_total + tip);

        SaleRow sale;
        sale.payments = parse_tenders(payments == body.end() ? no_payments : *payments, due);
        for (const auto& line : order.items) {
            SaleItemRow item;
            item.product_id = line.product_id;
            item.product_name = line.product_name;
            item.quantity = line.quantity;
            item.price = line.price;
            sale.items.push_back(item);
        }
        sale.subtotal = items_total;
        // Orders carry no discount.
        sale.discount_amount = 0.0;
        // Tax is computed on the line total: 20.00 of items at 10% gives 2.00.
        sale.tax_amount = round_cents(items_total * (rate / 100.0));
        sale.total = sale_total;
        sale.tip_amount = tip;
        sale.payment_method = payment_method_of(sale.payments);
        sale.cashier_id = actor.id;
        sale.terminal_name = terminal;
        sale.order_id = id;
        const std::string now = ctx_.clock.now_iso();
        store_sale(db, now, sale);
        // The same timestamp and the stored sale's id link the order to its sale.
        set_order_state(db, id, "settled", sale.id, now);
        return *select_order(db, id);
    });
}

}  // namespace kavoru::server
