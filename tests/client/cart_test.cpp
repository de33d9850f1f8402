/*
 * Unit tests for the client's Cart and PaymentBuilder, checked through their public calls and the
 * exact JSON text of their payloads. Cart cases cover merging repeated products, removal at zero,
 * ordering and totals. PaymentBuilder cases cover the optional cash_tendered key, index-checked
 * removal, cent rounding of the remaining amount and the copy returned by lines().
 */
#include "services/cart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavoru {
namespace {

// A minimal product record; the tests read only its id, name and price.
Json product(std::int64_t id, double price, const std::string& name = "Item") {
    return Json{{"id", id}, {"name", name}, {"price", price}, {"stock", 10}};
}

// Product ids in the cart's entry order, for comparing order and membership at once.
std::vector<std::int64_t> ids(const Cart& cart) {
    std::vector<std::int64_t> out;
    for (const auto& entry : cart.values()) out.push_back(get_int(entry.product, "id"));
    return out;
}

TEST(CartTest, RepeatedAddRaisesQuantityAndKeepsFirstPlaceAndPayloadShape) {
    Cart cart;
    cart.add(product(7, 2.5));
    cart.add(product(3, 1.0));
    cart.add(product(7, 2.5));
    // Product 7 stays first after its second add, with quantity 2.
    EXPECT_EQ(ids(cart), (std::vector<std::int64_t>{7, 3}));
    EXPECT_EQ(cart.to_checkout_payload().dump(),
              R"([{"product_id":7,"quantity":2},{"product_id":3,"quantity":1}])");
}

TEST(CartTest, SecondAdditionKeepsTheFirstRecordAndPrice) {
    Cart cart;
    cart.add(product(1, 10.0, "Old name"));
    // The second add merges into the first entry: quantity 1 + 2 = 3, with name and price kept
    // from the first record, so the total is 10.0 × 3 = 30.0.
    cart.add(product(1, 99.0, "New name"), 2);
    ASSERT_EQ(cart.values().size(), 1u);
    EXPECT_EQ(cart.values()[0].qty, 3);
    EXPECT_EQ(get_string(cart.values()[0].product, "name"), "Old name");
    EXPECT_DOUBLE_EQ(cart.total(), 30.0);
}

TEST(CartTest, AddWithZeroOrNegativeQuantityNeverRemoves) {
    Cart cart;
    cart.add(product(1, 1.0), 2);
    // Quantity 2 plus -5 leaves -3 and the entry stays; a zero-quantity add still creates product
    // 2.
    cart.add(product(1, 1.0), -5);
    cart.add(product(2, 1.0), 0);
    EXPECT_EQ(ids(cart), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(cart.values()[0].qty, -3);
}

TEST(CartTest, DecreaseToZeroRemovesAndReAddGoesToTheEnd) {
    Cart cart;
    cart.add(product(1, 1.0));
    cart.add(product(2, 1.0));
    cart.add(product(3, 1.0));
    cart.increase(1);
    cart.decrease(1);
    EXPECT_EQ(cart.values()[0].qty, 1);
    // Increase then decrease returned product 1 to 1, so this decrease reaches 0 and removes it;
    // re-adding it afterwards appends it at the end.
    cart.decrease(1);
    EXPECT_EQ(ids(cart), (std::vector<std::int64_t>{2, 3}));
    cart.add(product(1, 1.0));
    EXPECT_EQ(ids(cart), (std::vector<std::int64_t>{2, 3, 1}));
    cart.remove(2);
    EXPECT_EQ(ids(cart), (std::vector<std::int64_t>{3, 1}));
}

TEST(CartTest, OperationsOnAnAbsentIdChangeNothing) {
    struct Row {
        const char* name;
        void (*op)(Cart&);
    };
    // Each row runs one operation on id 42, which is not in the cart, against a fresh cart.
    const Row rows[] = {
        {"increase", [](Cart& c) { c.increase(42); }},
        {"decrease", [](Cart& c) { c.decrease(42); }},
        {"remove", [](Cart& c) { c.remove(42); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Cart cart;
        cart.add(product(1, 4.0), 2);
        row.op(cart);
        EXPECT_EQ(cart.to_checkout_payload().dump(), R"([{"product_id":1,"quantity":2}])");
    }
}

TEST(CartTest, TotalIsUnroundedSumAndEmptyCartIsZero) {
    Cart cart;
    EXPECT_TRUE(cart.is_empty());
    EXPECT_EQ(cart.total(), 0.0);
    EXPECT_EQ(cart.to_checkout_payload().dump(), "[]");
    cart.add(product(1, 0.1), 3);
    cart.add(product(2, 0.2));
    // The expected value is the same double sum, so any rounding in total() would fail the check.
    EXPECT_EQ(cart.total(), 0.1 * 3 + 0.2);  // summed in entry order, not rounded
    EXPECT_FALSE(cart.is_empty());
    cart.clear();
    EXPECT_TRUE(cart.is_empty());
    EXPECT_EQ(cart.total(), 0.0);
}

TEST(PaymentBuilderTest, PayloadCarriesCashTenderedOnlyWhereGiven) {
    PaymentBuilder b;
    // The payload keeps cash_tendered only on lines given one, and 12.50 prints as 12.5.
    b.add_line("cash", 12.50, 20.00);
    b.add_line("card", 5.00);
    b.add_line("cash", 3.0, 0.0);  // a tendered value of 0 is still a value
    EXPECT_EQ(b.to_payload().dump(),
              R"([{"method":"cash","amount":12.5,"cash_tendered":20.0},)"
              R"({"method":"card","amount":5.0},)"
              R"({"method":"cash","amount":3.0,"cash_tendered":0.0}])");
    EXPECT_EQ(PaymentBuilder{}.to_payload().dump(), "[]");
}

TEST(PaymentBuilderTest, LinesAreStoredUnchecked) {
    PaymentBuilder b;
    // Negative amounts and sub-cent digits are accepted as given.
    b.add_line("voucher", -2.345);
    ASSERT_EQ(b.lines().size(), 1u);
    EXPECT_EQ(b.lines()[0].method, "voucher");
    EXPECT_EQ(b.lines()[0].amount, -2.345);
    EXPECT_FALSE(b.lines()[0].cash_tendered.has_value());
}

TEST(PaymentBuilderTest, RemoveLineOnlyInRange) {
    struct Row {
        const char* name;
        std::int64_t index;
        std::vector<std::string> left;
    };
    // Indexes 0 and 2 remove the first and last line; -1, 3 and 1000 are out of range and leave
    // all three.
    const Row rows[] = {
        {"first", 0, {"card", "other"}},
        {"last", 2, {"cash", "card"}},
        {"negative", -1, {"cash", "card", "other"}},
        {"one past the end", 3, {"cash", "card", "other"}},
        {"far out", 1000, {"cash", "card", "other"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PaymentBuilder b;
        b.add_line("cash", 1.0);
        b.add_line("card", 2.0);
        b.add_line("other", 3.0);
        b.remove_line(row.index);
        std::vector<std::string> methods;
        for (const auto& line : b.lines()) methods.push_back(line.method);
        EXPECT_EQ(methods, row.left);
    }
}

TEST(PaymentBuilderTest, RemainingIsRoundedToCents) {
    struct Row {
        const char* name;
        double due;
        std::vector<double> amounts;
        double remaining;
    };
    // remaining(due) is due minus the paid sum, rounded to cents. 0.3 − (0.1 + 0.2) is a tiny
    // negative double that rounds to 0.0. 2.675 is stored a little below the half cent, so it
    // gives 2.67. 0.125 is exact, and its tie goes to the even cent, 0.12.
    const Row rows[] = {
        {"no lines gives the due rounded", 10.004, {}, 10.0},
        {"exactly covered", 25.0, {10.0, 15.0}, 0.0},
        {"overpaid by a cent", 10.0, {4.00, 6.01}, -0.01},
        {"part paid", 25.0, {10.0}, 15.0},
        {"binary noise rounds away", 0.3, {0.1, 0.2}, 0.0},
        {"tie on the binary value", 2.675, {}, 2.67},
        {"exact tie to even", 0.125, {}, 0.12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PaymentBuilder b;
        for (double a : row.amounts) b.add_line("card", a);
        EXPECT_EQ(b.remaining(row.due), row.remaining);
    }
}

TEST(PaymentBuilderTest, TotalPaidIsUnroundedAndLinesIsACopy) {
    PaymentBuilder b;
    EXPECT_EQ(b.total_paid(), 0.0);
    b.add_line("cash", 0.1);
    b.add_line("card", 0.2);
    EXPECT_EQ(b.total_paid(), 0.1 + 0.2);

    // Clearing and refilling the returned vector leaves the builder's own two lines untouched.
    auto copy = b.lines();
    copy.clear();
    copy.push_back(PaymentLine{"other", 99.0, std::nullopt});
    EXPECT_EQ(b.lines().size(), 2u);
    EXPECT_EQ(b.lines()[0].method, "cash");

    b.clear();
    EXPECT_TRUE(b.lines().empty());
    EXPECT_EQ(b.remaining(5.0), 5.0);
}

}  // namespace
}  // namespace kavoru
