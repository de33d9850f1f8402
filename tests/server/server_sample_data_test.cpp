// Sample products for a new store: the set follows the business mode, only into an empty
// catalogue.
#include <set>

#include "server_fixture.h"
#include "services/sample_data_service.h"

namespace kavoru::testing {
namespace {

// The check digit computed here independently of the server's code.
bool ean13_ok(const std::string& code) {
    // Rejects anything but exactly 13 decimal digits before any arithmetic, so a short code or one
    // with letters never reaches the digit sum.
    if (code.size() != 13 || code.find_first_not_of("0123456789") != std::string::npos) return false;
    int sum = 0;
    // Weights alternate 1,3,1,3 from the left over the first twelve digits. For 400638133393 the
    // sum is 4+0+0+18+3+24+1+9+3+9+9+9 = 89.
    for (int i = 0; i < 12; ++i) sum += (code[i] - '0') * (i % 2 ? 3 : 1);
    // The outer % 10 turns a sum that is already a multiple of ten into check digit 0 rather than
    // 10. For the sum 89, (10 - 9) % 10 = 1, which gives 4006381333931.
    return (10 - sum % 10) % 10 == code[12] - '0';
}

TEST(ServerSampleData, KnownEan13CodesCheckOut) {
    EXPECT_EQ(server::ean13("400638133393"), "4006381333931");
    // This code's weighted sum is 90, which covers the case where the check digit is 0.
    EXPECT_EQ(server::ean13("501234567890"), "5012345678900");
    EXPECT_TRUE(server::valid_ean13("4006381333931"));
    // A wrong last digit and a twelve-digit input without a check digit must both be refused.
    EXPECT_FALSE(server::valid_ean13("4006381333932"));
    EXPECT_FALSE(server::valid_ean13("400638133393"));
}

// One row per business mode: whether its sample products carry barcodes, and one category name
// that must appear in its set.
struct ModeCase { const char* mode; bool barcodes; const char* some_category; };

class ServerSampleDataByMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ServerSampleDataByMode, LoadsTheSetOfTheModeOnceThenRefusesWith409) {
    const ModeCase& c = GetParam();
    InProcessServer server;
    std::string admin = server.admin_token();
    // The mode is stored before loading because the set that gets loaded follows the stored
    // business mode.
    ASSERT_EQ(server.call("PATCH", "/settings", admin, Json{{"business_mode", c.mode}}).status, 200);

    Reply loaded = server.call("POST", "/admin/sample-data", admin);
    ASSERT_EQ(loaded.status / 100, 2) << loaded.body;
    EXPECT_EQ(loaded.json["business_mode"], c.mode);
    Json products = server.call("GET", "/products?low_stock=False", admin).json;
    ASSERT_GE(products.size(), 10u);
    // The reply's created count must equal the number of products now listed, so a fresh store
    // holds only the sample set.
    EXPECT_EQ(loaded.json["created"], products.size());

    std::set<std::string> categories, barcodes;
    for (const Json& p : products) {
        ASSERT_TRUE(p["category"].is_string()) << p.dump();
        categories.insert(p["category"].get<std::string>());
        EXPECT_GT(p["price"].get<double>(), 0.0) << p.dump();
        EXPECT_GT(p["stock"].get<std::int64_t>(), 0) << p.dump();
        if (c.barcodes) {
            ASSERT_TRUE(p["barcode"].is_string()) << p.dump();
            EXPECT_TRUE(ean13_ok(p["barcode"].get<std::string>())) << p.dump();
            barcodes.insert(p["barcode"].get<std::string>());
        } else {
            EXPECT_TRUE(p["barcode"].is_null()) << p.dump();
        }
    }
    EXPECT_GE(categories.size(), 3u);
    EXPECT_TRUE(categories.count(c.some_category)) << c.mode;
    if (c.barcodes) {
        // The set has as many barcodes as there are products only if no two sample products share
        // one.
        EXPECT_EQ(barcodes.size(), products.size());
    }

    // The catalogue is no longer empty, so a second load is refused with 409 and adds no products.
    Reply second = server.call("POST", "/admin/sample-data", admin);
    EXPECT_EQ(second.status, 409);
    EXPECT_TRUE(second.json["detail"].is_string());
    EXPECT_EQ(server.call("GET", "/products", admin).json.size(), products.size());
}

// The name generator appends the mode to each test name, for example
// Modes/ServerSampleDataByMode.LoadsTheSetOfTheModeOnceThenRefusesWith409/retail.
INSTANTIATE_TEST_SUITE_P(Modes, ServerSampleDataByMode,
                         ::testing::Values(ModeCase{"retail", true, "Beverages"},
                                           ModeCase{"restaurant", false, "Mains"}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST(ServerSampleData, OneProductOfTheShopsOwnBlocksTheSetAndOnlyAdminsMayLoadIt) {
    InProcessServer server;
    std::string admin = server.admin_token();
    std::string manager = server.user_token("mary", "manager");
    // The manager is refused while the catalogue is still empty, so the 403 comes from the role
    // and not from existing products.
    EXPECT_EQ(server.call("POST", "/admin/sample-data", manager).status, 403);

    server.create_product({{"name", "Our own bread"}, {"price", 60}});
    // A single shop-made product makes the catalogue non-empty and blocks the set; the list
    // afterwards still holds only that product.
    EXPECT_EQ(server.call("POST", "/admin/sample-data", admin).status, 409);
    EXPECT_EQ(server.call("GET", "/products", admin).json.size(), 1u);
}

}  // namespace
}  // namespace kavoru::testing
