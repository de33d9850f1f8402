/*
 * Registers the health, auth, user, settings, product and audit route groups, in that fixed order.
 */
#include "routes/core_routes.h"

namespace kavoru::server {

void register_core_routes(FeatureContext& ctx) {
    register_health_routes(ctx);
    register_auth_routes(ctx);
    register_user_routes(ctx);
    register_settings_routes(ctx);
    register_product_routes(ctx);
    register_audit_routes(ctx);
}

void register_health_routes(FeatureContext& ctx) {
    // Public, so it answers without a bearer token.
    ctx.router.get("/health", Access::anyone(), [](Call& call) { call.reply(Json{{"status", "ok"}}); });
}

}  // namespace kavoru::server
