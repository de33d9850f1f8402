// The store settings cache: fallbacks, refresh from a real server, money formatting.
#include "settings_cache.h"

#include <gtest/gtest.h>

#include <functional>

#include "config.h"
#include "session.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "utils/logging.h"

namespace kavoru {
namespace {

using testing::HttpReply;
using testing::TempDir;
using testing::TestHttpServer;

// The exact line a failed refresh writes; tests count it to tell how many refreshes failed.
constexpr const char* kFailureLine = "ERROR kavoru_client: Could not fetch store settings, using cached/default values";

// Restarts the search one character past each hit, so overlapping matches are counted too: "aaa"
// holds "aa" twice.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// A fresh cache answers from built-in fallbacks, setup_completed true among them, before any
// record is loaded.
TEST(SettingsCacheDefaults, BeforeAnyRefresh) {
    SettingsCache cache;
    EXPECT_EQ(cache.format_money(0), "KES 0.00");
    EXPECT_EQ(cache.store_name(), "Kavoru");
    EXPECT_EQ(cache.currency_symbol(), "KES");
    EXPECT_EQ(cache.tax_rate_percent(), 0.0);
    EXPECT_EQ(cache.low_stock_threshold(), 5);
    EXPECT_EQ(cache.business_mode(), "retail");
    EXPECT_EQ(cache.receipt_footer(), "Thank you for your business!");
    EXPECT_EQ(cache.address(), "");
    EXPECT_EQ(cache.phone(), "");
    EXPECT_TRUE(cache.setup_completed());
}

class SettingsRefreshTest : public ::testing::Test {
protected:
    // Points the client config at this test's temporary directory and server, drops any session
    // left by an earlier test, and restarts logging into the temporary directory so log_text sees
    // only this test's lines.
    void SetUp() override {
        config() = ClientConfig(dir.path());
        config().server_url = server.url();
        config().timeout_seconds = 5.0;
        session().clear();
        reset_logging();
        setup_logging(dir.path());
    }
    void TearDown() override { reset_logging(); }

    std::string log_text() const { return dir.read("logs/client.log"); }

    TempDir dir;
    TestHttpServer server;
    SettingsCache cache;
};

TEST_F(SettingsRefreshTest, RefreshReplacesTheRecordWithoutMerging) {
    server.reply("GET", "/settings",
                 HttpReply::json(R"({"store_name":"Duka","currency_symbol":"TZS","tax_rate_percent":16,)"
                                 R"("low_stock_threshold":3,"receipt_footer":"Karibu tena"})"));
    cache.refresh();
    EXPECT_EQ(cache.store_name(), "Duka");
    EXPECT_EQ(cache.format_money(1500), "TZS 1500.00");
    EXPECT_EQ(cache.tax_rate_percent(), 16.0);
    EXPECT_EQ(cache.low_stock_threshold(), 3);
    EXPECT_EQ(cache.receipt_footer(), "Karibu tena");

    // The next record lacks most members: they fall back, not to the earlier values.
    server.reply("GET", "/settings", HttpReply::json(R"({"store_name":"Duka Two"})"));
    cache.refresh();
    EXPECT_EQ(cache.store_name(), "Duka Two");
    EXPECT_EQ(cache.currency_symbol(), "KES");
    EXPECT_EQ(cache.tax_rate_percent(), 0.0);
    EXPECT_EQ(cache.low_stock_threshold(), 5);
    EXPECT_EQ(cache.receipt_footer(), "Thank you for your business!");
    // data() holds exactly the last reply, so refresh replaces the record instead of merging into
    // it.
    EXPECT_EQ(cache.data(), Json({{"store_name", "Duka Two"}}));
    // A successful refresh writes no failure line.
    EXPECT_EQ(count_of(log_text(), kFailureLine), 0u);
}

TEST_F(SettingsRefreshTest, FailedRefreshKeepsTheEarlierRecordAndLogs) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Every case first loads a good record, then breaks the next refresh in its own way; refresh
    // must not throw and must keep the earlier record.
    const std::vector<Case> cases = {
        {"server error", [&] { server.reply("GET", "/settings", HttpReply::json(R"({"detail":"boom"})", 500)); }},
        {"session expired",
         [&] {
             // A signed-in session, so the 401 reply comes while a token is held.
             session().set_login("tok", Json{{"id", 1}});
             server.reply("GET", "/settings", HttpReply::json(R"({"detail":"expired"})", 401));
         }},
        {"reply not json", [&] { server.reply("GET", "/settings", HttpReply::text("<html></html>", 200, "text/html")); }},
        {"reply not an object", [&] { server.reply("GET", "/settings", HttpReply::json("null")); }},
        {"server unreachable",
         [&] { config().server_url = "http://127.0.0.1:" + std::to_string(testing::closed_port()); }},
    };
    std::size_t failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored on each pass because the unreachable case points the config at a closed port.
        config().server_url = server.url();
        server.reply("GET", "/settings",
                     HttpReply::json(R"({"store_name":"Duka","currency_symbol":"TZS","business_mode":"restaurant"})"));
        cache.refresh();
        ASSERT_EQ(cache.store_name(), "Duka");

