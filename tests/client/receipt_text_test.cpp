/*
 * Pins the plain-text receipt that build_receipt_text makes from a sale record. One worked example
 * is compared byte for byte, and the empty-sale skeleton is checked in full. A table of sales must
 * each show a given run of lines, and sometimes must lack others. The header's centring is checked
 * at several widths. lines_of and contains_block split a receipt into lines and look for a
 * contiguous run, so each row checks only the part of the layout it is about. Lines are 42 columns
 * unless a width is passed, with labels on the left and amounts on the right.
 */
#include "hardware/receipt_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kavoru {
namespace {

const char* const kFooter = "Thank you for your business!";

Json worked_example_sale() {
    return Json::parse(R"({
        "id": 17, "created_at": "2026-03-14T14:03:22.123456", "status": "partially_refunded",
        "items": [
            {"product_id": 4, "product_name": "Soda 500ml", "quantity": 2, "price": 60.0, "refunded_quantity": 0},
            {"product_id": 5, "product_name": "Bread", "quantity": 1, "price": 55.0, "refunded_quantity": 1}
        ],
        "subtotal": 175.0, "discount_type": "percent", "discount_value": 10.0, "discount_amount": 17.5,
        "tax_amount": 25.2, "total": 182.7, "tip_amount": 0.0,
        "payments": [
            {"method": "card", "amount": 100.0, "cash_tendered": null, "change_due": 0.0},
            {"method": "cash", "amount": 82.7, "cash_tendered": 100.0, "change_due": 17.3}
        ],
        "refunds": [{"reason": "Customer returned a stale loaf", "amount": 57.42}]
    })");
}

// Splits at every newline and always pushes the tail after the last one, so text ending in a
// newline yields a final empty string: "a\n\nb\n" gives {"a", "", "b", ""}. Rows rely on this to
// match blank separator lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    out.push_back(text.substr(start));
    return out;
}

// True only when block appears as consecutive elements of lines in the same order; a line found
// elsewhere on its own does not count.
bool contains_block(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
    return std::search(lines.begin(), lines.end(), block.begin(), block.end()) != lines.end();
}

// Passes an empty address and phone and the standard footer, so table rows vary only the sale.
std::string receipt(const Json& sale, const std::string& store = "Corner Shop") {
    return build_receipt_text(sale, store, "KES", "", "", kFooter);
}

TEST(ReceiptTextTest, WorkedExampleByteForByte) {
    // The date drops the 'T' and the fraction of a second, and the refund reason is cut to its
    // first 24 characters, 'Customer returned a stal'.
    const std::string expected =
    "               Corner Shop                \n"
    "             12 Market Street             \n"
    "               Tel 555 012                \n"
    "------------------------------------------\n"
    "Receipt #: 17\n"
    "Date: 2026-03-14 14:03:22\n"
    "Status: partially_refunded\n"
    "------------------------------------------\n"
    "Soda 500ml x2 @ 60.00               120.00\n"
    "Bread x1 @ 55.00                     55.00\n"
    "   (1 refunded)\n"
    "------------------------------------------\n"
    "Subtotal                        KES 175.00\n"
    "Discount (10%)                  -KES 17.50\n"
    "Tax                              KES 25.20\n"
    "TOTAL                           KES 182.70\n"
    "\n"
    "Card                            KES 100.00\n"
    "Cash                             KES 82.70\n"
    "  Tendered                      KES 100.00\n"
    "  Change                         KES 17.30\n"
    "\n"
    "Refunds:\n"
    "  Customer returned a stal      -KES 57.42\n"
    "\n"
    "       Thank you for your business!       \n"
    ;
    EXPECT_EQ(build_receipt_text(worked_example_sale(), "Corner Shop", "KES", "12 Market Street", "Tel 555 012", kFooter),
              expected);
}

