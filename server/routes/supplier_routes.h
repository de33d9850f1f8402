#pragma once
#include "app/feature.h"

namespace kavoru::server {

// /suppliers (administrators and managers).
void register_supplier_routes(FeatureContext& ctx);

}  // namespace kavoru::server
