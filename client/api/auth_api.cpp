/*
 * Builds the JSON bodies for login and password change and posts them through the shared HTTP
 * layer, returning the reply's JSON.
 */
#include "api/auth_api.h"

#include <string>

#include "api/http.h"

namespace kavoru::auth_api {

Json login(std::string_view username, std::string_view password) {
    Json body = Json::object();
    body["username"] = std::string(username);
    body["password"] = std::string(password);
    // The empty braces are the query, so the body goes in the third argument and is sent as
    // application/json; value() throws if the reply is not JSON.
    return post("/auth/login", {}, body).value();
}

Json change_password(std::string_view current_password, std::string_view new_password) {
    Json body = Json::object();
    body["current_password"] = std::string(current_password);
    body["new_password"] = std::string(new_password);
    return post("/auth/change-password", {}, body).value();
}

}  // namespace kavoru::auth_api
