/*
 * Table-driven checks that format_two_decimals, format_signed_two_decimals and round_money agree
 * for each amount. Rounding goes by the exact binary value of the double, and exact ties go to
 * even. A negative amount that rounds to zero prints as plain zero, and large amounts get no
 * thousands separator. A second test checks that a running total, rounded after each addition,
 * stays on the cent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "utils/money.h"

namespace kavoru {
namespace {

// Example: 2.675 is stored slightly below 2.675 and so gives 2.67, while 0.125 is exact in binary,
// a true tie, and goes to the even 0.12.
struct MoneyCase {
    const char* name;
    double amount;
    const char* two_decimals;
    // Always starts with + or -; every zero result, including -0.0 and -0.001, shows as +0.00.
    const char* signed_two_decimals;
};

// Rounding is to nearest on the exact binary value, exact ties to even.
const MoneyCase MONEY_CASES[] = {
    {"binary_value_below_half", 2.675, "2.67", "+2.67"},
    {"exact_tie_to_even_down", 0.125, "0.12", "+0.12"},
    {"exact_tie_to_even_up", 0.375, "0.38", "+0.38"},
    {"binary_value_above_half", 0.005, "0.01", "+0.01"},
    {"binary_value_below_half_1_005", 1.005, "1.00", "+1.00"},
    {"negative_whole", -3.0, "-3.00", "-3.00"},
    {"one_decimal_padded", 12.5, "12.50", "+12.50"},
    {"negative_below_half", -2.675, "-2.67", "-2.67"},
    {"negative_tie_to_even_down", -0.125, "-0.12", "-0.12"},
    {"negative_tie_to_even_up", -0.375, "-0.38", "-0.38"},
    {"negative_above_half", -0.005, "-0.01", "-0.01"},
    {"tiny_negative_is_plain_zero", -0.001, "0.00", "+0.00"},
    {"negative_zero", -0.0, "0.00", "+0.00"},
    {"zero", 0.0, "0.00", "+0.00"},
    {"whole_positive_signed", 2.0, "2.00", "+2.00"},
    {"negative_variance", -3.5, "-3.50", "-3.50"},
    {"large_exact_tie", 1234567.125, "1234567.12", "+1234567.12"},
    {"large_carry_no_separator", 99999999.995, "100000000.00", "+100000000.00"},
    {"very_large", 1e15, "1000000000000000.00", "+1000000000000000.00"},
    {"large_with_cents", 123456789012.345, "123456789012.35", "+123456789012.35"},
};

class MoneyFormat : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(MoneyFormat, FormatsAndRoundsTheSameWay) {
    const MoneyCase& c = GetParam();
    EXPECT_EQ(format_two_decimals(c.amount), c.two_decimals);
    EXPECT_EQ(format_signed_two_decimals(c.amount), c.signed_two_decimals);
    // round_money must land on the value the formatted text names.
    const double rounded = round_money(c.amount);
    // strtod of the expected text gives the double nearest that decimal, and round_money must
    // return exactly that double.
    EXPECT_EQ(rounded, std::strtod(c.two_decimals, nullptr));
    EXPECT_EQ(format_two_decimals(rounded), c.two_decimals);
}

// Each instance is named after its case, so a failure shows the case name, such as negative_zero,
// in the test name.
INSTANTIATE_TEST_SUITE_P(Cases, MoneyFormat, ::testing::ValuesIn(MONEY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MoneyRounding, RoundedSumOfCentsIsExactToTheCent) {
    // A total built from rounded lines must format back to itself, not drift by a cent.
    double total = 0.0;
    // Adding 0.1 three times in plain doubles gives slightly more than 0.3; rounding after each
    // addition must keep the total at the double for 0.3.
    for (int i = 0; i < 3; ++i) total = round_money(total + 0.1);
    EXPECT_EQ(format_two_decimals(total), "0.30");
    EXPECT_EQ(round_money(total), round_money(0.3));
}

}  // namespace
}  // namespace kavoru