TEST(ReceiptTextTest, EmptySaleKeepsTheSkeletonWithZeroAmounts) {
    // With no id, date, status, items, payments or refunds, only these lines remain: the store
    // name, the rules, a bare 'Receipt #:', zero subtotal and total, two blank lines and the
    // footer. An empty address or phone prints no header line.
    const std::string expected =
        "               Corner Shop                \n"
        "------------------------------------------\n"
        "Receipt #: \n"
        "------------------------------------------\n"
        "------------------------------------------\n"
        "Subtotal                          KES 0.00\n"
        "TOTAL                             KES 0.00\n"
        "\n"
        "\n"
        "       Thank you for your business!       \n";
    EXPECT_EQ(receipt(Json::object()), expected);
    // Null lists and null amounts read as absent.
    EXPECT_EQ(receipt(Json::parse(R"({"items": null, "payments": null, "refunds": [], "subtotal": null,
                                        "total": null, "discount_amount": null, "created_at": "",
                                        "status": null})")),
              expected);
}

TEST(ReceiptTextTest, NoFooterLeavesTwoEmptyLinesAtTheEnd) {
    // Only three arguments, so the rest take their defaults; with those, nothing follows the two
    // blank lines after TOTAL.
    const std::string text = build_receipt_text(Json::object(), "S", "$");
    EXPECT_TRUE(text.ends_with("TOTAL                               $ 0.00\n\n\n")) << text;
}

// Each row: a sale, and lines that must appear one after another in its receipt.
struct LayoutCase {
    const char* name;
    const char* sale;
    std::vector<std::string> block;
    // Lines that must not appear anywhere in the receipt; most rows leave it empty.
    std::vector<std::string> absent = {};
};

// Each sale leaves out most members, so only the section under test changes. Percent labels round
// the rate half to even: 12.5 gives 12 and 13.5 gives 14. Payment methods show 'mobile_money' as
// 'Mobile Money' and 'split' as 'Split', while 'voucher' prints raw. An item's amount is quantity
// × price even when all were refunded, 3 × 1.5 = 4.50.
const LayoutCase kLayoutCases[] = {
    {"fixed discount has a bare label",
     R"({"discount_type": "fixed", "discount_value": 5, "discount_amount": 5})",
     {"Discount                         -KES 5.00"}},
    {"percent discount rounds half down to even",
     R"({"discount_type": "percent", "discount_value": 12.5, "discount_amount": 1.25})",
     {"Discount (12%)                   -KES 1.25"}},
    {"percent discount rounds half up to even",
     R"({"discount_type": "percent", "discount_value": 13.5, "discount_amount": 1.35})",
     {"Discount (14%)                   -KES 1.35"}},
    {"zero discount, tax and tip print no lines",
     R"({"discount_type": "percent", "discount_value": 0, "discount_amount": 0, "tax_amount": 0, "tip_amount": 0})",
     {"Subtotal                          KES 0.00", "TOTAL                             KES 0.00", ""},
     {"Tax                               KES 0.00", "Tip                               KES 0.00"}},
    {"tip follows the total",
     R"({"total": 50, "tip_amount": 5})",
     {"TOTAL                            KES 50.00", "Tip                               KES 5.00", ""}},
    {"split tender with change",
     R"({"payments": [{"method": "mobile_money", "amount": 20},
                      {"method": "cash", "amount": 5.5, "cash_tendered": 10, "change_due": 4.5}]})",
     {"Mobile Money                     KES 20.00", "Cash                              KES 5.50",
      "  Tendered                       KES 10.00", "  Change                          KES 4.50"}},
    {"cash without tendered is one line",
     R"({"payments": [{"method": "cash", "amount": 5}, {"method": "split", "amount": 1}]})",
     {"Cash                              KES 5.00", "Split                             KES 1.00"}},
    {"tendered without change prints change 0.00",
     R"({"payments": [{"method": "cash", "amount": 5, "cash_tendered": 0}]})",
     {"Cash                              KES 5.00", "  Tendered                        KES 0.00",
      "  Change                          KES 0.00"}},
    {"unknown and missing methods",
     R"({"payments": [{"method": "voucher", "amount": 2}, {"amount": 3}]})",
     {"voucher                           KES 2.00", "                                  KES 3.00"}},
    {"refund reasons cut at 24 characters, missing reason empty",
     R"({"refunds": [{"reason": "abcdefghijklmnopqrstuvwxyz1234", "amount": 1}, {"amount": 2.5}]})",
     {"", "Refunds:", "  abcdefghijklmnopqrstuvwx       -KES 1.00", "                                 -KES 2.50", ""}},
    {"item without a name, amounts for the quantity sold",
     R"({"items": [{"product_id": 9, "product_name": "", "quantity": 3, "price": 1.5, "refunded_quantity": 3}]})",
     {"Product #9 x3 @ 1.50                  4.50", "   (3 refunded)"}},
    {"item with nothing at all",
     R"({"items": [{}]})",
     {"------------------------------------------", "Product # x0 @ 0.00                   0.00",
      "------------------------------------------"}},
    {"long name overflows with one space",
     R"({"items": [{"product_name": "Extra large family size chocolate cake", "quantity": 1, "price": 1234.5}]})",
     {"Extra large family size chocolate cake x1 @ 1234.50 1234.50"}},
    {"non-ASCII name keeps 42 columns",
     R"({"items": [{"product_name": "Café crème", "quantity": 2, "price": 3.25}]})",
     {"Café crème x2 @ 3.25                  6.50"}},
    {"date without time prints as given",
     R"({"id": 5, "created_at": "2026-03-14"})",
     {"Receipt #: 5", "Date: 2026-03-14", "------------------------------------------"}},
    {"refunded status is printed raw, completed is not",
     R"({"status": "refunded"})",
     {"Status: refunded"}},
    {"completed status has no line",
     R"({"id": 1, "status": "completed"})",
     {"Receipt #: 1", "------------------------------------------"},
     {"Status: completed"}},
    {"amounts round to cents on the binary value",
     R"({"subtotal": 2.675, "total": 0.125, "tax_amount": 1234567.891})",
     {"Subtotal                          KES 2.67", "Tax                         KES 1234567.89",
      "TOTAL                             KES 0.12"}},
};

