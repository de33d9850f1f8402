// Reports over inclusive local date ranges, net of refunds.
#include "server_fixture.h"

namespace kavoru::testing {
namespace {

// Day 1: 3 tea + 1 cake, and 2 cake of which 1 is refunded. Day 3: 1 tea. No tax.
class ReportsTest : public ::testing::Test {
protected:
    // Jam, Honey and Bread are never sold; they exist only for the low-stock report.
    void SetUp() override {
        tea = server.create_product(Json{{"name", "Tea"}, {"price", 2.0}, {"stock", 50}});
        cake = server.create_product(Json{{"name", "Cake"}, {"price", 5.0}, {"stock", 50}});
        server.create_product(Json{{"name", "Jam"}, {"price", 4.0}, {"stock", 2}});
        server.create_product(Json{{"name", "Honey"}, {"price", 4.0}, {"stock", 0}});
        server.create_product(Json{{"name", "Bread"}, {"price", 1.0}, {"stock", 5}});

        // Day 1 figures: 3 x 2.00 + 5.00 = 11.00, then 2 x 5.00 = 10.00 less one refunded cake, so
        // 16.00 over 2 sales and 5 units.
        Json first = sell({{tea, 3}, {cake, 1}}, 11.0);
        // The first ten characters of created_at are the local date that the date filters compare
        // against.
        day1 = first["created_at"].get<std::string>().substr(0, 10);
        Json second = sell({{cake, 2}}, 10.0);
        Reply refund = server.call("POST", "/sales/" + std::to_string(second["id"].get<std::int64_t>()) + "/refund",
                                   server.admin_token(),
                                   Json{{"items", Json::array({Json{{"sale_item_id", second["items"][0]["id"]}, {"quantity", 1}}})},
                                        {"reason", "Dropped"}});
        ASSERT_EQ(refund.status, 200) << refund.body;
        // Two days on, so day3 differs from day1 and the day between has no sales.
        server.app().clock().advance(2 * 24 * 3600);
        day3 = sell({{tea, 1}}, 2.0)["created_at"].get<std::string>().substr(0, 10);
        manager = server.user_token("mona", "manager");
    }
    // Sells with no discount and one cash payment; callers pass the exact total because no tax is
    // set.
    Json sell(std::initializer_list<std::pair<std::int64_t, int>> lines, double total) {
        Json items = Json::array();
        for (const auto& [id, qty] : lines) items.push_back(Json{{"product_id", id}, {"quantity", qty}});
        Reply r = server.call("POST", "/sales", server.admin_token(),
                              Json{{"items", items},
                                   {"discount", nullptr},
                                   {"payments", Json::array({Json{{"method", "cash"}, {"amount", total}}})}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json;
    }
    Reply get(const std::string& path) { return server.call("GET", path, manager); }
    std::string range(const std::string& from, const std::string& to) { return "date_from=" + from + "&date_to=" + to; }

    // Tokens outlive the days the clock is moved forward.
    InProcessServer server{[](::kavoru::server::ServerConfig& c) { c.token_hours = 24 * 30; }};
    std::int64_t tea = 0, cake = 0;
    std::string day1, day3, manager;
};

TEST_F(ReportsTest, SummaryIsNetOfRefundsOverInclusiveDates) {
    struct Row {
        const char* name;
        std::string query;
        double revenue;
        int sales, items;
    };
    // Both days together: 16.00 + 2.00 = 18.00 from 3 sales and 6 units; a partly refunded sale
    // still counts as a sale.
    const Row rows[] = {
        {"first day only", range(day1, day1), 16.0, 2, 5},
        {"last day only", range(day3, day3), 2.0, 1, 1},
        {"both days", range(day1, day3), 18.0, 3, 6},
        {"no bounds", "", 18.0, 3, 6},
        {"from the last day on", "date_from=" + day3, 2.0, 1, 1},
        {"range without sales", range("2000-01-01", "2000-12-31"), 0.0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty query means no date bounds, and a range with no sales gives zeros rather than
        // an error.
        Reply r = get("/reports/summary?" + row.query);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_DOUBLE_EQ(r.json["total_revenue"].get<double>(), row.revenue);
        EXPECT_EQ(r.json["total_sales"], row.sales);
        EXPECT_EQ(r.json["total_items_sold"], row.items);
    }
}

// The range starts long before any sale, and the empty day between is left out rather than listed
// with zero.
TEST_F(ReportsTest, RevenueByDayListsDaysWithSalesInAscendingOrder) {
    Reply r = get("/reports/revenue-by-day?" + range("2000-01-01", day3));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json, (Json::array({Json{{"date", day1}, {"revenue", 16.0}, {"sales_count", 2}},
                                    Json{{"date", day3}, {"revenue", 2.0}, {"sales_count", 1}}})));
}

// Tea sold 3 + 1 = 4 units for 8.00, Cake 1 + 2 - 1 = 2 units for 10.00, so Tea ranks first on
// units though Cake earned more.
TEST_F(ReportsTest, TopProductsRankByUnitsSoldNetOfRefunds) {
    Reply r = get("/reports/top-products?limit=10");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json, (Json::array({Json{{"product_id", tea}, {"name", "Tea"}, {"qty_sold", 4}, {"revenue", 8.0}},
                                    Json{{"product_id", cake}, {"name", "Cake"}, {"qty_sold", 2}, {"revenue", 10.0}}})));
    // Limited to day 1 and one row, Tea leads with the 3 units it sold that day.
    Json one = get("/reports/top-products?limit=1&" + range(day1, day1)).json;
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["qty_sold"], 3);
}

// The threshold is inclusive, so Bread at exactly 5 is listed; Tea and Cake, far above it, are
// not.
TEST_F(ReportsTest, LowStockListsProductsAtOrBelowTheThresholdLowestFirst) {
    Reply r = get("/reports/low-stock?threshold=5");
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::pair<std::string, std::int64_t>> rows;
    for (const auto& p : r.json) rows.emplace_back(p["name"].get<std::string>(), p["stock"].get<std::int64_t>());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int64_t>>{{"Honey", 0}, {"Jam", 2}, {"Bread", 5}}));
    // At threshold 0 only Honey, with no stock, is left.
    EXPECT_EQ(get("/reports/low-stock?threshold=0").json.size(), 1u);
}

TEST_F(ReportsTest, RefusalsForCashiersAndMalformedParameters) {
    std::string cashier = server.user_token("cody", "cashier");
    // A cashier gets 403 from every report.
    for (const char* path : {"/reports/summary", "/reports/top-products", "/reports/revenue-by-day", "/reports/low-stock"}) {
        EXPECT_EQ(server.call("GET", path, cashier).status, 403) << path;
    }
    // An impossible calendar day, a date in another layout, a limit of zero or not a number, and a
    // negative threshold are each refused with 422.
    for (const std::string& path : {std::string("/reports/summary?date_from=2024-02-30"),
                                    std::string("/reports/revenue-by-day?date_to=13/01/2024"),
                                    std::string("/reports/top-products?limit=0"),
                                    std::string("/reports/top-products?limit=ten"),
                                    std::string("/reports/low-stock?threshold=-1")}) {
        EXPECT_EQ(get(path).status, 422) << path;
    }
}

}  // namespace
}  // namespace kavoru::testing
