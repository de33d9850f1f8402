/*
 * Exposes the shop settings. Any signed-in user may read them, and only admins may patch them
 * through a shared SettingsService that is given the acting user.
 */
#include <memory>

#include "routes/core_routes.h"
#include "services/settings_service.h"

namespace kavoru::server {

void register_settings_routes(FeatureContext& ctx) {
    auto settings = std::make_shared<SettingsService>(ctx.services);
    ctx.router.get("/settings", Access::signed_in(), [settings](Call& call) {
        call.reply(to_json(settings->get()));
    });
    ctx.router.patch("/settings", Access::roles_of({"admin"}), [settings](Call& call) {
        call.reply(to_json(settings->update(call.user(), call.body())));
    });
}

}  // namespace kavoru::server
