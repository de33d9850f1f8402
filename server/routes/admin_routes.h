#pragma once
#include "app/feature.h"

namespace kavoru::server {

// /admin: backups and sample products (administrators). Also starts the automatic
// backups, which stop when the server's routes are torn down.
void register_admin_routes(FeatureContext& ctx);

}  // namespace kavoru::server
