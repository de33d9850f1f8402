// Checkout arithmetic, tenders, stock, the sales list and refunds.
#include <atomic>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace kavoru::testing {
namespace {

// A server with a tax rate and products to sell; `sell` posts a checkout.
class SalesTest : public ::testing::Test {
protected:
    // Sets the store's tax rate; an ASSERT failure here returns only from this helper, so the
    // calling test goes on.
    void set_tax(double rate) {
        Reply r = server.call("PATCH", "/settings", server.admin_token(), Json{{"tax_rate_percent", rate}});
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // Creates a product, with 100 units unless told otherwise, and returns its id.
    std::int64_t product(const std::string& name, double price, int stock = 100) {
        return server.create_product(Json{{"name", name}, {"price", price}, {"stock", stock}});
    }
    // An empty token means the admin; every checkout names Till 1 as its terminal, which later
    // tests read back.
    Reply sell(const Json& items, const Json& discount, const Json& payments, const std::string& token = "") {
        return server.call("POST", "/sales", token.empty() ? server.admin_token() : token,
                           Json{{"items", items}, {"discount", discount}, {"payments", payments}, {"terminal_name", "Till 1"}});
    }
    // One cash tender with no cash_tendered field, so no change is worked out.
    static Json cash(double amount) { return Json::array({Json{{"method", "cash"}, {"amount", amount}}}); }
    std::int64_t stock_of(std::int64_t id) {
        return server.call("GET", "/products/" + std::to_string(id), server.admin_token()).json["stock"].get<std::int64_t>();
    }

    // Tokens outlive the days the clock is moved forward.
    InProcessServer server{[](::kavoru::server::ServerConfig& c) { c.token_hours = 24 * 30; }};
};

// Each row sets the tax, makes a new product and sells it once, checking every figure the server
// returns.
TEST_F(SalesTest, TotalsAgreeWithTheTillsPreviewToTheCent) {
    struct Row {
        const char* name;
        double tax;
        double price;
        int qty;
        Json discount;
        double subtotal, discount_amount, tax_amount, total;
    };
    // First row: 2 x 100.00 = 200.00, 10 percent off is 20.00, 16 percent tax on 180.00 is 28.80,
    // total 208.80. A discount larger than the subtotal, by percent or fixed amount, is cut to the
    // subtotal, leaving nothing to tax. In the half-cent tax row the tax 0.125 rounds to 0.12
    // while 1.375 rounds to the even 1.38, so the total is not the sum of the rounded parts.
    const Row rows[] = {
        {"percent 10 of 200.00 at 16", 16, 100.0, 2, Json{{"type", "percent"}, {"value", 10}}, 200.0, 20.0, 28.8, 208.8},
        {"fixed 5 of 50.00 at 16", 16, 50.0, 1, Json{{"type", "fixed"}, {"value", 5}}, 50.0, 5.0, 7.2, 52.2},
        {"percent 150 takes the whole subtotal", 16, 30.0, 1, Json{{"type", "percent"}, {"value", 150}}, 30.0, 30.0, 0.0, 0.0},
        {"fixed 80 on 30.00 takes 30.00", 16, 30.0, 1, Json{{"type", "fixed"}, {"value", 80}}, 30.0, 30.0, 0.0, 0.0},
        {"no discount", 16, 12.5, 3, nullptr, 37.5, 0.0, 6.0, 43.5},
        {"discount type with value 0", 16, 10.0, 1, Json{{"type", "percent"}, {"value", 0}}, 10.0, 0.0, 1.6, 11.6},
        // 0.125 exactly: the tie goes to the even cent.
        {"exact half cent goes to even", 0, 0.25, 1, Json{{"type", "percent"}, {"value", 50}}, 0.25, 0.12, 0.0, 0.12},
        // 3.00 - 0.325 is stored a little below 2.675.
        {"binary value just below the half", 0, 3.0, 1, Json{{"type", "fixed"}, {"value", 0.325}}, 3.0, 0.33, 0.0, 2.67},
        {"tax landing on a half cent", 10, 1.25, 1, nullptr, 1.25, 0.0, 0.12, 1.38},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_tax(row.tax);
        auto id = product(row.name, row.price);
        // A sale that comes to zero is sent with no payments, since payments must add up to the
        // total exactly.
        Json payments = row.total > 0 ? cash(row.total) : Json::array();
        Reply r = sell(Json::array({Json{{"product_id", id}, {"quantity", row.qty}}}), row.discount, payments);
        ASSERT_EQ(r.status, 201) << r.body;
        EXPECT_DOUBLE_EQ(r.json["subtotal"].get<double>(), row.subtotal);
        EXPECT_DOUBLE_EQ(r.json["discount_amount"].get<double>(), row.discount_amount);
        EXPECT_DOUBLE_EQ(r.json["tax_amount"].get<double>(), row.tax_amount);
        EXPECT_DOUBLE_EQ(r.json["total"].get<double>(), row.total);
        EXPECT_EQ(r.json["status"], "completed");
        // discount_type is null only when no discount object was sent; a percent discount of 0
        // still records its type.
        if (row.discount.is_null()) {
            EXPECT_TRUE(r.json["discount_type"].is_null());
        } else {
            EXPECT_EQ(r.json["discount_type"], row.discount["type"]);
        }
    }
}

TEST_F(SalesTest, RefusedCheckoutsChangeNothing) {
    set_tax(16);
    auto soda = product("Soda", 10.0, 3);
    const Json one_soda = Json::array({Json{{"product_id", soda}, {"quantity", 1}}});
    struct Row {
        const char* name;
        Json items, discount, payments;
        int status;
        const char* detail_part;
    };
    // Soda at 10.00 with 16 percent tax comes to 11.60, and the short and over rows miss it by one
    // cent each way. The last row asks for 2 + 2 = 4 of a product with 3 in stock, so lines of one
    // product are summed before the stock check.
    const Row rows[] = {
        {"negative discount", one_soda, Json{{"type", "fixed"}, {"value", -5}}, cash(17.4), 422, "negative"},
        {"unknown discount type", one_soda, Json{{"type", "bogo"}, {"value", 1}}, cash(11.6), 422, "discount type"},
        {"no items", Json::array(), nullptr, cash(11.6), 422, "at least one item"},
        {"zero quantity", Json::array({Json{{"product_id", soda}, {"quantity", 0}}}), nullptr, Json::array(), 422, "greater than zero"},
        {"unknown product", Json::array({Json{{"product_id", 9999}, {"quantity", 1}}}), nullptr, cash(11.6), 422, "9999"},
        {"a cent short", one_soda, nullptr, cash(11.59), 422, "exactly"},
        {"a cent over", one_soda, nullptr, cash(11.61), 422, "exactly"},
        {"cash tendered below its amount", one_soda, nullptr,
         Json::array({Json{{"method", "cash"}, {"amount", 11.6}, {"cash_tendered", 10}}}), 422, "tendered"},
        {"unknown tender", one_soda, nullptr, Json::array({Json{{"method", "cheque"}, {"amount", 11.6}}}), 422, "method"},
        {"not enough stock", Json::array({Json{{"product_id", soda}, {"quantity", 4}}}), nullptr, cash(46.4), 409, "Soda"},
        {"stock short over two lines", Json::array({Json{{"product_id", soda}, {"quantity", 2}}, Json{{"product_id", soda}, {"quantity", 2}}}),
         nullptr, cash(46.4), 409, "Soda"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reply r = sell(row.items, row.discount, row.payments);
        EXPECT_EQ(r.status, row.status) << r.body;
        // The detail must contain the given fragment, which names the field, tender or product at
        // fault.
        EXPECT_NE(r.detail().find(row.detail_part), std::string::npos) << r.detail();
    }
    // Every refusal left all 3 sodas in stock and no sale behind.
    EXPECT_EQ(stock_of(soda), 3);
    EXPECT_EQ(server.call("GET", "/sales", server.admin_token()).json.size(), 0u);
}

TEST_F(SalesTest, SplitTenderRecordsChangeAndTheSaleKeepsItsTerminalAndCashier) {
    auto item = product("Lunch", 25.0, 10);
    std::string cashier = server.user_token("carol", "cashier");
    // Cash covers 10.00 of the 25.00 with 20.00 handed over and card the other 15.00; no tax is
    // set in this test, so the payments add up to the price alone.
    Reply r = sell(Json::array({Json{{"product_id", item}, {"quantity", 1}}}), nullptr,
                   Json::array({Json{{"method", "cash"}, {"amount", 10.0}, {"cash_tendered", 20.0}},
                                Json{{"method", "card"}, {"amount", 15.0}}}),
                   cashier);
    ASSERT_EQ(r.status, 201) << r.body;
    // More than one tender gives payment_method "split"; a lone tender gives its own method, as
    // the second sale shows.
    EXPECT_EQ(r.json["payment_method"], "split");
    ASSERT_EQ(r.json["payments"].size(), 2u);
    // Change is worked out per cash tender, 20.00 - 10.00 = 10.00, and a card tender has null
    // cash_tendered.
    EXPECT_DOUBLE_EQ(r.json["payments"][0]["change_due"].get<double>(), 10.0);
    EXPECT_DOUBLE_EQ(r.json["payments"][0]["cash_tendered"].get<double>(), 20.0);
    EXPECT_TRUE(r.json["payments"][1]["cash_tendered"].is_null());
    EXPECT_EQ(r.json["terminal_name"], "Till 1");
    // The cashier recorded is the token's user, not the admin.
    EXPECT_EQ(r.json["cashier_name"], "carol");
    EXPECT_EQ(r.json["items"][0]["product_name"], "Lunch");
    EXPECT_EQ(r.json["items"][0]["refunded_quantity"], 0);
    EXPECT_EQ(stock_of(item), 9);

    Reply single = sell(Json::array({Json{{"product_id", item}, {"quantity", 1}}}), nullptr,
                        Json::array({Json{{"method", "cash"}, {"amount", 25.0}, {"cash_tendered", 30.0}}}));
    ASSERT_EQ(single.status, 201) << single.body;
    EXPECT_EQ(single.json["payment_method"], "cash");
    // 30.00 tendered for the 25.00 sale leaves 5.00 change.
    EXPECT_DOUBLE_EQ(single.json["payments"][0]["change_due"].get<double>(), 5.0);
}

// Eight tills race over real HTTP for 5 loaves: exactly 5 must succeed, the other 3 get 409, and
// the stock ends at 0, never below.
TEST_F(SalesTest, ConcurrentCheckoutsForTheLastUnitsNeverOversell) {
    auto last = product("Last Loaves", 2.0, 5);
    std::atomic<bool> go{false};
    std::atomic<int> sold{0}, refused{0}, other{0};
    std::vector<std::thread> tills;
    const std::string token = server.admin_token();
    // The port of the running server, so each thread sends its own request instead of going
    // through the fixture's call.
    const int port = server.app().port();
    for (int i = 0; i < 8; ++i) {
        // Each till builds its client and body first, then spins until go is set, so the posts
        // start as close together as possible.
        tills.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(10, 0);
            Json body{{"items", Json::array({Json{{"product_id", last}, {"quantity", 1}}})},
                      {"discount", nullptr},
                      {"payments", cash(2.0)},
                      {"terminal_name", "Till " + std::to_string(i)}};
            while (!go.load()) std::this_thread::yield();
            auto res = client.Post("/sales", httplib::Headers{{"Authorization", "Bearer " + token}}, body.dump(),
                                   "application/json");
            // Any status other than 201 or 409, or no reply at all, counts as other, which must
            // stay at zero.
            if (res && res->status == 201) ++sold;
            else if (res && res->status == 409) ++refused;
            else ++other;
        });
    }
    // Set only after all eight threads exist.
    go = true;
    for (auto& t : tills) t.join();
    EXPECT_EQ(sold.load(), 5);
    EXPECT_EQ(refused.load(), 3);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(stock_of(last), 0);
}

// A cashier's list and single-sale lookups are limited to their own sales, while a manager sees
// all three.
TEST_F(SalesTest, CashiersSeeOnlyTheirOwnSales) {
    auto item = product("Gum", 1.0);
    std::string ann = server.user_token("ann", "cashier");
    std::string bob = server.user_token("bob", "cashier");
    std::string boss = server.user_token("meg", "manager");
    const Json line = Json::array({Json{{"product_id", item}, {"quantity", 1}}});
    auto ann_sale = sell(line, nullptr, cash(1.0), ann).json["id"].get<std::int64_t>();
    sell(line, nullptr, cash(1.0), bob);
    sell(line, nullptr, cash(1.0), bob);

    Json ann_list = server.call("GET", "/sales", ann).json;
    ASSERT_EQ(ann_list.size(), 1u);
    EXPECT_EQ(ann_list[0]["id"], ann_sale);
    EXPECT_EQ(server.call("GET", "/sales", bob).json.size(), 2u);
    EXPECT_EQ(server.call("GET", "/sales", boss).json.size(), 3u);
    // Asking for another cashier's sale by id is refused with 403 rather than reported as missing.
    EXPECT_EQ(server.call("GET", "/sales/" + std::to_string(ann_sale), bob).status, 403);
    EXPECT_EQ(server.call("GET", "/sales/" + std::to_string(ann_sale), ann).status, 200);
}

TEST_F(SalesTest, DateFiltersAreInclusiveLocalDatesAndMalformedOnesAreRefused) {
    auto item = product("Tea", 3.0);
    const Json line = Json::array({Json{{"product_id", item}, {"quantity", 1}}});
    std::string first_day = sell(line, nullptr, cash(3.0)).json["created_at"].get<std::string>().substr(0, 10);
    // Two days ahead makes the second sale's local date differ from the first, which the ASSERT
    // below confirms.
    server.app().clock().advance(2 * 24 * 3600);
    std::string later_day = sell(line, nullptr, cash(3.0)).json["created_at"].get<std::string>().substr(0, 10);
    ASSERT_NE(first_day, later_day);

    // Returns the number of sales listed for a query, expecting 200.
    auto count = [&](const std::string& query) {
        Reply r = server.call("GET", "/sales" + query, server.admin_token());
        EXPECT_EQ(r.status, 200) << query << " " << r.body;
        return r.json.size();
    };
    EXPECT_EQ(count("?date_from=" + first_day + "&date_to=" + first_day), 1u);
    EXPECT_EQ(count("?date_from=" + later_day + "&date_to=" + later_day), 1u);
    EXPECT_EQ(count("?date_from=" + first_day + "&date_to=" + later_day), 2u);
    // date_to alone includes its own day; an empty query lists both sales.
    EXPECT_EQ(count("?date_to=" + first_day), 1u);
    EXPECT_EQ(count(""), 2u);

    // A month of 13, February 29 in a year without it, a word, a month without its leading zero,
    // and a date with an hour appended are each refused, with a detail naming date_from.
    for (const char* bad : {"2024-13-01", "2023-02-29", "yesterday", "2024-1-05", "2024-01-05T00"}) {
        Reply r = server.call("GET", std::string("/sales?date_from=") + bad, server.admin_token());
        EXPECT_EQ(r.status, 422) << bad;
        EXPECT_NE(r.detail().find("date_from"), std::string::npos) << bad;
    }
}

// Two lines of 50.00, 10.00 off and 16 percent tax: 100.00 - 10.00 + 14.40 = 104.40.
class RefundTest : public SalesTest {
protected:
    // Card 60.00 plus cash 44.40 pays the 104.40 total, giving the refunds below two tenders to
    // return money to.
    void SetUp() override {
        set_tax(16);
        shirt = product("Shirt", 50.0, 10);
        hat = product("Hat", 50.0, 10);
        Reply r = sell(Json::array({Json{{"product_id", shirt}, {"quantity", 1}}, Json{{"product_id", hat}, {"quantity", 1}}}),
                       Json{{"type", "fixed"}, {"value", 10}},
                       Json::array({Json{{"method", "card"}, {"amount", 60.0}}, Json{{"method", "cash"}, {"amount", 44.4}}}));
        ASSERT_EQ(r.status, 201) << r.body;
        ASSERT_DOUBLE_EQ(r.json["total"].get<double>(), 104.4);
        sale = r.json;
    }
    // Posts a refund against the fixture's sale; an empty token means the admin.
    Reply refund(const Json& lines, const std::string& reason = "Returned", const std::string& token = "") {
        return server.call("POST", "/sales/" + std::to_string(sale["id"].get<std::int64_t>()) + "/refund",
                           token.empty() ? server.admin_token() : token,
                           Json{{"items", lines}, {"reason", reason}, {"terminal_name", "Till 1"}});
    }
    // A refund line for the sale item at index (0 is the shirt, 1 the hat) returning qty units.
    Json line(int index, int qty) { return Json{{"sale_item_id", sale["items"][index]["id"]}, {"quantity", qty}}; }

