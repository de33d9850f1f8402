/*
 * Checks SessionState, which holds an optional token and a user record. It starts signed out, and
 * set_login fills both. The username, role, user_id and has_role readers answer from the record.
 * clear empties both, and replace_user swaps the record while keeping the token.
 */
#include <gtest/gtest.h>

#include <string>

#include "session.h"

namespace kavoru {
namespace {

// must_reset defaults to JSON null, which still adds the member; only a discarded value leaves it
// out, as the absent row needs.
Json user(const std::string& role, Json must_reset = nullptr) {
    Json u = {{"id", 7}, {"username", "amina"}, {"full_name", "Amina W"}, {"role", role}};
    if (!must_reset.is_discarded()) u["must_reset_password"] = must_reset;
    return u;
}

TEST(SessionState, StartsSignedOut) {
    SessionState s;
    EXPECT_FALSE(s.is_authenticated());
    EXPECT_FALSE(s.role().has_value());
    EXPECT_FALSE(s.must_reset_password());
    EXPECT_FALSE(s.has_role({"admin", "manager", "cashier"}));
}

TEST(SessionState, ClearForgetsTokenAndUser) {
    SessionState s;
    s.set_login("tok-1", user("admin"));
    ASSERT_TRUE(s.has_role({"admin"}));
    s.clear();
    EXPECT_FALSE(s.is_authenticated());
    EXPECT_FALSE(s.token.has_value());
    EXPECT_FALSE(s.username().has_value());
    EXPECT_FALSE(s.role().has_value());
    EXPECT_FALSE(s.user_id().has_value());
    for (const char* role : {"admin", "manager", "cashier"}) EXPECT_FALSE(s.has_role({role})) << role;
    EXPECT_FALSE(s.has_role({"admin", "manager", "cashier"}));
}

TEST(SessionState, ReadsTheUserRecord) {
    SessionState s;
    s.set_login("tok-1", user("cashier"));
    EXPECT_EQ(s.token, "tok-1");
    EXPECT_EQ(s.username(), "amina");
    EXPECT_EQ(s.role(), "cashier");
    EXPECT_EQ(s.user_id(), 7);
    EXPECT_FALSE(s.has_role({"admin", "manager"}));
    EXPECT_TRUE(s.has_role({"manager", "cashier"}));
    // An empty role list does not match a signed-in cashier.
    EXPECT_FALSE(s.has_role({}));
}

// Only a JSON true counts; false, null and a missing member all read as no reset needed.
TEST(SessionState, MustResetPasswordOnlyWhenTrue) {
    struct Row {
        const char* name;
        Json value;  // discarded: member absent
        bool expected;
    };
    const Row rows[] = {
        {"true", true, true},
        {"false", false, false},
        {"null", nullptr, false},
        {"absent", Json(Json::value_t::discarded), false},
    };
    for (const Row& row : rows) {
        SessionState s;
        s.set_login("tok", user("admin", row.value));
        EXPECT_EQ(s.must_reset_password(), row.expected) << row.name;
    }
}

TEST(SessionState, ReplacingTheUserKeepsTheToken) {
    SessionState s;
    s.set_login("tok-keep", user("manager", true));
    ASSERT_TRUE(s.must_reset_password());
    s.replace_user(user("manager", false));
    EXPECT_EQ(s.token, "tok-keep");
    EXPECT_TRUE(s.is_authenticated());
    EXPECT_FALSE(s.must_reset_password());
    EXPECT_EQ(s.role(), "manager");
}

}  // namespace
}  // namespace kavoru
