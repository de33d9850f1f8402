// Cash-drawer sessions: one open per terminal, movements, and the Z-report's figures.
#include "server_fixture.h"

namespace kavoru::testing {
namespace {

class CashSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        item = server.create_product(Json{{"name", "Item"}, {"price", 10.0}, {"stock", 100}});
        clerk = server.user_token("clara", "cashier");
    }
    Reply call(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt) {
        return server.call(method, path, clerk, body);
    }
    // Opens a drawer on the given terminal, checks for 201 and returns the new session's id.
    std::int64_t open(const std::string& terminal, double float_amount) {
        Reply r = call("POST", "/cash-sessions", Json{{"terminal_name", terminal}, {"opening_float", float_amount}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json["id"].get<std::int64_t>();
    }
    // Sells qty units of the one item with no discount. terminal_name decides which open drawer,
    // if any, the sale joins.
    Json sell(const std::string& terminal, int qty, const Json& payments) {
        Reply r = call("POST", "/sales",
                       Json{{"items", Json::array({Json{{"product_id", item}, {"quantity", qty}}})},
                            {"discount", nullptr},
                            {"payments", payments},
                            {"terminal_name", terminal}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json;
    }
    std::string session_path(std::int64_t id, const std::string& rest) { return "/cash-sessions/" + std::to_string(id) + rest; }

    InProcessServer server;
    std::int64_t item = 0;
    std::string clerk;
};

TEST_F(CashSessionsTest, ZReportCountsCashCardMovementsRefundsAndTheVariance) {
    auto drawer = open("Till A", 100.0);
    Json current = call("GET", "/cash-sessions/current?terminal_name=Till%20A").json;
    EXPECT_EQ(current["id"], drawer);

    // 50.00 is tendered against a 30.00 cash payment, and only the 30.00 counts toward the
    // drawer's cash.
    Json cash_sale = sell("Till A", 3, Json::array({Json{{"method", "cash"}, {"amount", 30.0}, {"cash_tendered", 50.0}}}));
    EXPECT_EQ(cash_sale["cash_session_id"], drawer);
    sell("Till A", 2, Json::array({Json{{"method", "card"}, {"amount", 20.0}}}));
    sell("Till A", 1, Json::array({Json{{"method", "cash"}, {"amount", 5.0}}, Json{{"method", "mobile_money"}, {"amount", 5.0}}}));
    // Till B has no open drawer, so its sale belongs to none and stays out of the report.
    Json elsewhere = sell("Till B", 1, Json::array({Json{{"method", "cash"}, {"amount", 10.0}}}));
    EXPECT_TRUE(elsewhere["cash_session_id"].is_null());

    // A restaurant bill of 10.00 with a 2.00 tip, paid in cash.
    Reply order = call("POST", "/orders", Json{{"order_type", "takeaway"}});
    auto order_id = std::to_string(order.json["id"].get<std::int64_t>());
    call("POST", "/orders/" + order_id + "/items", Json::array({Json{{"product_id", item}, {"quantity", 1}}}));
    ASSERT_EQ(call("POST", "/orders/" + order_id + "/settle",
                   Json{{"payments", Json::array({Json{{"method", "cash"}, {"amount", 12.0}}})},
                        {"tip_amount", 2.0},
                        {"terminal_name", "Till A"}}).status, 200);

    // A negative amount is cash taken out and a positive one is cash put in; here -20 and +10 net
    // to -10.
    for (const auto& [amount, reason] : {std::pair{-20.0, "paid supplier"}, std::pair{10.0, "more change"}}) {
        ASSERT_EQ(call("POST", session_path(drawer, "/movements"), Json{{"amount", amount}, {"reason", reason}}).status, 201);
    }
    // A refund of one unit of the cash sale, paid out in cash at this till; one made at a
    // till without a drawer counts in none.
    std::string manager = server.user_token("max", "manager");
    auto refund_path = "/sales/" + std::to_string(cash_sale["id"].get<std::int64_t>()) + "/refund";
    // The same body refunds one unit of the cash sale's first line twice, once per terminal. Only
    // the Till A refund counts as cash refunded: 10.00.
    Json one_unit{{"items", Json::array({Json{{"sale_item_id", cash_sale["items"][0]["id"]}, {"quantity", 1}}})},
                  {"reason", "Broken"}};
    one_unit["terminal_name"] = "Till A";
    ASSERT_EQ(server.call("POST", refund_path, manager, one_unit).status, 200);
    one_unit["terminal_name"] = "Back Office";
    ASSERT_EQ(server.call("POST", refund_path, manager, one_unit).status, 200);

    Reply live = call("GET", session_path(drawer, "/report"));
    ASSERT_EQ(live.status, 200) << live.body;
    // While the drawer is open the report leaves expected_cash and variance null; they are filled
    // in only once a count is given at close.
    EXPECT_TRUE(live.json["expected_cash"].is_null());
    EXPECT_TRUE(live.json["variance"].is_null());

    // Expected: 100 float + 47 cash taken - 10 net movements - 10 cash refunded = 127.
    Reply z = call("POST", session_path(drawer, "/close"), Json{{"counted_cash", 125.5}, {"notes", nullptr}});
    ASSERT_EQ(z.status, 200) << z.body;
    EXPECT_DOUBLE_EQ(z.json["opening_float"].get<double>(), 100.0);
    // Four sales joined the drawer: the three Till A sales and the settled order. net_sales of 70
    // is 30 + 20 + 10 + 10, with the tip reported on its own, while cash of 47 is 30 + 5 + 12, tip
    // included.
    EXPECT_EQ(z.json["sales_count"], 4);
    EXPECT_DOUBLE_EQ(z.json["net_sales"].get<double>(), 70.0);
    EXPECT_EQ(z.json["payments_by_method"], (Json{{"card", 20.0}, {"cash", 47.0}, {"mobile_money", 5.0}}));
    EXPECT_DOUBLE_EQ(z.json["tips"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(z.json["cash_refunds"].get<double>(), 10.0);
    EXPECT_DOUBLE_EQ(z.json["cash_movements"].get<double>(), -10.0);
    EXPECT_DOUBLE_EQ(z.json["expected_cash"].get<double>(), 127.0);
    EXPECT_DOUBLE_EQ(z.json["counted_cash"].get<double>(), 125.5);
    // The variance is counted minus expected: 125.5 - 127 = -1.5, a shortfall.
    EXPECT_DOUBLE_EQ(z.json["variance"].get<double>(), -1.5);

    // Closed for good: nothing joins it, nothing changes it.
    EXPECT_TRUE(call("GET", "/cash-sessions/current?terminal_name=Till%20A").json.is_null());
    EXPECT_EQ(call("POST", session_path(drawer, "/movements"), Json{{"amount", 5}, {"reason", "late"}}).status, 409);
    EXPECT_EQ(call("POST", session_path(drawer, "/close"), Json{{"counted_cash", 127}}).status, 409);
    EXPECT_TRUE(sell("Till A", 1, Json::array({Json{{"method", "cash"}, {"amount", 10.0}}}))["cash_session_id"].is_null());
    // After closing, the report equals the close reply exactly.
    EXPECT_EQ(call("GET", session_path(drawer, "/report")).json, z.json);
}

TEST_F(CashSessionsTest, OneOpenDrawerPerTerminalAndRefusedInputs) {
    auto drawer = open("Till A", 0.0);
    // A second open at the same terminal is refused with 409, and the detail names the terminal.
    Reply second = call("POST", "/cash-sessions", Json{{"terminal_name", "Till A"}, {"opening_float", 10}});
    EXPECT_EQ(second.status, 409);
    EXPECT_NE(second.detail().find("Till A"), std::string::npos);
    open("Till B", 0.0);  // another terminal is free to open its own

    struct Row {
        const char* name;
        std::string method, path;
        std::optional<Json> body;
        int status;
    };
    // A terminal name of only a space counts as none. A zero movement and an empty reason are
    // refused, and a close without counted_cash fails validation.
    const Row rows[] = {
        {"negative float", "POST", "/cash-sessions", Json{{"terminal_name", "Till C"}, {"opening_float", -1}}, 422},
        {"no terminal name", "POST", "/cash-sessions", Json{{"terminal_name", " "}, {"opening_float", 0}}, 422},
        {"zero movement", "POST", session_path(drawer, "/movements"), Json{{"amount", 0}, {"reason", "x"}}, 422},
        {"movement without reason", "POST", session_path(drawer, "/movements"), Json{{"amount", 5}, {"reason", ""}}, 422},
        {"negative count", "POST", session_path(drawer, "/close"), Json{{"counted_cash", -1}}, 422},
        {"missing count", "POST", session_path(drawer, "/close"), Json{{"notes", nullptr}}, 422},
        {"unknown session", "GET", session_path(999, "/report"), std::nullopt, 404},
        {"current without terminal", "GET", "/cash-sessions/current", std::nullopt, 422},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(call(row.method, row.path, row.body).status, row.status);
    }
    // The Till C open was refused above, so no drawer exists there. The reply is 200 with the
    // literal body null, not a 404.
    Reply current = call("GET", "/cash-sessions/current?terminal_name=Till%20C");
    EXPECT_EQ(current.status, 200);
    EXPECT_EQ(current.body, "null");
    // None of the refused inputs touched the Till A drawer, which is still open.
    EXPECT_EQ(call("GET", "/cash-sessions/current?terminal_name=Till%20A").json["status"], "open");

    // Closed, the terminal may open a new drawer.
    ASSERT_EQ(call("POST", session_path(drawer, "/close"), Json{{"counted_cash", 0}}).status, 200);
    // After the close, the terminal opens a new drawer with a new id.
    EXPECT_NE(open("Till A", 50.0), drawer);
}

}  // namespace
}  // namespace kavoru::testing