TEST(ReceiptTextTest, Layouts) {
    for (const auto& row : kLayoutCases) {
        SCOPED_TRACE(row.name);
        const std::string text = receipt(Json::parse(row.sale));
        const auto lines = lines_of(text);
        EXPECT_TRUE(contains_block(lines, row.block)) << text;
        // Absent lines are counted as exact whole-line matches, padding included.
        for (const auto& line : row.absent) EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 0) << line;
    }
}

TEST(ReceiptTextTest, CentredLines) {
    struct Row {
        const char* name;
        std::string store;
        int width;
        std::string first_line;
    };
    // Padding is the width minus the character count, split across both sides. In these rows an
    // odd remainder goes left at width 41 (41 − 4 = 37: 19 left, 18 right) and right at width 42
    // (42 − 11 = 31: 15 left, 16 right). Text at or above the width is printed whole and unpadded,
    // and 'Böckerei' counts as 8 characters, not its byte length.
    const Row rows[] = {
        {"odd padding on even width goes right", "Corner Shop", 42, std::string(15, ' ') + "Corner Shop" + std::string(16, ' ')},
        {"odd padding on odd width goes left", "Corner Shop", 41, std::string(15, ' ') + "Corner Shop" + std::string(15, ' ')},
        {"odd padding on odd width goes left (2)", "Shop", 41, std::string(19, ' ') + "Shop" + std::string(18, ' ')},
        {"exactly the width is unpadded", std::string(42, 'x'), 42, std::string(42, 'x')},
        {"longer than the width is whole", std::string(43, 'y'), 42, std::string(43, 'y')},
        {"non-ASCII counts characters", "Böckerei", 12, "  Böckerei  "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty sale and an empty footer, so only the first two lines matter: the centred store
        // name and a rule of exactly width dashes.
        const std::string text = build_receipt_text(Json::object(), row.store, "KES", "", "", "", row.width);
        EXPECT_EQ(lines_of(text).front(), row.first_line);
        EXPECT_EQ(lines_of(text)[1], std::string(row.width, '-'));
    }
}

}  // namespace
}  // namespace kavoru
