#include "core/money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavoru::server {

double round_cents(double amount) {
    if (!std::isfinite(amount)) return amount;
    // glibc's printf rounds the exact binary value with ties to even.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", amount);
    double rounded = std::strtod(text, nullptr);
    return rounded == 0.0 ? 0.0 : rounded;  // no -0.0
}

}  // namespace kavoru::server
