#pragma once
// User accounts.
#include <cstdint>
#include <string_view>

#include "api/json.h"

namespace kavoru::user_api {

// GET /users -> array of User
Json list_users();
// POST /users {username, password, role}
void create_user(std::string_view username, std::string_view password, std::string_view role);
// PATCH /users/{id} with exactly the given members, in the caller's order.
void update_user(std::int64_t user_id, const Json& members);
// DELETE /users/{id}
void deactivate_user(std::int64_t user_id);

}  // namespace kavoru::user_api
