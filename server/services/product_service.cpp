/*
 * Checks product input from request bodies and applies it to the catalogue, with reads through
 * ctx_.db.read and writes inside ctx_.db.transaction. The helpers in the anonymous namespace turn
 * body members into checked values: a trimmed name, non-negative amounts rounded to cents, and
 * non-negative stock. Each helper throws before any transaction opens, so a refused member writes
 * nothing. create and update check the barcode in the same transaction that writes the row. update
 * audits price and stock changes, adjust_stock audits every change it makes, and remove either
 * erases or hides a product depending on product_has_history.
 */
#include "services/product_service.h"

#include <cstdio>

#include "core/money.h"
#include "http/errors.h"
#include "storage/settings_store.h"

namespace kavoru::server {

namespace {

// Formats an amount for audit text with two decimals, so 12.5 reads "12.50".
std::string money_text(double amount) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", amount);
    return text;
}

// The name is trimmed before the emptiness check, so a name of only spaces is refused just like an
// empty one.
std::string trimmed_name(const Body& body) {
    std::string name = trim(body.required_string("name"));
    if (name.empty()) throw unprocessable("The product name is required.");
    return name;
}

// The range checks run on the raw number before round_cents. A value such as -0.004 is therefore
// refused as negative rather than rounded to zero.
double money_member(const Body& body, const char* name, const char* label) {
    double value = body.required_number(name);
    if (value < 0) throw unprocessable(std::string(label) + " cannot be negative.");
    if (value > 1e12) throw unprocessable(std::string(label) + " is too large.");
    return round_cents(value);
}

// When optional_number yields nothing, the result is nullopt, meaning no cost price. Otherwise the
// member goes through the same checks as a required amount.
std::optional<double> optional_money(const Body& body, const char* name, const char* label) {
    if (!body.optional_number(name)) return std::nullopt;
    return money_member(body, name, label);
}

// A whole number is required. Zero is allowed and negatives are refused.
std::int64_t stock_member(const Body& body) {
    std::int64_t stock = body.required_int("stock");
    if (stock < 0) throw unprocessable("The stock cannot be negative.");
    return stock;
}

// own_id is the product being saved, so an update may keep its own barcode without a conflict;
// create passes 0. A null barcode skips the lookup altogether.
void check_barcode_free(SQLite::Database& db, const std::optional<std::string>& barcode, std::int64_t own_id) {
    if (!barcode) return;
    auto holder = product_with_barcode(db, *barcode);
    if (holder && *holder != own_id) {
        throw conflict("The barcode " + *barcode + " already belongs to another product.");
    }
}

}  // namespace

// The low-stock threshold is read in the same read as the product query, so the filter uses the
// settings as they are at that moment. The search text goes through trimmed_or_null first.
std::vector<ProductRow> ProductService::list(const std::optional<std::string>& search, bool low_stock_only) {
    return ctx_.db.read([&](SQLite::Database& db) {
        ProductFilter filter;
        filter.search = trimmed_or_null(search);
        if (low_stock_only) filter.stock_at_most = select_settings(db).low_stock_threshold;
        return select_products(db, filter);
    });
}

ProductRow ProductService::get(std::int64_t id) {
    auto product = ctx_.db.read([&](SQLite::Database& db) { return select_product(db, id); });
    if (!product) throw not_found("Product not found.");
    return *product;
}

std::vector<std::string> ProductService::categories() {
    return ctx_.db.read([](SQLite::Database& db) { return select_categories(db); });
}

// Every member is checked before the transaction opens, and stock defaults to 0 when absent.
// created_at and updated_at share one timestamp, and the returned row carries the id from
// insert_product.
ProductRow ProductService::create(const CurrentUser&, const Body& body) {
    ProductRow p;
    p.name = trimmed_name(body);
    p.price = money_member(body, "price", "The price");
    p.cost_price = optional_money(body, "cost_price", "The cost price");
    p.stock = body.has("stock") ? stock_member(body) : 0;
    p.barcode = trimmed_or_null(body.optional_string("barcode"));
    p.sku = trimmed_or_null(body.optional_string("sku"));
    p.category = trimmed_or_null(body.optional_string("category"));
    return ctx_.db.transaction([&](SQLite::Database& db) {
        check_barcode_free(db, p.barcode, 0);
        p.created_at = p.updated_at = ctx_.clock.now_iso();
        p.id = insert_product(db, p);
        return p;
    });
}

