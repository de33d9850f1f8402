/*
 * Reads the single stored settings record and applies partial updates to it. update first
 * validates every member present in the request. Then, in one transaction, it reads the record,
 * overwrites only those members, writes the record back and records one audit entry naming them.
 */
#include "services/settings_service.h"

#include <vector>

#include "http/errors.h"

namespace kavoru::server {

StoreSettings SettingsService::get() {
    return ctx_.db.read([](SQLite::Database& db) { return select_settings(db); });
}

StoreSettings SettingsService::update(const CurrentUser& actor, const Body& body) {
    // Read and check everything before touching the store, so a refusal changes nothing.
    std::vector<std::string> changed;
    // An absent member gives nullopt and is left alone. A member that is present but blank after
    // trimming is refused, so these fields can never be cleared.
    auto required_text = [&](const char* name, const char* label) -> std::optional<std::string> {
        if (!body.has(name)) return std::nullopt;
        std::string value = trim(body.required_string(name));
        if (value.empty()) throw unprocessable(std::string(label) + " cannot be empty.");
        return value;
    };
    // Two levels: the outer optional says whether the member was sent, and the inner one is what
    // trimmed_or_null gives. A sent member is written even when its inner value is empty.
    auto optional_text = [&](const char* name) -> std::optional<std::optional<std::string>> {
        if (!body.has(name)) return std::nullopt;
        return trimmed_or_null(body.optional_string(name));
    };

    auto store_name = required_text("store_name", "The store name");
    auto currency = required_text("currency_symbol", "The currency symbol");
    auto address = optional_text("address");
    auto phone = optional_text("phone");
    auto footer = optional_text("receipt_footer");

    std::optional<Json> tax;
    if (body.has("tax_rate_percent")) {
        double rate = body.required_number("tax_rate_percent");
        if (rate < 0.0 || rate > 100.0) throw unprocessable("The tax rate must be between 0 and 100 percent.");
        // The range check is inclusive and runs on the parsed number, but the JSON value itself is
        // what gets stored. For example, 16 passes and 100.5 is refused.
        tax = body.json().at("tax_rate_percent");
    }
    std::optional<std::int64_t> threshold;
    if (body.has("low_stock_threshold")) {
        threshold = body.required_int("low_stock_threshold");
        if (*threshold < 0) throw unprocessable("The low-stock threshold cannot be negative.");
    }
    std::optional<std::string> mode;
    if (body.has("business_mode")) {
        mode = body.required_string("business_mode");
        if (*mode != "retail" && *mode != "restaurant") {
            throw unprocessable("The business mode must be retail or restaurant.");
        }
    }
    std::optional<bool> setup;
    if (body.has("setup_completed")) setup = body.required_bool("setup_completed");

    return ctx_.db.transaction([&](SQLite::Database& db) {
        StoreSettings s = select_settings(db);
        // Members are listed by presence, not by difference: resending the current store name
        // still appears in the audit detail.
        if (store_name) { s.store_name = *store_name; changed.push_back("store_name"); }
        if (address) { s.address = *address; changed.push_back("address"); }
        if (phone) { s.phone = *phone; changed.push_back("phone"); }
        if (currency) { s.currency_symbol = *currency; changed.push_back("currency_symbol"); }
        if (tax) { s.tax_rate_percent = *tax; changed.push_back("tax_rate_percent"); }
        if (threshold) { s.low_stock_threshold = *threshold; changed.push_back("low_stock_threshold"); }
        if (footer) { s.receipt_footer = *footer; changed.push_back("receipt_footer"); }
        if (mode) { s.business_mode = *mode; changed.push_back("business_mode"); }
        if (setup) { s.setup_completed = *setup; changed.push_back("setup_completed"); }
        // The record is written even when the request named no member; only the audit entry is
        // skipped then. Example detail: Changed store_name, tax_rate_percent.
        update_settings(db, s);
        if (!changed.empty()) {
            std::string detail = "Changed ";
            for (std::size_t i = 0; i < changed.size(); ++i) detail += (i ? ", " : "") + changed[i];
            record_audit(db, ctx_.clock, &actor, "settings.update", detail);
        }
        return s;
    });
}

}  // namespace kavoru::server
