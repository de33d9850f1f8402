// Sign-in, lockout, token expiry, the forced password change and the role of every route.
#include <sys/stat.h>

#include "server_fixture.h"

namespace kavoru::testing {
namespace {

// A 64-character access_token comes back with the user record, which starts with
// must_reset_password set and never carries password_hash. An unknown name and a wrong password
// get the same 401 and the same detail, so a reply does not tell which of the two was wrong.
TEST(ServerAuth, LoginReturnsTokenAndUserAndRefusesWrongNameOrPasswordAlike) {
    InProcessServer server;
    Reply ok = server.call("POST", "/auth/login", "", Json{{"username", "admin"}, {"password", kAdminPassword}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json["access_token"].get<std::string>().size(), 64u);
    EXPECT_EQ(ok.json["user"]["username"], "admin");
    EXPECT_EQ(ok.json["user"]["role"], "admin");
    EXPECT_EQ(ok.json["user"]["must_reset_password"], true);
    EXPECT_FALSE(ok.json["user"].contains("password_hash"));

    Reply wrong_password = server.call("POST", "/auth/login", "", Json{{"username", "admin"}, {"password", "nope"}});
    Reply wrong_name = server.call("POST", "/auth/login", "", Json{{"username", "nobody"}, {"password", "nope"}});
    EXPECT_EQ(wrong_password.status, 401);
    EXPECT_EQ(wrong_name.status, 401);
    EXPECT_EQ(wrong_password.json["detail"], "Invalid username or password");
    EXPECT_EQ(wrong_name.json["detail"], "Invalid username or password");

    Json failed = server.audit("login.failed");
    // Both refusals are audited, the unknown name included, so a failure is logged even when no
    // account matches the name.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0]["username"], "nobody");  // newest first
    EXPECT_EQ(server.audit("login.success").size(), 2u);  // ours and the audit reader's
}

TEST(ServerAuth, FiveFailuresInARowLockTheAccountForFifteenMinutes) {
    InProcessServer server;
    // user_token gives mary the cashier role and the password passed here, so the lock is tried on
    // a non-admin account.
    server.user_token("mary", "cashier", "mary-pass");
    // The first four bad passwords are plain 401s. The lock is applied by the fifth failure
    // itself, which answers 423 rather than 401.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(server.call("POST", "/auth/login", "", Json{{"username", "mary"}, {"password", "bad"}}).status, 401);
    }
    Reply fifth = server.call("POST", "/auth/login", "", Json{{"username", "mary"}, {"password", "bad"}});
    EXPECT_EQ(fifth.status, 423);
    EXPECT_NE(fifth.json["detail"].get<std::string>().find("locked for 15 minutes"), std::string::npos);

    // Even the right password is refused while locked, with a detail saying why.
    Reply locked = server.call("POST", "/auth/login", "", Json{{"username", "mary"}, {"password", "mary-pass"}});
    EXPECT_EQ(locked.status, 423);
    EXPECT_NE(locked.json["detail"].get<std::string>().find("locked"), std::string::npos);
    // One login.locked entry is expected across both the locking failure and the refused correct
    // password.
    EXPECT_EQ(server.audit("login.locked").size(), 1u);

    // The test clock moves only when advanced. At 14 minutes the lock still holds, so login
    // returns an empty token. Two more minutes bring it to 16, past the 15-minute lock.
    server.app().clock().advance(14 * 60);
    EXPECT_EQ(server.login("mary", "mary-pass"), "");
    server.app().clock().advance(2 * 60);
    EXPECT_NE(server.login("mary", "mary-pass"), "");
}

TEST(ServerAuth, ASuccessfulLoginResetsTheFailureCount) {
    InProcessServer server;
    server.user_token("tom", "cashier", "tom-pass");
    // Without a reset, the second round would reach eight failures in a row and lock at the fifth.
    // The correct password succeeding in both rounds shows that each success clears the count.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) server.login("tom", "bad");
        EXPECT_NE(server.login("tom", "tom-pass"), "") << "round " << round;
    }
}

TEST(ServerAuth, TokensExpireAndAreRefusedWhenUnknownMissingOrOfADeactivatedUser) {
    InProcessServer server;
    std::string token = server.user_token("ann", "manager");
    EXPECT_EQ(server.call("GET", "/products", token).status, 200);

    struct Case { const char* name; std::string token; };
    // A 64-character string has the shape of a real token but matches no session, so it is refused
    // just like a missing one.
    for (const Case& c : {Case{"missing", ""}, Case{"unknown", std::string(64, 'a')}}) {
        Reply r = server.call("GET", "/products", c.token);
        EXPECT_EQ(r.status, 401) << c.name;
        EXPECT_TRUE(r.json["detail"].is_string()) << c.name;
    }
    Reply bad_scheme = server.raw("GET", "/products", "", std::nullopt);
    EXPECT_EQ(bad_scheme.status, 401);

    // Deactivating a user ends their sessions at once.
    std::string ben = server.user_token("ben", "cashier");
    std::int64_t ben_id = 0;
    for (const auto& u : server.call("GET", "/users", server.admin_token()).json) {
        if (u["username"] == "ben") ben_id = u["id"].get<std::int64_t>();
    }
    // ben's id is looked up in the admin listing because DELETE takes an id. After the 200, both
    // his existing token and his password stop working at once.
    ASSERT_EQ(server.call("DELETE", "/users/" + std::to_string(ben_id), server.admin_token()).status, 200);
    EXPECT_EQ(server.call("GET", "/products", ben).status, 401);
    EXPECT_EQ(server.login("ben", "password-1"), "");

    // 12*3600-60 is 43140 seconds, one minute short of a 12-hour lifetime, so the token still
    // works. Adding 120 brings it to 43260, one minute past, and the reply says expired.
    server.app().clock().advance(12 * 3600 - 60);
    EXPECT_EQ(server.call("GET", "/products", token).status, 200);
    server.app().clock().advance(120);
    Reply expired = server.call("GET", "/products", token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_NE(expired.json["detail"].get<std::string>().find("expired"), std::string::npos);
    // Expiry ends only the session: ann can still sign in with the password user_token gave her.
    EXPECT_NE(server.login("ann", "password-1"), "");
}

TEST(ServerAuth, TokenLifetimeIsASetting) {
    // token_hours of 1/60 is one minute, 60 seconds, so advancing 61 seconds ends the session.
    InProcessServer server([](server::ServerConfig& c) { c.token_hours = 1.0 / 60; });
    std::string token = server.user_token("kim", "cashier");
    EXPECT_EQ(server.call("GET", "/settings", token).status, 200);
    server.app().clock().advance(61);
    EXPECT_EQ(server.call("GET", "/settings", token).status, 401);
}

TEST(ServerAuth, ForcedPasswordChangeGatesEveryOtherCall) {
    InProcessServer server;
    // The seeded admin signs in with must_reset_password set. Every listed route then answers 403
    // with a detail asking for the password change.
    std::string token = server.login("admin", kAdminPassword);
    ASSERT_NE(token, "");
    for (const char* path : {"/products", "/settings", "/users", "/audit", "/products/categories"}) {
        Reply r = server.call("GET", path, token);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_NE(r.json["detail"].get<std::string>().find("change your password"), std::string::npos) << path;
    }
    // Checks of the change itself, in order.
    struct Case { const char* name; const char* current; const char* replacement; int status; };
    // Each case must fail on its own check. The wrong current password is paired with an
    // acceptable new one, and the too-short case with the right current password, so its 422 comes
    // from length alone.
    const Case cases[] = {
        {"wrong current password", "wrong-one", "brand-new", 400},
        {"too short", kAdminPassword, "12345", 422},
        {"same as before", kAdminPassword, kAdminPassword, 400},
    };
    for (const Case& c : cases) {
        Reply r = server.call("POST", "/auth/change-password", token,
                              Json{{"current_password", c.current}, {"new_password", c.replacement}});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_TRUE(r.json["detail"].is_string()) << c.name;
    }
    // Six characters are accepted where the five of "12345" were not, so six is the shortest
    // length allowed.
    Reply changed = server.call("POST", "/auth/change-password", token,
                                Json{{"current_password", kAdminPassword}, {"new_password", "123456"}});
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.json["must_reset_password"], false);
    EXPECT_EQ(changed.json["username"], "admin");
    // The token issued before the change keeps working, now past the gate, while the old password
    // no longer signs in.
    EXPECT_EQ(server.call("GET", "/products", token).status, 200);
    EXPECT_EQ(server.login("admin", kAdminPassword), "");
    EXPECT_NE(server.login("admin", "123456"), "");
}

TEST(ServerAuth, WithoutAConfiguredPasswordTheFirstAdminGetsARandomOneInAPrivateFile) {
    // Clearing admin_password makes the app generate one for the first admin. It writes that
    // password with a trailing newline to data/initial-admin-password.txt.
    InProcessServer server([](server::ServerConfig& c) { c.admin_password.reset(); });
    const auto& generated = server.app().generated_admin_password();
    ASSERT_TRUE(generated.has_value());
    EXPECT_GE(generated->size(), 12u);
    auto file = server.dir().path() / "data" / "initial-admin-password.txt";
    EXPECT_EQ(server.dir().read("data/initial-admin-password.txt"), *generated + "\n");
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking st_mode with 0777 keeps only the permission bits. 0600 means only the owner may read
    // or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Reply r = server.call("POST", "/auth/login", "", Json{{"username", "admin"}, {"password", *generated}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json["user"]["must_reset_password"], true);
    // Once it is changed the file goes: what it holds no longer signs anyone in.
    Reply changed = server.call("POST", "/auth/change-password", r.json["access_token"].get<std::string>(),
                                Json{{"current_password", *generated}, {"new_password", "a-new-secret"}});
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Every route with the role that calls it and the status it must get.
TEST(ServerAuth, RoleMatrix) {
    InProcessServer server;
    // The "nobody" role maps to an empty token, which call sends as no token. That gives 401 on
    // guarded routes and 200 on /health.
    std::map<std::string, std::string> tokens = {
        {"admin", server.admin_token()},
        {"manager", server.user_token("mgr", "manager")},
        {"cashier", server.user_token("csh", "cashier")},
        {"nobody", ""},
    };
    // The product exists before any row, so the GET, PATCH and stock-adjust rows have a target.
    // The DELETE rows come last because the manager's delete removes it, and the cashier's refused
    // delete must come first.
    std::int64_t product = server.create_product(Json{{"name", "Soap"}, {"price", 1.5}, {"stock", 10}});
    const std::string p = "/products/" + std::to_string(product);
    const Json new_product = {{"name", "Milk"}, {"price", 1.0}, {"stock", 1}};
    const Json adjust = {{"delta", 1}, {"reason", "count"}};
    const Json user = {{"username", "someone"}, {"password", "secret-1"}, {"role", "cashier"}};

    struct Row { const char* method; std::string path; const char* role; std::optional<Json> body; int status; };
    const std::vector<Row> rows = {
        {"GET", "/health", "nobody", std::nullopt, 200},
        {"GET", "/products", "cashier", std::nullopt, 200},
        {"GET", "/products", "nobody", std::nullopt, 401},
        {"GET", "/products/categories", "cashier", std::nullopt, 200},
        {"GET", p, "cashier", std::nullopt, 200},
        {"POST", "/products", "cashier", new_product, 403},
        {"POST", "/products", "manager", new_product, 201},
        {"PATCH", p, "cashier", Json{{"price", 2.0}}, 403},
        {"PATCH", p, "manager", Json{{"price", 2.0}}, 200},
        {"POST", p + "/stock-adjust", "cashier", adjust, 403},
        {"POST", p + "/stock-adjust", "manager", adjust, 200},
        {"GET", "/settings", "cashier", std::nullopt, 200},
        {"GET", "/settings", "nobody", std::nullopt, 401},
        {"PATCH", "/settings", "manager", Json{{"store_name", "X"}}, 403},
        {"PATCH", "/settings", "cashier", Json{{"store_name", "X"}}, 403},
        {"PATCH", "/settings", "admin", Json{{"store_name", "X"}}, 200},
        {"GET", "/users", "manager", std::nullopt, 403},
        {"GET", "/users", "cashier", std::nullopt, 403},
        {"GET", "/users", "admin", std::nullopt, 200},
        {"POST", "/users", "manager", user, 403},
        {"PATCH", "/users/1", "manager", Json{{"role", "admin"}}, 403},
        {"DELETE", "/users/1", "manager", std::nullopt, 403},
        {"GET", "/audit", "manager", std::nullopt, 403},
        {"GET", "/audit", "cashier", std::nullopt, 403},
        {"GET", "/audit", "admin", std::nullopt, 200},
        {"DELETE", p, "cashier", std::nullopt, 403},
        {"DELETE", p, "manager", std::nullopt, 200},
    };
    for (const Row& row : rows) {
        // tokens.at throws std::out_of_range for a role not in the map, so each row's role must be
        // one of the four keys.
        Reply r = server.call(row.method, row.path, tokens.at(row.role), row.body);
        EXPECT_EQ(r.status, row.status) << row.method << " " << row.path << " as " << row.role << ": " << r.body;
        // Every refusal, whatever its status, must still carry a string detail.
        if (r.status >= 400) {
            EXPECT_TRUE(r.json["detail"].is_string()) << row.method << " " << row.path;
        }
    }
}

}  // namespace
}  // namespace kavoru::testing
