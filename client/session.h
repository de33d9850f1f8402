#pragma once
// Who is signed in on this terminal: the bearer token and the user record of the last
// login. Memory only; every start begins signed out. GUI thread only.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "api/json.h"

namespace kavoru {

class SessionState {
public:
    std::optional<std::string> token;
    std::optional<Json> user;  // held whole, as received

    void set_login(std::string access_token, Json user_record);
    void clear();
    // The password change replaces the user record; the token stays.
    void replace_user(Json user_record);

    bool is_authenticated() const;
    std::optional<std::string> role() const;
    std::optional<std::string> username() const;
    std::optional<std::int64_t> user_id() const;
    bool must_reset_password() const;
    bool has_role(std::initializer_list<std::string_view> roles) const;
};

// The one session of the program.
SessionState& session();

}  // namespace kavoru
