/*
 * Lists the server's features in registration order, each with its schema migrations and the
 * function that registers its routes.
 */
#include "app/feature.h"

#include "routes/admin_routes.h"
#include "routes/core_routes.h"
#include "routes/receiving_routes.h"
#include "routes/sales_routes.h"
#include "routes/supplier_routes.h"
#include "storage/core_schema.h"
#include "storage/receiving_schema.h"

namespace kavoru::server {

std::vector<Feature> all_features() {
    // Only core and suppliers bring migrations here; receiving and admin bring none, and
    // sales_feature() builds its own entry.
    return {
        {"core", core_migrations(), register_core_routes},
        {"suppliers", receiving_migrations(), register_supplier_routes},
        {"receiving", {}, register_receiving_routes},
        {"admin", {}, register_admin_routes},
        sales_feature(),
    };
}

}  // namespace kavoru::server
