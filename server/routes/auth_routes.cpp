/*
 * Handles login, open to anyone, and password change, allowed for accounts that must still replace
 * their password; both hand the work to AuthService.
 */
#include "routes/core_routes.h"
#include "storage/user_store.h"

namespace kavoru::server {

void register_auth_routes(FeatureContext& ctx) {
    AuthService& auth = ctx.auth;
    ctx.router.post("/auth/login", Access::anyone(), [&auth](Call& call) {
        Body body = call.body();
        // Only the username is trimmed; spaces around the password are kept and count.
        std::string username = trim(body.required_string("username"));
        std::string password = body.required_string("password");
        call.reply(auth.login(username, password));
    });
    ctx.router.post("/auth/change-password", Access::password_change(), [&auth](Call& call) {
        Body body = call.body();
        std::string current = body.required_string("current_password");
        std::string replacement = body.required_string("new_password");
        // call.user() is available because the router sets it for every non-public route,
        // including this one.
        call.reply(to_json(auth.change_password(call.user(), current, replacement)));
    });
}

}  // namespace kavoru::server