        c.arrange();
        EXPECT_NO_THROW(cache.refresh());
        EXPECT_EQ(cache.store_name(), "Duka");
        EXPECT_EQ(cache.format_money(2), "TZS 2.00");
        EXPECT_EQ(cache.business_mode(), "restaurant");
        // The log file lasts across cases, so the count grows by exactly one per case.
        EXPECT_EQ(count_of(log_text(), kFailureLine), ++failures);
        // Drops the session set by the expired case before the next case runs.
        session().clear();
    }
}

TEST_F(SettingsRefreshTest, FailedFirstRefreshKeepsTheDefaults) {
    config().server_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    cache.refresh();
    EXPECT_EQ(cache.store_name(), "Kavoru");
    EXPECT_EQ(cache.format_money(0), "KES 0.00");
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, kFailureLine), 1u);
    // The log also names the server URL that could not be reached.
    EXPECT_NE(log.find("Cannot reach server at " + config().server_url), std::string::npos);
}

struct FallbackCase {
    const char* name;
    const char* record;
    // Turns whatever a getter returns into text, so one table covers strings, numbers and the
    // setup flag.
    std::function<std::string(const SettingsCache&)> read;
    std::string expected;
};

TEST(SettingsCacheFallbacks, PresentWinsAndEmptyFallsBack) {
    // Adapts a pointer to a const string getter to the read signature.
    auto text = [](std::string (SettingsCache::*getter)() const) {
        return [getter](const SettingsCache& c) { return (c.*getter)(); };
    };
    auto setup = [](const SettingsCache& c) { return std::string(c.setup_completed() ? "true" : "false"); };
    // std::to_string prints doubles with six decimals, hence '7.500000'; an empty currency leaves
    // only the space before the amount.
    const std::vector<FallbackCase> cases = {
        // present wins: an empty or zero value is used as it is
        {"empty store name kept", R"({"store_name":""})", text(&SettingsCache::store_name), ""},
        {"missing store name", R"({})", text(&SettingsCache::store_name), "Kavoru"},
        {"empty currency kept", R"({"currency_symbol":""})", [](const SettingsCache& c) { return c.format_money(5); },
         " 5.00"},
        {"missing business mode", R"({"store_name":"Duka"})", text(&SettingsCache::business_mode), "retail"},
        {"restaurant mode", R"({"business_mode":"restaurant"})", text(&SettingsCache::business_mode), "restaurant"},
        {"zero threshold kept", R"({"low_stock_threshold":0})",
         [](const SettingsCache& c) { return std::to_string(c.low_stock_threshold()); }, "0"},
        {"missing threshold", R"({})", [](const SettingsCache& c) { return std::to_string(c.low_stock_threshold()); },
         "5"},
        {"fractional tax rate", R"({"tax_rate_percent":7.5})",
         [](const SettingsCache& c) { return std::to_string(c.tax_rate_percent()); }, "7.500000"},
        // empty falls back
        {"empty footer", R"({"receipt_footer":""})", text(&SettingsCache::receipt_footer),
         "Thank you for your business!"},
        {"null footer", R"({"receipt_footer":null})", text(&SettingsCache::receipt_footer),
         "Thank you for your business!"},
        {"footer given", R"({"receipt_footer":"Karibu tena"})", text(&SettingsCache::receipt_footer), "Karibu tena"},
        {"null address", R"({"address":null})", text(&SettingsCache::address), ""},
        {"address given", R"({"address":"Moi Avenue 12"})", text(&SettingsCache::address), "Moi Avenue 12"},
        {"missing phone", R"({})", text(&SettingsCache::phone), ""},
        {"phone given", R"({"phone":"0700 111 222"})", text(&SettingsCache::phone), "0700 111 222"},
        // setup flag: its truth value when present, true when missing
        {"setup missing", R"({})", setup, "true"},
        {"setup true", R"({"setup_completed":true})", setup, "true"},
        {"setup false", R"({"setup_completed":false})", setup, "false"},
        {"setup null", R"({"setup_completed":null})", setup, "false"},
        {"setup zero", R"({"setup_completed":0})", setup, "false"},
        {"setup empty text", R"({"setup_completed":""})", setup, "false"},
        {"setup one", R"({"setup_completed":1})", setup, "true"},
    };
    // A fresh cache per row, fed through set_data instead of a server, so no earlier record leaks
    // into a fallback.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsCache cache;
        cache.set_data(Json::parse(c.record));
        EXPECT_EQ(c.read(cache), c.expected);
    }
}

TEST(SettingsCacheMoney, TwoDecimalsRoundedOnTheStoredValue) {
    // 2.675 and 1.005 are stored just below their written value and round down; 0.125 and 0.375
    // are exact in binary and land on the even cent; the minus sign follows the symbol.
    const std::vector<std::pair<double, std::string>> cases = {
        {2.675, "KES 2.67"},   {-3, "KES -3.00"},  {12.5, "KES 12.50"},          {0.125, "KES 0.12"},
        {0.375, "KES 0.38"},   {1.005, "KES 1.00"}, {1234567.891, "KES 1234567.89"},
    };
    SettingsCache cache;
    for (const auto& [amount, expected] : cases) EXPECT_EQ(cache.format_money(amount), expected) << amount;
}

}  // namespace
}  // namespace kavoru
