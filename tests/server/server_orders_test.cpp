// Restaurant orders: lines at the current price, the open-only rule, and settlement into a sale.
#include "server_fixture.h"

namespace kavoru::testing {
namespace {

class OrdersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 16 percent tax; every total in these tests is derived from it.
        ASSERT_EQ(server.call("PATCH", "/settings", server.admin_token(), Json{{"tax_rate_percent", 16}}).status, 200);
        burger = server.create_product(Json{{"name", "Burger"}, {"price", 10.0}, {"stock", 20}});
        // Only one soda is in stock, so a single other sale sells it out.
        soda = server.create_product(Json{{"name", "Soda"}, {"price", 2.5}, {"stock", 1}});
        // Orders are driven with a cashier's token; the admin is used only for setup and stock
        // reads.
        waiter = server.user_token("wally", "cashier");
    }
    Reply call(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt) {
        return server.call(method, path, waiter, body);
    }
    std::string path(std::int64_t id, const std::string& rest = "") { return "/orders/" + std::to_string(id) + rest; }
    // customer_name and notes are sent explicitly as null.
    std::int64_t new_order(const std::string& table = "5") {
        Reply r = call("POST", "/orders",
                       Json{{"order_type", "dine_in"}, {"table_name", table}, {"customer_name", nullptr}, {"notes", nullptr}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json["id"].get<std::int64_t>();
    }
    // Lines always go as a list, here of one line; notes default to JSON null.
    Reply add(std::int64_t order, std::int64_t product, int qty, const Json& notes = nullptr) {
        return call("POST", path(order, "/items"),
                    Json::array({Json{{"product_id", product}, {"quantity", qty}, {"notes", notes}}}));
    }
    std::int64_t stock_of(std::int64_t id) {
        return server.call("GET", "/products/" + std::to_string(id), server.admin_token()).json["stock"].get<std::int64_t>();
    }

    InProcessServer server;
    std::int64_t burger = 0, soda = 0;
    std::string waiter;
};

TEST_F(OrdersTest, LinesAreAddedAtTheCurrentPriceAndRemovedOneByOne) {
    auto id = new_order("7");
    // The first line is two burgers at 10.00 with a note.
    ASSERT_EQ(add(id, burger, 2, "no onions").status, 200);
    ASSERT_EQ(server.call("PATCH", "/products/" + std::to_string(burger), server.admin_token(), Json{{"price", 12.0}}).status, 200);
    // After the price rises to 12.00 the new line takes 12.00 while the first keeps 10.00:
    // items_total is 2 × 10 + 1 × 12 = 32, before tax.
    Reply r = add(id, burger, 1);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.json["items"].size(), 2u);
    EXPECT_DOUBLE_EQ(r.json["items"][0]["price"].get<double>(), 10.0);
    EXPECT_DOUBLE_EQ(r.json["items"][1]["price"].get<double>(), 12.0);
    EXPECT_EQ(r.json["items"][0]["notes"], "no onions");
    EXPECT_EQ(r.json["items"][0]["product_name"], "Burger");
    EXPECT_DOUBLE_EQ(r.json["items_total"].get<double>(), 32.0);
    EXPECT_EQ(r.json["table_name"], "7");
    EXPECT_TRUE(r.json["sale_id"].is_null());

    auto first_line = r.json["items"][0]["id"].get<std::int64_t>();
    // Removing the 2 × 10.00 line leaves 12.00.
    Reply removed = call("DELETE", path(id, "/items/" + std::to_string(first_line)));
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_DOUBLE_EQ(removed.json["items_total"].get<double>(), 12.0);

    auto other = new_order("8");
    // A line id is accepted only on its own order: the first order's remaining line, addressed
    // through the second order, gives 404.
    EXPECT_EQ(call("DELETE", path(other, "/items/" + std::to_string(removed.json["items"][0]["id"].get<std::int64_t>()))).status, 404);

    // Both orders are open; the earlier one is listed first and shows only its remaining line.
    Json open = call("GET", "/orders?status=open").json;
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0]["id"], id);
    EXPECT_EQ(open[0]["items"].size(), 1u);
    EXPECT_DOUBLE_EQ(open[0]["items_total"].get<double>(), 12.0);
}

TEST_F(OrdersTest, SettlingWithATipCreatesASaleWithoutTheTipInItsTotal) {
    auto id = new_order();
    add(id, burger, 2);
    // Two burgers at 10.00 and one soda at 2.50 make 22.50 before tax.
    ASSERT_EQ(add(id, soda, 1).status, 200);
    // 22.50 with 16 percent is 26.10; with a 3.00 tip 29.10 is due.
    Reply settled = call("POST", path(id, "/settle"),
                         Json{{"payments", Json::array({Json{{"method", "cash"}, {"amount", 29.1}, {"cash_tendered", 40.0}}})},
                              {"tip_amount", 3.0},
                              {"terminal_name", "Bar"}});
    ASSERT_EQ(settled.status, 200) << settled.body;
    EXPECT_EQ(settled.json["status"], "settled");
    ASSERT_TRUE(settled.json["sale_id"].is_number_integer());

    Reply sale = server.call("GET", "/sales/" + std::to_string(settled.json["sale_id"].get<std::int64_t>()), waiter);
    ASSERT_EQ(sale.status, 200) << sale.body;
    EXPECT_DOUBLE_EQ(sale.json["subtotal"].get<double>(), 22.5);
    EXPECT_DOUBLE_EQ(sale.json["tax_amount"].get<double>(), 3.6);
    EXPECT_DOUBLE_EQ(sale.json["total"].get<double>(), 26.1);
    EXPECT_DOUBLE_EQ(sale.json["tip_amount"].get<double>(), 3.0);
    // Change is 40.00 tendered less 29.10 paid, 10.90, so the tip counts as paid while staying out
    // of total.
    EXPECT_DOUBLE_EQ(sale.json["payments"][0]["change_due"].get<double>(), 10.9);
    EXPECT_EQ(sale.json["order_id"], id);
    EXPECT_EQ(sale.json["terminal_name"], "Bar");
    EXPECT_EQ(sale.json["items"].size(), 2u);
    // Settling takes stock: 20 − 2 burgers leaves 18, and the single soda is gone.
    EXPECT_EQ(stock_of(burger), 18);
    EXPECT_EQ(stock_of(soda), 0);
    EXPECT_EQ(call("GET", "/orders?status=open").json.size(), 0u);
    EXPECT_EQ(call("GET", "/orders?status=settled").json.size(), 1u);
}

