#pragma once
// Login and password change.
#include <string_view>

#include "api/json.h"

namespace kavoru::auth_api {

// POST /auth/login -> LoginReply (access_token, user)
Json login(std::string_view username, std::string_view password);
// POST /auth/change-password -> the updated User
Json change_password(std::string_view current_password, std::string_view new_password);

}  // namespace kavoru::auth_api
