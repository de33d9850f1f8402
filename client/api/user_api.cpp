/*
 * User account calls. Apart from the list, each one sends its request and discards the reply.
 */
#include "api/user_api.h"

#include <string>

#include "api/endpoint_support.h"
#include "api/http.h"

namespace kavoru::user_api {

Json list_users() { return get("/users").value(); }

void create_user(std::string_view username, std::string_view password, std::string_view role) {
    Json body = Json::object();
    body["username"] = std::string(username);
    // The password is placed in the POST body exactly as given.
    body["password"] = std::string(password);
    body["role"] = std::string(role);
    post("/users", {}, body);
}

void update_user(std::int64_t user_id, const Json& members) {
    patch("/users/" + endpoint::id(user_id), {}, members);
}

// Deactivation is a DELETE on the user's path, and the reply is ignored.
void deactivate_user(std::int64_t user_id) { delete_("/users/" + endpoint::id(user_id)); }

}  // namespace kavoru::user_api
