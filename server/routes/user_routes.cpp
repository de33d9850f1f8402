/*
 * Registers user administration, all limited to admins, over one UserService that is also given
 * the auth component. Creation needs a username, password and role. Patching fills a UserChanges
 * with only the fields sent, and DELETE deactivates the account.
 */
#include <memory>

#include "routes/core_routes.h"
#include "services/user_service.h"

namespace kavoru::server {

void register_user_routes(FeatureContext& ctx) {
    auto users = std::make_shared<UserService>(ctx.services, ctx.auth);
    const Access admin = Access::roles_of({"admin"});

    ctx.router.get("/users", admin, [users](Call& call) {
        Json list = Json::array();
        for (const auto& u : users->list()) list.push_back(to_json(u));
        call.reply(list);
    });
    ctx.router.post("/users", admin, [users](Call& call) {
        Body body = call.body();
        auto created = users->create(call.user(), body.required_string("username"), body.required_string("password"),
                                     body.required_string("role"));
        call.reply(to_json(created), 201);
    });
    ctx.router.patch(R"(/users/(\d+))", admin, [users](Call& call) {
        Body body = call.body();
        UserChanges changes;
        // Fields absent from the body stay unset in UserChanges. Fields that are present are still
        // read through the required_* accessors.
        if (body.has("username")) changes.username = body.required_string("username");
        // An empty password keeps the current one, as the user window sends it.
        if (auto password = body.optional_string("password"); password && !password->empty()) {
            changes.password = password;
        }
        if (body.has("role")) changes.role = body.required_string("role");
        if (body.has("is_active")) changes.is_active = body.required_bool("is_active");
        call.reply(to_json(users->update(call.user(), call.path_id(1), changes)));
    });
    ctx.router.del(R"(/users/(\d+))", admin, [users](Call& call) {
        // DELETE maps to deactivate, and the reply is the resulting user rather than a bare
        // status.
        call.reply(to_json(users->deactivate(call.user(), call.path_id(1))));
    });
}

}  // namespace kavoru::server
