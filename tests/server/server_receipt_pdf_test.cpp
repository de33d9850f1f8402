// The receipt PDF: a real PDF whose pages carry the printed receipt's lines.
#include <cstdlib>
#include <regex>

#include "server_fixture.h"

namespace kavoru::testing {
namespace {

// cairo leaves its content streams uncompressed under this switch, so the text drawn on
// each page can be read back. Set before any server (and cairo surface) exists.
const bool kPlainPdfStreams = [] { return ::setenv("CAIRO_DEBUG_PDF", "1", 1) == 0; }();

// The text shown on each page, one entry per text operator, in page order.
std::vector<std::vector<std::string>> page_texts(const std::string& pdf) {
    // Finds each page object with a regex, looks up the content stream its /Contents entry points
    // at, and collects the strings drawn between text-showing operators. A page whose content
    // object or stream markers can't be found is skipped, so the result can hold fewer pages than
    // the PDF has.
    std::vector<std::vector<std::string>> pages;
    // The word boundary after Page keeps the page-tree node /Type /Pages from matching, and the
    // lazy match ends at the first /Contents reference after the page, whose object number is
    // group 1.
    static const std::regex page(R"(/Type /Page\b[^s][\s\S]*?/Contents (\d+) 0 R)");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), page); it != std::sregex_iterator(); ++it) {
        // The leading newline anchors the object header, so looking for object 12 cannot land
        // inside "112 0 obj".
        std::string header = "\n" + (*it)[1].str() + " 0 obj";
        auto obj = pdf.find(header);
        if (obj == std::string::npos) continue;
        auto start = pdf.find("stream\n", obj);
        auto end = pdf.find("endstream", start);
        if (start == std::string::npos || end == std::string::npos) continue;
        // Seven is the length of "stream" plus its newline, so the copy starts at the first byte
        // of the stream data.
        std::string content = pdf.substr(start + 7, end - start - 7);
        std::vector<std::string> texts;
        std::string current;
        // Bytes inside parentheses are appended to current; every other byte is ignored except a
        // Tj or TJ operator, which closes one entry.
        for (std::size_t i = 0; i < content.size(); ++i) {
            char c = content[i];
            if (c == '(') {
                for (++i; i < content.size() && content[i] != ')'; ++i) {
                    // A backslash is dropped and the byte after it kept as it is, so an escaped
                    // parenthesis does not end the string; letter and octal escapes are not
                    // translated.
                    if (content[i] == '\\' && i + 1 < content.size()) ++i;
                    current += content[i];
                }
            } else if (c == 'T' && i + 1 < content.size() && (content[i + 1] == 'j' || content[i + 1] == 'J')) {
                // All strings met since the previous operator become one entry, so the pieces of a
                // TJ array come out joined, and an operator with no string before it adds an empty
                // entry.
                texts.push_back(current);
                current.clear();
            }
        }
        pages.push_back(std::move(texts));
    }
    return pages;
}

