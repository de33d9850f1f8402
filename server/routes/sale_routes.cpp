/*
 * Registers the sale endpoints over one shared SaleService. Checkout, listing, fetching and the
 * receipt PDF are open to any signed-in user, and refunds need the admin or manager role. Every
 * handler passes the current user to the service along with the request data.
 */
#include <memory>

#include "core/json.h"
#include "http/body.h"
#include "http/errors.h"
#include "routes/sales_routes.h"
#include "services/sale_service.h"

namespace kavoru::server {

void register_sale_routes(FeatureContext& ctx) {
    auto sales = std::make_shared<SaleService>(ctx.services);
    const Access staff = Access::roles_of({"admin", "manager"});

    ctx.router.post("/sales", Access::signed_in(), [sales](Call& call) {
        // The raw request body is parsed with parse_json rather than read through call.body(). The
        // created sale comes back with 201.
        call.reply(to_json(sales->checkout(call.user(), parse_json(call.request().body))), 201);
    });
    ctx.router.get("/sales", Access::signed_in(), [sales](Call& call) {
        DateRange range = parse_date_range(call.query("date_from"), call.query("date_to"));
        Json list = Json::array();
        for (const auto& sale : sales->list(call.user(), range)) list.push_back(to_json(sale));
        call.reply(list);
    });
    ctx.router.get(R"(/sales/(\d+))", Access::signed_in(), [sales](Call& call) {
        call.reply(to_json(sales->get(call.user(), call.path_id(1))));
    });
    ctx.router.post(R"(/sales/(\d+)/refund)", staff, [sales](Call& call) {
        call.reply(to_json(sales->refund(call.user(), call.path_id(1), parse_json(call.request().body))));
    });
    // The escaped dot makes the route match only a literal ".pdf" suffix. The reply is raw bytes
    // with the PDF content type instead of JSON.
    ctx.router.get(R"(/sales/(\d+)/receipt\.pdf)", Access::signed_in(), [sales](Call& call) {
        call.reply_bytes(sales->receipt_pdf(call.user(), call.path_id(1)), "application/pdf");
    });
}

}  // namespace kavoru::server
