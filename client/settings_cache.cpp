/*
 * Keeps the store settings as one JSON record, seeded with defaults, which refresh replaces only
 * with an object from the server. Each accessor reads its member when called, under one of two
 * rules. present_text and the numeric readers accept any value of the right type. text_or_fallback
 * also falls back on a value that truthy rejects. A missing member or one of the wrong type gives
 * the accessor's own fallback. That fallback need not be in the default record: business_mode,
 * address, phone and setup_completed are not.
 */
#include "settings_cache.h"

#include <stdexcept>

#include "api/settings_api.h"
#include "utils/errors.h"
#include "utils/logging.h"
#include "utils/money.h"

namespace kavoru {

namespace {
constexpr const char* kDefaultFooter = "Thank you for your business!";

// Present wins: only a missing member falls back. A null one (the till never saves one)
// also falls back rather than reading as a wrong type.
const Json* present(const Json& data, const char* name) {
    // A record that is not an object, which set_data can store, answers every member as missing.
    if (!data.is_object()) return nullptr;
    auto it = data.find(name);
    return it == data.end() ? nullptr : &*it;
}

std::string present_text(const Json& data, const char* name, const char* fallback) {
    const Json* v = present(data, name);
    if (!v || !v->is_string()) return fallback;
    return v->get<std::string>();
}

std::string text_or_fallback(const Json& data, const char* name, const char* fallback) {
    const Json* v = present(data, name);
    if (!v || !truthy(*v) || !v->is_string()) return fallback;
    return v->get<std::string>();
}
}  // namespace

Json SettingsCache::default_record() {
    Json d = Json::object();
    d["store_name"] = "Kavoru";
    d["currency_symbol"] = "KES";
    d["tax_rate_percent"] = 0.0;
    d["low_stock_threshold"] = 5;
    d["receipt_footer"] = kDefaultFooter;
    return d;
}

void SettingsCache::refresh() {
    try {
        Json record = settings_api::get_settings();
        // Anything but an object would silently put every screen back on defaults.
        if (!record.is_object()) throw ApiError("The server sent store settings that are not a record");
        // Reached only with an object; any failure before this line leaves data_ as it was,
        // defaults included.
        data_ = std::move(record);
    } catch (const std::exception& e) {
        log::error("Could not fetch store settings, using cached/default values", e);
    } catch (...) {
        log::error("Could not fetch store settings, using cached/default values",
                   std::runtime_error("unknown failure"));
    }
}

std::string SettingsCache::store_name() const { return present_text(data_, "store_name", "Kavoru"); }
std::string SettingsCache::currency_symbol() const { return present_text(data_, "currency_symbol", "KES"); }
std::string SettingsCache::business_mode() const { return present_text(data_, "business_mode", "retail"); }

double SettingsCache::tax_rate_percent() const {
    const Json* v = present(data_, "tax_rate_percent");
    return v && v->is_number() ? v->get<double>() : 0.0;
}

std::int64_t SettingsCache::low_stock_threshold() const {
    const Json* v = present(data_, "low_stock_threshold");
    if (!v || !v->is_number()) return 5;
    // A fractional value is cut toward zero: 7.9 gives 7, and -2.5 gives -2.
    return v->is_number_integer() ? v->get<std::int64_t>() : static_cast<std::int64_t>(v->get<double>());
}

std::string SettingsCache::address() const { return text_or_fallback(data_, "address", ""); }
std::string SettingsCache::phone() const { return text_or_fallback(data_, "phone", ""); }
std::string SettingsCache::receipt_footer() const { return text_or_fallback(data_, "receipt_footer", kDefaultFooter); }

bool SettingsCache::setup_completed() const {
    const Json* v = present(data_, "setup_completed");
    // Missing means true, so a record without this member never reads as unfinished setup.
    return v ? truthy(*v) : true;
}

std::string SettingsCache::format_money(double amount) const {
    // Reads currency_symbol on every call, so after a refresh every later amount carries the new
    // prefix.
    return currency_symbol() + " " + format_two_decimals(amount);
}

SettingsCache& settings_cache() {
    static SettingsCache instance;
    return instance;
}

}  // namespace kavoru
