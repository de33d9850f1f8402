/*
 * Validates the optional date query parameters. Each is first checked for shape and digits, then
 * checked against the calendar, including leap years, and the trimmed text is returned as given.
 */
#include "services/date_range.h"

#include <cctype>

#include "http/body.h"
#include "http/errors.h"

namespace kavoru::server {

std::optional<std::string> parse_local_date(const std::optional<std::string>& raw, const std::string& parameter) {
    if (!raw) return std::nullopt;
    std::string text = trim(*raw);
    if (text.empty()) return std::nullopt;
    auto refuse = [&] {
        return unprocessable("The parameter '" + parameter + "' must be a date written YYYY-MM-DD.");
    };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') throw refuse();
    // Positions 4 and 7 are already known to be dashes, so only these eight must be digits. That
    // also keeps signs and spaces away from stoi.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) throw refuse();
    }
    int year = std::stoi(text.substr(0, 4));
    int month = std::stoi(text.substr(5, 2));
    int day = std::stoi(text.substr(8, 2));
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) throw refuse();
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. So 2023-02-29 is refused and
    // 2024-02-29 is accepted.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > days) throw refuse();
    return text;
}

DateRange parse_date_range(const std::optional<std::string>& from, const std::optional<std::string>& to) {
    // The two bounds are parsed independently; a date_from later than date_to is not refused here.
    return {parse_local_date(from, "date_from"), parse_local_date(to, "date_to")};
}

}  // namespace kavoru::server
