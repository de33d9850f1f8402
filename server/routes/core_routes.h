#pragma once
#include "app/feature.h"

namespace kavoru::server {

// /health, /auth, /users, /settings, /products and /audit.
void register_core_routes(FeatureContext& ctx);

void register_health_routes(FeatureContext& ctx);
void register_auth_routes(FeatureContext& ctx);
void register_user_routes(FeatureContext& ctx);
void register_settings_routes(FeatureContext& ctx);
void register_product_routes(FeatureContext& ctx);
void register_audit_routes(FeatureContext& ctx);

}  // namespace kavoru::server