    std::int64_t shirt = 0, hat = 0;
    Json sale;
};

TEST_F(RefundTest, RefundSharesDiscountAndTaxLikeTheTillsEstimateAndTheLastReturnsWhatIsLeft) {
    Reply first = refund(Json::array({line(0, 1)}), "Wrong size");
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(first.json["refunds"].size(), 1u);
    // The shirt is half the 100.00 subtotal, so it bears 5.00 of the discount, and 16 percent tax
    // on 45.00 is 7.20, giving 52.20.
    EXPECT_DOUBLE_EQ(first.json["refunds"][0]["amount"].get<double>(), 52.2);
    EXPECT_EQ(first.json["refunds"][0]["reason"], "Wrong size");
    EXPECT_EQ(first.json["status"], "partially_refunded");
    EXPECT_EQ(first.json["items"][0]["refunded_quantity"], 1);
    // The refunded unit goes back: 10 stocked, 9 after the sale, 10 again.
    EXPECT_EQ(stock_of(shirt), 10);
    // Cash goes back first, up to the 44.40 taken in cash; the rest to the card.
    Json payouts = first.json["refunds"][0]["payouts"];
    ASSERT_EQ(payouts.size(), 2u);
    EXPECT_EQ(payouts[0]["method"], "cash");
    EXPECT_DOUBLE_EQ(payouts[0]["amount"].get<double>(), 44.4);
    EXPECT_EQ(payouts[1]["method"], "card");
    // 52.20 - 44.40 = 7.80 left for the card.
    EXPECT_DOUBLE_EQ(payouts[1]["amount"].get<double>(), 7.8);

    Reply second = refund(Json::array({line(1, 1)}));
    ASSERT_EQ(second.status, 200) << second.body;
    // The reply lists every refund so far, so the second is at index 1; it also comes to 52.20 and
    // leaves the sale fully refunded.
    EXPECT_DOUBLE_EQ(second.json["refunds"][1]["amount"].get<double>(), 52.2);
    EXPECT_EQ(second.json["status"], "refunded");
    // All the cash was paid back by the first refund, so this one goes to the card.
    EXPECT_EQ(second.json["refunds"][1]["payouts"][0]["method"], "card");

    Json audit = server.audit("sale.refund");
    ASSERT_EQ(audit.size(), 2u);
    // The expectation puts the first refund, with its reason "Wrong size", at index 1 of the audit
    // entries.
    EXPECT_NE(audit[1]["detail"].get<std::string>().find("52.20"), std::string::npos);
    EXPECT_NE(audit[1]["detail"].get<std::string>().find("Wrong size"), std::string::npos);
}

TEST_F(SalesTest, RefundsInSeveralStepsSumToTheTotalExactly) {
    set_tax(16);
    // 3 x 0.10 with tax is 0.348, charged 0.35; a unit's share rounds to 0.12.
    auto sweet = product("Sweet", 0.10, 10);
    Reply r = sell(Json::array({Json{{"product_id", sweet}, {"quantity", 3}}}), nullptr, cash(0.35));
    ASSERT_EQ(r.status, 201) << r.body;
    const std::string path = "/sales/" + std::to_string(r.json["id"].get<std::int64_t>()) + "/refund";
    const Json one{{"items", Json::array({Json{{"sale_item_id", r.json["items"][0]["id"]}, {"quantity", 1}}})},
                   {"reason", "Melted"}};
    std::vector<double> amounts;
    Reply last;
    // Three refunds of one unit each: the first two get the rounded share, 0.35 / 3 = 0.1167 to
    // 0.12, and the last gets what is left, 0.35 - 0.24 = 0.11, so the refunds sum to the total.
    for (int i = 0; i < 3; ++i) {
        last = server.call("POST", path, server.admin_token(), one);
        ASSERT_EQ(last.status, 200) << last.body;
        // Each reply lists all refunds so far, so index i is the one just made.
        amounts.push_back(last.json["refunds"][i]["amount"].get<double>());
    }
    EXPECT_DOUBLE_EQ(amounts[0], 0.12);
    EXPECT_DOUBLE_EQ(amounts[1], 0.12);
    EXPECT_DOUBLE_EQ(amounts[2], 0.11);
    EXPECT_EQ(last.json["status"], "refunded");
    // With every unit back, a fourth refund is refused with 409.
    EXPECT_EQ(server.call("POST", path, server.admin_token(), one).status, 409);
}

TEST_F(RefundTest, RefusedRefundsChangeNothing) {
    std::string cashier = server.user_token("cal", "cashier");
    struct Row {
        const char* name;
        Json lines;
        std::string reason;
        std::string token;
        int status;
    };
    // One shirt was sold, so asking for 2 is refused with 409, and so are two lines of 1 for the
    // same item, which add up to 2. A sale item from no sale, no lines, a zero quantity and a
    // blank reason give 422, and a cashier gets 403.
    const Row rows[] = {
        {"more than was sold", Json::array({line(0, 2)}), "Returned", "", 409},
        {"a line of another sale", Json::array({Json{{"sale_item_id", 9999}, {"quantity", 1}}}), "Returned", "", 422},
        {"no lines", Json::array(), "Returned", "", 422},
        {"zero quantity", Json::array({line(0, 0)}), "Returned", "", 422},
        {"reason of blanks", Json::array({line(0, 1)}), "   ", "", 422},
        {"by a cashier", Json::array({line(0, 1)}), "Returned", cashier, 403},
        {"the same line twice, over what is left", Json::array({line(0, 1), line(0, 1)}), "Returned", "", 409},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reply r = refund(row.lines, row.reason, row.token);
        EXPECT_EQ(r.status, row.status) << r.body;
    }
    // An unknown sale id gives 404 even though the body holds a line that belongs to another sale.
    Reply unknown = server.call("POST", "/sales/9999/refund", server.admin_token(),
                                Json{{"items", Json::array({line(0, 1)})}, {"reason", "x"}});
    EXPECT_EQ(unknown.status, 404);
    // After every refusal the sale is untouched: still completed, no refunds, the shirt still at 9
    // and no refund audit entries.
    Reply now = server.call("GET", "/sales/" + std::to_string(sale["id"].get<std::int64_t>()), server.admin_token());
    EXPECT_EQ(now.json["status"], "completed");
    EXPECT_EQ(now.json["refunds"].size(), 0u);
    EXPECT_EQ(stock_of(shirt), 9);
    EXPECT_EQ(server.audit("sale.refund").size(), 0u);
}

// Deleting a product that has been sold hides it instead: the delete reports hidden, a lookup by
// id gives 404, and the old sale still shows the product's name.
TEST_F(RefundTest, AProductThatWasSoldIsHiddenNotErasedAndTheSaleKeepsItsLine) {
    Reply del = server.call("DELETE", "/products/" + std::to_string(hat), server.admin_token());
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(del.json["hidden"], true);
    EXPECT_EQ(server.call("GET", "/products/" + std::to_string(hat), server.admin_token()).status, 404);
    Reply kept = server.call("GET", "/sales/" + std::to_string(sale["id"].get<std::int64_t>()), server.admin_token());
    EXPECT_EQ(kept.json["items"][1]["product_name"], "Hat");
    // A refund of the hidden product still puts the unit back.
    EXPECT_EQ(refund(Json::array({line(1, 1)})).status, 200);
}

}  // namespace
}  // namespace kavoru::testing