ProductRow ProductService::update(const CurrentUser& actor, std::int64_t id, const Body& body) {
    // Read every given member first: a refused value changes nothing.
    std::optional<std::string> name;
    if (body.has("name")) name = trimmed_name(body);
    std::optional<double> price;
    if (body.has("price")) price = money_member(body, "price", "The price");
    // There are two layers here. The outer optional says whether cost_price was sent, and the
    // inner one is the new value, where nullopt clears the cost price.
    std::optional<std::optional<double>> cost;
    if (body.has("cost_price")) cost = optional_money(body, "cost_price", "The cost price");
    std::optional<std::int64_t> stock;
    if (body.has("stock")) stock = stock_member(body);
    // Text members use the same two layers. An absent member leaves the column unchanged, while a
    // member that is sent but comes back null from trimmed_or_null clears it.
    auto text_member = [&](const char* member) -> std::optional<std::optional<std::string>> {
        if (!body.has(member)) return std::nullopt;
        return trimmed_or_null(body.optional_string(member));
    };
    auto barcode = text_member("barcode");
    auto sku = text_member("sku");
    auto category = text_member("category");

    return ctx_.db.transaction([&](SQLite::Database& db) {
        auto found = select_product(db, id);
        if (!found) throw not_found("Product not found.");
        ProductRow p = *found;
        // This is a copy of the stored row, compared after the merge to decide which audit entries
        // to write.
        const ProductRow before = p;
        if (name) p.name = *name;
        if (price) p.price = *price;
        if (cost) p.cost_price = *cost;
        if (stock) p.stock = *stock;
        if (barcode) p.barcode = *barcode;
        if (sku) p.sku = *sku;
        if (category) p.category = *category;
        // The barcode is checked on the merged row, so the product's current barcode is checked
        // again even when the body leaves it unchanged.
        check_barcode_free(db, p.barcode, id);
        p.updated_at = ctx_.clock.now_iso();
        update_product(db, p);
        // For example, a price change writes "'Tea' (#7): 2.50 -> 3.00".
        if (p.price != before.price) {
            record_audit(db, ctx_.clock, &actor, "product.price_change",
                         "'" + p.name + "' (#" + std::to_string(id) + "): " + money_text(before.price) + " -> " +
                             money_text(p.price));
        }
        // A stock figure typed into the product form is a stock change like any other.
        if (p.stock != before.stock) {
            record_audit(db, ctx_.clock, &actor, "product.stock_adjust",
                         "'" + p.name + "' (#" + std::to_string(id) + "): stock set from " +
                             std::to_string(before.stock) + " to " + std::to_string(p.stock) + " in the product form");
        }
        return p;
    });
}

// The existence check runs first, so an unknown id is reported as not found instead of returning
// Erased. A product with history is hidden with a timestamp rather than erased.
DeleteOutcome ProductService::remove(const CurrentUser&, std::int64_t id) {
    return ctx_.db.transaction([&](SQLite::Database& db) {
        if (!select_product(db, id)) throw not_found("Product not found.");
        if (product_has_history(db, id)) {
            hide_product(db, id, ctx_.clock.now_iso());
            return DeleteOutcome::Hidden;
        }
        erase_product(db, id);
        return DeleteOutcome::Erased;
    });
}

// The reason and delta are checked before the transaction: the reason must not be blank after
// trimming, and delta must be nonzero and within plus or minus one billion.
ProductRow ProductService::adjust_stock(const CurrentUser& actor, std::int64_t id, std::int64_t delta,
                                        const std::string& raw_reason) {
    std::string reason = trim(raw_reason);
    if (reason.empty()) throw unprocessable("A reason for the stock adjustment is required.");
    if (delta == 0) throw unprocessable("The quantity change cannot be zero.");
    if (delta > 1'000'000'000 || delta < -1'000'000'000) throw unprocessable("The quantity change is too large.");
    return ctx_.db.transaction([&](SQLite::Database& db) {
        auto found = select_product(db, id);
        if (!found) throw not_found("Product not found.");
        ProductRow p = *found;
        std::int64_t after = p.stock + delta;
        // Only a removal can go below zero. For example, stock 3 with delta -5 gives after = -2
        // and is refused as a bad request.
        if (delta < 0 && after < 0) {
            throw bad_request("Cannot remove " + std::to_string(-delta) + " of '" + p.name + "': only " +
                              std::to_string(p.stock) + " in stock.");
        }
        p.updated_at = ctx_.clock.now_iso();
        // set_stock writes only the stock and the timestamp. The returned row is then patched in
        // memory from the values already known, not read again.
        set_stock(db, id, after, p.updated_at);
        record_audit(db, ctx_.clock, &actor, "product.stock_adjust",
                     "'" + p.name + "' (#" + std::to_string(id) + "): " + (delta > 0 ? "+" : "") +
                         std::to_string(delta) + " (stock " + std::to_string(p.stock) + " -> " +
                         std::to_string(after) + "). Reason: " + reason);
        p.stock = after;
        return p;
    });
}

}  // namespace kavoru::server
