/*
 * Bundles the sales feature under the name "sales" with its schema migrations and a setup
 * callback. The callback registers the sale, order, cash-session and report routes on the feature
 * context.
 */
#include "routes/sales_routes.h"
#include "storage/sales_schema.h"

namespace kavoru::server {

Feature sales_feature() {
    return {"sales", sales_migrations(), [](FeatureContext& ctx) {
                register_sale_routes(ctx);
                register_order_routes(ctx);
                register_cash_session_routes(ctx);
                register_report_routes(ctx);
            }};
}

}  // namespace kavoru::server
