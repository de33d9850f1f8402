#pragma once
// The terminal's copy of the store-wide settings, answered from memory with a fallback
// for each setting so screens work on defaults when the server was unreachable.
#include <cstdint>
#include <string>

#include "api/json.h"

namespace kavoru {

class SettingsCache {
public:
    // Fetches the settings; on any failure keeps what it had and logs at ERROR. Never throws.
    void refresh();
    // Replaces the cached record (what a successful refresh does).
    void set_data(Json record) { data_ = std::move(record); }
    const Json& data() const { return data_; }

    // "Present wins": a member that is there is used as is, even empty.
    std::string store_name() const;
    std::string currency_symbol() const;
    double tax_rate_percent() const;
    std::int64_t low_stock_threshold() const;
    std::string business_mode() const;
    // "Empty falls back": absent, null or empty gives the fallback.
    std::string address() const;
    std::string phone() const;
    std::string receipt_footer() const;
    // Truth value of the member when present; a missing member gives true.
    bool setup_completed() const;

    // "{currency_symbol} {amount with two decimals}", e.g. "KES 12.50", "KES -3.00".
    std::string format_money(double amount) const;

private:
    Json data_ = default_record();
    static Json default_record();
};

// The one settings cache of the program.
SettingsCache& settings_cache();

}  // namespace kavoru