TEST_F(OrdersTest, OnlyOpenOrdersChange) {
    auto settled = new_order();
    add(settled, burger, 1);
    // One burger with tax is 11.60, paid by card with no cash_tendered.
    ASSERT_EQ(call("POST", path(settled, "/settle"),
                   Json{{"payments", Json::array({Json{{"method", "card"}, {"amount", 11.6}}})}}).status, 200);
    auto cancelled = new_order();
    add(cancelled, burger, 1);
    Reply c = call("POST", path(cancelled, "/cancel"));
    ASSERT_EQ(c.status, 200) << c.body;
    EXPECT_EQ(c.json["status"], "cancelled");
    EXPECT_EQ(call("GET", "/orders?status=cancelled").json.size(), 1u);

    // Both orders keep their lines, since items[0] is read below; every change to either must give
    // 409.
    for (std::int64_t id : {settled, cancelled}) {
        SCOPED_TRACE(id);
        Json order = call("GET", path(id)).json;
        EXPECT_EQ(add(id, burger, 1).status, 409);
        EXPECT_EQ(call("DELETE", path(id, "/items/" + std::to_string(order["items"][0]["id"].get<std::int64_t>()))).status, 409);
        EXPECT_EQ(call("POST", path(id, "/cancel")).status, 409);
        EXPECT_EQ(call("POST", path(id, "/settle"),
                       Json{{"payments", Json::array({Json{{"method", "card"}, {"amount", 11.6}}})}}).status, 409);
    }
    // 20 − 1 from the settled order; cancelling took none.
    EXPECT_EQ(stock_of(burger), 19);  // only the settled order took stock
}

TEST_F(OrdersTest, RefusedRequestsLeaveTheOrderOpen) {
    auto id = new_order();
    add(id, burger, 1);  // 11.60 with tax
    add(id, soda, 1);    // 2.90 with tax, one in stock
    // 11.60 + 2.90 = 14.50, exactly what is due without a tip.
    const Json pay_all = Json::array({Json{{"method", "cash"}, {"amount", 14.5}}});
    struct Row {
        const char* name;
        std::string method, target;
        Json body;
        int status;
    };
    const Row rows[] = {
        {"payments without the tip", "POST", path(id, "/settle"), Json{{"payments", pay_all}, {"tip_amount", 2.0}}, 422},
        {"negative tip", "POST", path(id, "/settle"), Json{{"payments", pay_all}, {"tip_amount", -1.0}}, 422},
        {"a cent short", "POST", path(id, "/settle"),
         Json{{"payments", Json::array({Json{{"method", "cash"}, {"amount", 14.49}}})}}, 422},
        {"unknown order", "POST", path(999, "/settle"), Json{{"payments", pay_all}}, 404},
        {"unknown product", "POST", path(id, "/items"), Json::array({Json{{"product_id", 999}, {"quantity", 1}}}), 422},
        {"zero quantity", "POST", path(id, "/items"), Json::array({Json{{"product_id", burger}, {"quantity", 0}}}), 422},
        {"lines not in a list", "POST", path(id, "/items"), Json{{"product_id", burger}, {"quantity", 1}}, 422},
        {"unknown order type", "POST", "/orders", Json{{"order_type", "drive_thru"}}, 422},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(call(row.method, row.target, row.body).status, row.status);
    }
    // An unknown status filter is refused rather than giving an empty list.
    EXPECT_EQ(call("GET", "/orders?status=closed").status, 422);

    // The soda sells out elsewhere: settling refuses with the product named.
    ASSERT_EQ(server.call("POST", "/sales", waiter,
                          Json{{"items", Json::array({Json{{"product_id", soda}, {"quantity", 1}}})},
                               {"discount", nullptr},
                               {"payments", Json::array({Json{{"method", "cash"}, {"amount", 2.9}}})}}).status, 201);
    Reply short_stock = call("POST", path(id, "/settle"), Json{{"payments", pay_all}});
    // The 409 detail must name the product that ran short.
    EXPECT_EQ(short_stock.status, 409);
    EXPECT_NE(short_stock.detail().find("Soda"), std::string::npos);

    Json order = call("GET", path(id)).json;
    EXPECT_EQ(order["status"], "open");
    EXPECT_EQ(order["items"].size(), 2u);
    // Burger stock is untouched, so the refused settlement took nothing, not even for the line
    // that had stock.
    EXPECT_EQ(stock_of(burger), 20);
}

}  // namespace
}  // namespace kavoru::testing
