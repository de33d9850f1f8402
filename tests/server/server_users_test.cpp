// User accounts and store settings: the rules an administrator runs into.
#include "server_fixture.h"

namespace kavoru::testing {
namespace {

// Finds the user by listing every account with the admin token, and returns 0 when no username
// matches.
std::int64_t id_of(InProcessServer& server, const std::string& username) {
    for (const auto& u : server.call("GET", "/users", server.admin_token()).json) {
        if (u["username"] == username) return u["id"].get<std::int64_t>();
    }
    return 0;
}

TEST(ServerUsers, CreateListUpdateAndDeactivate) {
    InProcessServer server;
    const std::string admin = server.admin_token();
    // The username is sent padded with spaces to check that the server trims it before storing.
    Reply created = server.call("POST", "/users", admin,
                                Json{{"username", "  sue  "}, {"password", "sue-pass"}, {"role", "cashier"}});
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_EQ(created.json["username"], "sue");
    EXPECT_EQ(created.json["is_active"], true);
    // A non-empty token from login shows the new account can sign in with the password it was
    // created with.
    EXPECT_NE(server.login("sue", "sue-pass"), "");

    const std::string path = "/users/" + std::to_string(created.json["id"].get<std::int64_t>());
    // One PATCH renames the user, changes the role, keeps the account active and sets a new
    // password. Logging in under the new name with the new password confirms all of these took
    // effect.
    Reply updated = server.call("PATCH", path, admin,
                                Json{{"username", "susan"}, {"role", "manager"}, {"is_active", true}, {"password", "new-pass"}});
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(updated.json["role"], "manager");
    EXPECT_NE(server.login("susan", "new-pass"), "");

    // An empty password, as the user window sends when none was typed, keeps the old one.
    ASSERT_EQ(server.call("PATCH", path, admin, Json{{"username", "susan"}, {"password", ""}}).status, 200);
    EXPECT_NE(server.login("susan", "new-pass"), "");

    // DELETE deactivates rather than removes: the reply shows is_active false, and the account is
    // still listed.
    Reply gone = server.call("DELETE", path, admin);
    ASSERT_EQ(gone.status, 200);
    EXPECT_EQ(gone.json["is_active"], false);
    Json list = server.call("GET", "/users", admin).json;
    // Two accounts exist: the built-in admin and the one created here, which is listed second.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["is_active"], false);

    // Each action is logged once; the combined rename, role and password PATCH is the single
    // update.
    EXPECT_EQ(server.audit("user.create").size(), 1u);
    EXPECT_EQ(server.audit("user.update").size(), 1u);  // the no-change save is not logged
    EXPECT_EQ(server.audit("user.deactivate").size(), 1u);
    // No audit detail may contain the new password's text anywhere in its dumped JSON.
    for (const auto& entry : server.audit()) {
        EXPECT_EQ(entry["detail"].dump().find("new-pass"), std::string::npos);
    }
}

TEST(ServerUsers, RefusedChanges) {
    InProcessServer server;
    const std::string admin = server.admin_token();
    // The call is made only because it creates bob as a cashier; the token it returns is dropped.
    server.user_token("bob", "cashier");
    const std::string admin_path = "/users/" + std::to_string(id_of(server, "admin"));
    const std::string bob_path = "/users/" + std::to_string(id_of(server, "bob"));

    // Each case pairs a request with the status it must get; every refusal must also carry a text
    // detail.
    struct Case { const char* name; const char* method; std::string path; Json body; int status; };
    // "al" is free and a six-character password passes while five fails, so each 422 case fails on
    // one thing only: the password, the role or the blank name.
    const std::vector<Case> cases = {
        {"taken name", "POST", "/users", {{"username", "bob"}, {"password", "secret-1"}, {"role", "cashier"}}, 409},
        {"rename onto a taken name", "PATCH", bob_path, {{"username", "admin"}}, 409},
        {"short password", "POST", "/users", {{"username", "al"}, {"password", "12345"}, {"role", "cashier"}}, 422},
        {"unknown role", "POST", "/users", {{"username", "al"}, {"password", "123456"}, {"role", "owner"}}, 422},
        {"blank name", "POST", "/users", {{"username", "   "}, {"password", "123456"}, {"role", "cashier"}}, 422},
        {"demote the last admin", "PATCH", admin_path, {{"role", "manager"}}, 400},
        {"deactivate yourself", "PATCH", admin_path, {{"is_active", false}}, 400},
        {"unknown user", "PATCH", "/users/999", {{"role", "cashier"}}, 404},
    };
    // All cases run against one server and none may succeed, so each one sees the same accounts.
    for (const Case& c : cases) {
        Reply r = server.call(c.method, c.path, admin, c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_TRUE(r.json["detail"].is_string()) << c.name;
    }
    // The only admin cannot delete himself (400), and an unknown id gives 404, just as with PATCH.
    EXPECT_EQ(server.call("DELETE", admin_path, admin).status, 400);
    EXPECT_EQ(server.call("DELETE", "/users/999", admin).status, 404);

    // With a second administrator the first may be demoted, but never the last one left.
    ASSERT_EQ(server.call("PATCH", bob_path, admin, Json{{"role", "admin"}}).status, 200);
    // Signs in as bob with the password the test expects user_token to have given him.
    std::string bob = server.login("bob", "password-1");
    // Bob, now an admin, may demote the first admin because another administrator remains.
    ASSERT_EQ(server.call("PATCH", admin_path, bob, Json{{"role", "manager"}}).status, 200);
    // Bob is now the last admin, so both demoting him and deactivating him are refused with 400.
    EXPECT_EQ(server.call("PATCH", bob_path, bob, Json{{"role", "cashier"}}).status, 400);
    Reply last = server.call("DELETE", bob_path, bob);
    EXPECT_EQ(last.status, 400);
}

TEST(ServerSettings, ANewStoreStartsWithTheDefaultsAndNotSetUp) {
    InProcessServer server;
    Reply r = server.call("GET", "/settings", server.admin_token());
    ASSERT_EQ(r.status, 200);
    // Address and phone start as null, not as empty strings. The whole object is compared, so an
    // extra or missing key also fails.
    EXPECT_EQ(r.json, (Json{{"store_name", "Kavoru"}, {"address", nullptr}, {"phone", nullptr},
                            {"currency_symbol", "KES"}, {"tax_rate_percent", 0}, {"low_stock_threshold", 5},
                            {"receipt_footer", "Thank you for your business!"}, {"business_mode", "retail"},
                            {"setup_completed", false}}));
}

TEST(ServerSettings, PartialUpdateChangesOnlyWhatIsSentAndKeepsNumbersAsSent) {
    InProcessServer server;
    const std::string admin = server.admin_token();
    // The address of two spaces must come back null, so blank text clears a field; fields that are
    // not sent keep their defaults.
    Reply r = server.call("PATCH", "/settings", admin,
                          Json{{"store_name", "Corner Shop"}, {"tax_rate_percent", 16.0}, {"address", "  "},
                               {"phone", "0700"}, {"setup_completed", true}});
    ASSERT_EQ(r.status, 200) << r.body;
    Json now = server.call("GET", "/settings", admin).json;
    EXPECT_EQ(now["store_name"], "Corner Shop");
    // Comparing dumps checks the number's type as well: 16.0 sent as a float stays "16.0", and 16
    // sent as an integer later reads back as "16".
    EXPECT_EQ(now["tax_rate_percent"].dump(), "16.0");
    EXPECT_EQ(now["address"], nullptr);
    EXPECT_EQ(now["phone"], "0700");
    EXPECT_EQ(now["currency_symbol"], "KES");
    EXPECT_EQ(now["setup_completed"], true);

    // Sending null for phone clears it, and it must read back as null.
    ASSERT_EQ(server.call("PATCH", "/settings", admin, Json{{"tax_rate_percent", 16}, {"phone", nullptr}}).status, 200);
    now = server.call("GET", "/settings", admin).json;
    EXPECT_EQ(now["tax_rate_percent"].dump(), "16");
    EXPECT_EQ(now["phone"], nullptr);
    Json audit = server.audit("settings.update");
    // The two PATCHes that changed something each leave one settings.update entry.
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_NE(audit[1]["detail"].get<std::string>().find("store_name"), std::string::npos);
}

TEST(ServerSettings, RefusedValuesChangeNothing) {
    InProcessServer server;
    const std::string admin = server.admin_token();
    struct Case { const char* name; Json body; };
    // Every case must get 422. The last one pairs a valid name with a bad rate, to show that no
    // part of a refused body is applied.
    const std::vector<Case> cases = {
        {"tax below 0", {{"tax_rate_percent", -0.5}}},
        {"tax above 100", {{"tax_rate_percent", 100.5}}},
        {"tax as text", {{"tax_rate_percent", "16"}}},
        {"negative threshold", {{"low_stock_threshold", -1}}},
        {"fractional threshold", {{"low_stock_threshold", 2.5}}},
        {"unknown business mode", {{"business_mode", "wholesale"}}},
        {"empty store name", {{"store_name", " "}}},
        {"null currency", {{"currency_symbol", nullptr}}},
        {"setup flag as text", {{"setup_completed", "yes"}}},
        {"good name with a bad rate", {{"store_name", "Changed"}, {"tax_rate_percent", 101}}},
    };
    for (const Case& c : cases) {
        Reply r = server.call("PATCH", "/settings", admin, c.body);
        EXPECT_EQ(r.status, 422) << c.name << ": " << r.body;
        EXPECT_TRUE(r.json["detail"].is_string()) << c.name;
    }
    // The default store name survives, so the mixed case did not apply its valid half.
    EXPECT_EQ(server.call("GET", "/settings", admin).json["store_name"], "Kavoru");
    // Both limits are inclusive, so a rate of 100 and a threshold of 0 are accepted. This save is
    // the only audit entry, because refused saves are not logged.
    EXPECT_EQ(server.call("PATCH", "/settings", admin, Json{{"tax_rate_percent", 100}, {"low_stock_threshold", 0}}).status, 200);
    EXPECT_EQ(server.audit("settings.update").size(), 1u);
}

}  // namespace
}  // namespace kavoru::testing
