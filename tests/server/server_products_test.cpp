// The catalogue: search, low stock, categories, changes with their audit, delete with history.
#include <SQLiteCpp/SQLiteCpp.h>

#include "server_fixture.h"

namespace kavoru::testing {
namespace {

std::vector<std::string> names(const Json& products) {
    std::vector<std::string> out;
    // Names in the order the server listed them, so comparisons check sorting too.
    for (const auto& p : products) out.push_back(p["name"].get<std::string>());
    return out;
}

class ServerProducts : public ::testing::Test {
protected:
    void SetUp() override {
        token = server.admin_token();
        // Four products chosen so "tea" reaches each through a different member: Green Tea by
        // name, Chamomile by category Teas, Bread by sku TEA-LIKE, Soap 50% by barcode 12ABtea.
        tea = server.create_product({{"name", "Green Tea"}, {"price", 3.5}, {"stock", 12}, {"barcode", "5000111"},
                                     {"sku", "GT-01"}, {"category", "Drinks"}, {"cost_price", 2.0}});
        server.create_product({{"name", "Chamomile"}, {"price", 4}, {"stock", 5}, {"barcode", "777"},
                               {"sku", "X-9"}, {"category", "Teas"}, {"cost_price", nullptr}});
        // Stock 0 for Bread and 5 for Chamomile put both in the low-stock list; Soap at 6 and
        // Green Tea at 12 stay out of it.
        server.create_product({{"name", "Bread"}, {"price", 1.25}, {"stock", 0}, {"barcode", nullptr},
                               {"sku", "TEA-LIKE"}, {"category", "Bakery"}, {"cost_price", nullptr}});
        server.create_product({{"name", "Soap 50%"}, {"price", 2}, {"stock", 6}, {"barcode", "12ABtea"},
                               {"sku", nullptr}, {"category", nullptr}, {"cost_price", nullptr}});
    }
    // query includes its leading "?" or is empty.
    Json list(const std::string& query) { return server.call("GET", "/products" + query, token).json; }

