#pragma once
#include "app/feature.h"

namespace kavoru::server {

// /receiving: goods receipts (administrators and managers).
void register_receiving_routes(FeatureContext& ctx);

}  // namespace kavoru::server
