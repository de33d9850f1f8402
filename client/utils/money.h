#pragma once
// Money is a double; the till rounds only at fixed points, always to cents, to the
// nearest on the exact binary value with exact ties to even (2.675 -> 2.67, 0.125 -> 0.12).
#include <string>

namespace kavoru {

// The amount with exactly two decimals, "-" for negatives, no thousands separator.
// A value that rounds to zero is written "0.00", never "-0.00".
std::string format_two_decimals(double amount);
// As format_two_decimals with a leading "+" for zero and above ("+2.00", "-3.50").
std::string format_signed_two_decimals(double amount);
// The amount rounded to cents by the same rule as format_two_decimals.
double round_money(double amount);

}  // namespace kavoru
