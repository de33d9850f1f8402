#pragma once
// Inclusive ranges of local calendar dates, as the reports and the sales list take them.
#include <optional>
#include <string>

namespace kavoru::server {

struct DateRange {
    std::optional<std::string> from;  // YYYY-MM-DD, inclusive
    std::optional<std::string> to;
};

// An absent or empty text is no bound; anything but a real date written YYYY-MM-DD is a
// 422 naming `parameter`.
std::optional<std::string> parse_local_date(const std::optional<std::string>& text, const std::string& parameter);
DateRange parse_date_range(const std::optional<std::string>& from, const std::optional<std::string>& to);

}  // namespace kavoru::server