// A substring match, so a test may look for part of a line, as the check on the cut refund reason
// below does.
bool has_text(const std::vector<std::string>& texts, const std::string& wanted) {
    for (const auto& t : texts) {
        if (t.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// Each test starts from a server whose settings fill the receipt's header, tax rate and footer.
class ReceiptPdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the switch cairo compresses its streams and page_texts would find no readable
        // text.
        ASSERT_TRUE(kPlainPdfStreams);
        ASSERT_EQ(server.call("PATCH", "/settings", server.admin_token(),
                              Json{{"store_name", "Corner Shop"}, {"address", "12 Market Street"}, {"tax_rate_percent", 16},
                                   {"receipt_footer", "Thank you for your business!"}}).status, 200);
    }
    // Every sale here takes 10 percent off, so each caller's payment must equal the discounted
    // total plus 16 percent tax.
    Json sell(const Json& items, const Json& payments, const std::string& token) {
        Reply r = server.call("POST", "/sales", token, Json{{"items", items}, {"discount", Json{{"type", "percent"}, {"value", 10}}},
                                                            {"payments", payments}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json;
    }
    std::string pdf_path(const Json& sale) { return "/sales/" + std::to_string(sale["id"].get<std::int64_t>()) + "/receipt.pdf"; }

    InProcessServer server;
};

TEST_F(ReceiptPdfTest, ReceiptCarriesTheSaleOnPageOne) {
    auto soda = server.create_product(Json{{"name", "Soda 500ml"}, {"price", 60.0}, {"stock", 10}});
    // 120.00 - 12.00 + 17.28 = 125.28
    Json sale = sell(Json::array({Json{{"product_id", soda}, {"quantity", 2}}}),
                     Json::array({Json{{"method", "cash"}, {"amount", 125.28}, {"cash_tendered", 130.0}}}), server.admin_token());
    Reply r = server.call("GET", pdf_path(sale), server.admin_token());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.content_type, "application/pdf");
    // The body must start with the PDF header at offset zero, not merely contain it somewhere.
    ASSERT_EQ(r.body.rfind("%PDF", 0), 0u);

    auto pages = page_texts(r.body);
    ASSERT_EQ(pages.size(), 1u);
    const auto& page = pages[0];
    // Change due: 130.00 tendered less the 125.28 total is 4.72.
    for (const std::string& wanted : {std::string("Corner Shop"), std::string("12 Market Street"),
                                      "Receipt #: " + std::to_string(sale["id"].get<std::int64_t>()),
                                      std::string("Soda 500ml x2 @ 60.00"), std::string("Discount (10%)"),
                                      std::string("-KES 12.00"), std::string("KES 125.28"), std::string("Tendered"),
                                      std::string("KES 4.72"), std::string("Thank you for your business!")}) {
        EXPECT_TRUE(has_text(page, wanted)) << wanted;
    }
}

TEST_F(ReceiptPdfTest, LongReceiptRunsOntoMorePagesAndRefundsAreListed) {
    Json items = Json::array();
    // Ninety one-unit lines are more than fit on one page, so the receipt has to break onto
    // further pages.
    for (int i = 0; i < 90; ++i) {
        auto id = server.create_product(Json{{"name", "Item " + std::to_string(i)}, {"price", 1.0}, {"stock", 5}});
        items.push_back(Json{{"product_id", id}, {"quantity", 1}});
    }
    // 90.00 - 9.00 + 12.96 = 93.96
    Json sale = sell(items, Json::array({Json{{"method", "card"}, {"amount", 93.96}}}), server.admin_token());
    // Refunding one unit of the first line makes the sale partially refunded and puts the refund
    // and its reason on the receipt.
    ASSERT_EQ(server.call("POST", "/sales/" + std::to_string(sale["id"].get<std::int64_t>()) + "/refund", server.admin_token(),
                          Json{{"items", Json::array({Json{{"sale_item_id", sale["items"][0]["id"]}, {"quantity", 1}}})},
                               {"reason", "Customer changed their mind"}}).status, 200);

    Reply r = server.call("GET", pdf_path(sale), server.admin_token());
    ASSERT_EQ(r.status, 200) << r.body;
    auto pages = page_texts(r.body);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_TRUE(has_text(pages.front(), "Receipt #: " + std::to_string(sale["id"].get<std::int64_t>())));
    EXPECT_TRUE(has_text(pages.front(), "Status: partially_refunded"));
    EXPECT_TRUE(has_text(pages.front(), "(1 refunded)"));
    // The last item line must be pushed off page one and appear on the final page.
    EXPECT_FALSE(has_text(pages.front(), "Item 89 x1"));
    EXPECT_TRUE(has_text(pages.back(), "Item 89 x1 @ 1.00"));
    // No single text entry may run past "their m", so the reason is broken or cut at that width.
    EXPECT_TRUE(has_text(pages.back(), "Customer changed their m"));
    EXPECT_FALSE(has_text(pages.back(), "Customer changed their mi"));
}

TEST_F(ReceiptPdfTest, UnknownSalesAndOtherCashiersSalesAreRefused) {
    auto gum = server.create_product(Json{{"name", "Gum"}, {"price", 1.0}, {"stock", 10}});
    std::string ann = server.user_token("ann", "cashier");
    std::string bob = server.user_token("bob", "cashier");
    // 1.00 less 10 percent is 0.90, and 16 percent tax on it, 0.144, rounds to 0.14, giving 1.04.
    Json sale = sell(Json::array({Json{{"product_id", gum}, {"quantity", 1}}}),
                     Json::array({Json{{"method", "cash"}, {"amount", 1.04}}}), ann);
    EXPECT_EQ(server.call("GET", pdf_path(sale), ann).status, 200);
    // Another cashier is refused even with a valid token; an unknown sale gives 404 and a call
    // with no token gives 401.
    EXPECT_EQ(server.call("GET", pdf_path(sale), bob).status, 403);
    EXPECT_EQ(server.call("GET", "/sales/9999/receipt.pdf", ann).status, 404);
    EXPECT_EQ(server.call("GET", pdf_path(sale)).status, 401);
}

}  // namespace
}  // namespace kavoru::testing