    InProcessServer server;
    std::string token;
    std::int64_t tea = 0;
};

TEST_F(ServerProducts, SearchIsACaseInsensitiveSubstringOfNameCategoryBarcodeOrSku) {
    struct Case { const char* name; std::string query; std::vector<std::string> expected; };
    // Results are sorted by name; low_stock is accepted as True, true or False.
    const std::vector<Case> cases = {
        {"everything, by name", "?low_stock=False", {"Bread", "Chamomile", "Green Tea", "Soap 50%"}},
        {"tea in name, category, barcode, sku", "?low_stock=False&search=TeA",
         {"Bread", "Chamomile", "Green Tea", "Soap 50%"}},
        {"exact barcode", "?low_stock=False&search=5000111", {"Green Tea"}},
        {"part of a barcode", "?search=0011", {"Green Tea"}},
        {"sku", "?search=x-9", {"Chamomile"}},
        {"percent sign is literal", "?search=50%25", {"Soap 50%"}},
        {"underscore is literal", "?search=_", {}},
        {"blank search is no search", "?search=%20%20", {"Bread", "Chamomile", "Green Tea", "Soap 50%"}},
        {"low stock at or below the threshold", "?low_stock=True", {"Bread", "Chamomile"}},
        {"low stock and search", "?low_stock=true&search=bakery", {"Bread"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(list(c.query)), c.expected) << c.name;
    }
    // A value that is no boolean spelling is refused with 422.
    EXPECT_EQ(server.call("GET", "/products?low_stock=maybe", token).status, 422);
}

TEST_F(ServerProducts, RecordsCarryTheMembersTheTillReads) {
    Json p = server.call("GET", "/products/" + std::to_string(tea), token).json;
    EXPECT_EQ(p["id"], tea);
    EXPECT_EQ(p["name"], "Green Tea");
    EXPECT_EQ(p["price"], 3.5);
    EXPECT_EQ(p["cost_price"], 2.0);
    EXPECT_EQ(p["stock"], 12);
    EXPECT_EQ(p["barcode"], "5000111");
    EXPECT_EQ(p["sku"], "GT-01");
    EXPECT_EQ(p["category"], "Drinks");
    // Categories come unique and sorted; Soap's null category is left out.
    EXPECT_EQ(server.call("GET", "/products/categories", token).json, (Json{"Bakery", "Drinks", "Teas"}));
}

TEST_F(ServerProducts, CreateRoundsToCentsAndRefusesBadValues) {
    Reply r = server.call("POST", "/products", token,
                          Json{{"name", " Jam "}, {"price", 2.675}, {"stock", 1}, {"barcode", ""}, {"cost_price", 0.125}});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json["name"], "Jam");
    EXPECT_EQ(r.json["price"], 2.67);
    EXPECT_EQ(r.json["cost_price"], 0.12);
    EXPECT_EQ(r.json["barcode"], nullptr);

    struct Case { const char* name; Json body; int status; };
    const std::vector<Case> cases = {
        {"barcode taken", {{"name", "Other"}, {"price", 1}, {"stock", 1}, {"barcode", "777"}}, 409},
        {"negative price", {{"name", "X"}, {"price", -1}, {"stock", 1}}, 422},
        {"negative stock", {{"name", "X"}, {"price", 1}, {"stock", -1}}, 422},
        {"fractional stock", {{"name", "X"}, {"price", 1}, {"stock", 2.5}}, 422},
        {"negative cost", {{"name", "X"}, {"price", 1}, {"stock", 1}, {"cost_price", -2}}, 422},
        {"no name", {{"price", 1}, {"stock", 1}}, 422},
        {"price as text", {{"name", "X"}, {"price", "1"}, {"stock", 1}}, 422},
    };
    for (const Case& c : cases) {
        Reply bad = server.call("POST", "/products", token, c.body);
        EXPECT_EQ(bad.status, c.status) << c.name << ": " << bad.body;
        EXPECT_TRUE(bad.json["detail"].is_string()) << c.name;
    }
    // Four products from SetUp plus Jam; none of the refused bodies left a product behind.
    EXPECT_EQ(list("").size(), 5u);
}

TEST_F(ServerProducts, UpdateChangesOnlyGivenMembersAndAuditsPriceAndStock) {
    const std::string path = "/products/" + std::to_string(tea);
    // Only the given members change: a null cost_price clears it while the barcode stays.
    Reply r = server.call("PATCH", path, token, Json{{"price", 4.0}, {"cost_price", nullptr}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["price"], 4.0);
    EXPECT_EQ(r.json["cost_price"], nullptr);
    EXPECT_EQ(r.json["barcode"], "5000111");
    Json price = server.audit("product.price_change");
    ASSERT_EQ(price.size(), 1u);
    // The price change is audited with both values at two decimals, 3.50 -> 4.00.
    EXPECT_NE(price[0]["detail"].get<std::string>().find("3.50 -> 4.00"), std::string::npos);

    // The edit form sends everything; an unchanged price is no price change.
    Json full = {{"name", "Green Tea"}, {"price", 4.0}, {"stock", 20}, {"barcode", "5000111"}, {"sku", "GT-01"},
                 {"category", "Drinks"}, {"cost_price", nullptr}};
    // Same price 4.00 with stock 12 to 20: no second price_change, but one stock_adjust entry.
    ASSERT_EQ(server.call("PATCH", path, token, full).status, 200);
    EXPECT_EQ(server.audit("product.price_change").size(), 1u);
    EXPECT_EQ(server.audit("product.stock_adjust").size(), 1u);

    // Refused edits: a barcode held by Chamomile (409), a null name (422) and an unknown id (404);
    // the stock read afterwards shows none of them changed it.
    EXPECT_EQ(server.call("PATCH", path, token, Json{{"barcode", "777"}}).status, 409);
    EXPECT_EQ(server.call("PATCH", path, token, Json{{"name", nullptr}}).status, 422);
    EXPECT_EQ(server.call("PATCH", "/products/9999", token, Json{{"price", 1}}).status, 404);
    EXPECT_EQ(server.call("GET", path, token).json["stock"], 20);
}

TEST_F(ServerProducts, StockAdjustmentBySignedDeltaWithAReason) {
    const std::string path = "/products/" + std::to_string(tea) + "/stock-adjust";
    // 12 + 5 = 17, then 17 − 7 = 10.
    Reply up = server.call("POST", path, token, Json{{"delta", 5}, {"reason", "delivery"}});
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(up.json["stock"], 17);
    EXPECT_EQ(server.call("POST", path, token, Json{{"delta", -7}, {"reason", "breakage"}}).json["stock"], 10);

    struct Case { const char* name; Json body; int status; };
    const std::vector<Case> cases = {
        {"no reason", {{"delta", 1}}, 422},
        {"blank reason", {{"delta", 1}, {"reason", "  "}}, 422},
        {"zero", {{"delta", 0}, {"reason", "x"}}, 422},
        {"fraction", {{"delta", 1.5}, {"reason", "x"}}, 422},
        {"below zero", {{"delta", -11}, {"reason", "x"}}, 400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server.call("POST", path, token, c.body).status, c.status) << c.name;
    }
    EXPECT_EQ(server.call("GET", "/products/" + std::to_string(tea), token).json["stock"], 10);
    // Only the two accepted adjustments are audited; newest first, so [0] is the breakage of −7,
    // recorded under admin.
    Json audit = server.audit("product.stock_adjust");
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_NE(audit[0]["detail"].get<std::string>().find("breakage"), std::string::npos);
    EXPECT_NE(audit[0]["detail"].get<std::string>().find("-7"), std::string::npos);
    EXPECT_EQ(audit[0]["username"], "admin");
}

TEST_F(ServerProducts, DeleteErasesAnUnsoldProductAndHidesASoldOne) {
    // Bread has never been sold, so it has no history and can be erased outright.
    std::int64_t bread = list("?search=bread")[0]["id"].get<std::int64_t>();
    {
        // A real sale of the tea, so it has history.
        double price = list("?search=green")[0]["price"].get<double>();
        Reply sale = server.call("POST", "/sales", token,
                                 Json{{"items", Json::array({Json{{"product_id", tea}, {"quantity", 1}}})},
                                      {"discount", nullptr},
                                      {"payments", Json::array({Json{{"method", "card"}, {"amount", price}}})},
                                      {"terminal_name", "Till 1"}});
        ASSERT_EQ(sale.status, 201) << sale.body;
    }
    Reply hidden = server.call("DELETE", "/products/" + std::to_string(tea), token);
    ASSERT_EQ(hidden.status, 200) << hidden.body;
    EXPECT_EQ(hidden.json["hidden"], true);
    Reply erased = server.call("DELETE", "/products/" + std::to_string(bread), token);
    EXPECT_EQ(erased.json["deleted"], true);

    // Only Chamomile and Soap 50% remain listed; the hidden tea and the erased bread are both
    // gone.
    EXPECT_EQ(names(list("")), (std::vector<std::string>{"Chamomile", "Soap 50%"}));
    EXPECT_EQ(server.call("GET", "/products/" + std::to_string(tea), token).status, 404);
    EXPECT_EQ(server.call("DELETE", "/products/" + std::to_string(tea), token).status, 404);
    // Drinks and Bakery vanish with their only products, and Soap has no category.
    EXPECT_EQ(server.call("GET", "/products/categories", token).json, (Json{"Teas"}));

    // The hidden product's row stays for the sale's history; its barcode is free again.
    SQLite::Database db((server.dir().path() / "data" / "kavoru.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT name FROM products WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(tea));
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "Green Tea");
    // The hidden product's barcode 5000111 can be given to a new product.
    EXPECT_EQ(server.call("POST", "/products", token,
                          Json{{"name", "New Tea"}, {"price", 1}, {"stock", 1}, {"barcode", "5000111"}}).status, 201);
}

}  // namespace
}  // namespace kavoru::testing
