/*
 * Keeps the sign-in as two optionals: a bearer token and the whole user record. Each user question
 * reads one member of that record, so with no record it gives nullopt or false. Signed in depends
 * only on the token.
 */
#include "session.h"

namespace kavoru {

void SessionState::set_login(std::string access_token, Json user_record) {
    token = std::move(access_token);
    user = std::move(user_record);
}

void SessionState::clear() {
    token.reset();
    user.reset();
}

void SessionState::replace_user(Json user_record) { user = std::move(user_record); }

bool SessionState::is_authenticated() const { return token.has_value(); }

std::optional<std::string> SessionState::role() const {
    return user ? opt_string(*user, "role") : std::nullopt;
}

std::optional<std::string> SessionState::username() const {
    return user ? opt_string(*user, "username") : std::nullopt;
}

std::optional<std::int64_t> SessionState::user_id() const {
    return user ? opt_int(*user, "id") : std::nullopt;
}

bool SessionState::must_reset_password() const {
    return user && get_bool(*user, "must_reset_password", false);
}

// An empty list, or a record with no role, gives false. Otherwise it is true when any entry equals
// the role exactly.
bool SessionState::has_role(std::initializer_list<std::string_view> roles) const {
    auto current = role();
    if (!current) return false;
    for (auto r : roles)
        if (r == *current) return true;
    return false;
}

SessionState& session() {
    static SessionState instance;
    return instance;
}

}  // namespace kavoru
