#include "app/feature.h"

#include "routes/core_routes.h"
#include "storage/core_schema.h"

namespace kavoru::server {

std::vector<Feature> all_features() {
    return {
        {"core", core_migrations(), register_core_routes},
    };
}

}  // namespace kavoru::server
