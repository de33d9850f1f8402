#include "utils/money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavoru {

std::string format_two_decimals(double amount) {
    if (!std::isfinite(amount)) amount = 0.0;
    // glibc's printf rounds the exact binary value correctly, ties to even.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", amount);
    std::string text(buf);
    if (text == "-0.00") text = "0.00";
    return text;
}

std::string format_signed_two_decimals(double amount) {
    std::string text = format_two_decimals(amount);
    return text[0] == '-' ? text : "+" + text;
}

double round_money(double amount) {
    return std::strtod(format_two_decimals(amount).c_str(), nullptr);
}

}  // namespace kavoru
