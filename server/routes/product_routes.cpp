/*
 * Registers the product endpoints on the router. Every handler captures one shared ProductService
 * built here. Reads are open to any signed-in user, while create, patch, delete and stock
 * adjustment need the admin or manager role. Each handler takes the path id, query or body from
 * the Call, hands it to the service and replies with JSON.
 */
#include <memory>

#include "routes/core_routes.h"
#include "services/product_service.h"

namespace kavoru::server {

void register_product_routes(FeatureContext& ctx) {
    // The service is held by a shared_ptr and captured by value in every lambda, so it stays alive
    // after this function returns.
    auto products = std::make_shared<ProductService>(ctx.services);
    const Access staff = Access::roles_of({"admin", "manager"});

    ctx.router.get("/products", Access::signed_in(), [products](Call& call) {
        // An absent low_stock parameter counts as false, so the plain list is filtered only by the
        // search text.
        bool low_stock = call.query_bool("low_stock").value_or(false);
        Json list = Json::array();
        for (const auto& p : products->list(call.query("search"), low_stock)) list.push_back(to_json(p));
        call.reply(list);
    });
    ctx.router.get("/products/categories", Access::signed_in(), [products](Call& call) {
        Json list = Json::array();
        for (const auto& c : products->categories()) list.push_back(c);
        call.reply(list);
    });
    // The (\d+) capture group is what path_id(1) reads; the PATCH, DELETE and stock-adjust routes
    // use the same pattern.
    ctx.router.get(R"(/products/(\d+))", Access::signed_in(), [products](Call& call) {
        call.reply(to_json(products->get(call.path_id(1))));
    });
    ctx.router.post("/products", staff, [products](Call& call) {
        call.reply(to_json(products->create(call.user(), call.body())), 201);
    });
    ctx.router.patch(R"(/products/(\d+))", staff, [products](Call& call) {
        call.reply(to_json(products->update(call.user(), call.path_id(1), call.body())));
    });
    ctx.router.del(R"(/products/(\d+))", staff, [products](Call& call) {
        auto id = call.path_id(1);
        // The service says whether the product was erased or only hidden. The reply reports the
        // two cases as separate flags so the client can tell them apart.
        auto outcome = products->remove(call.user(), id);
        Json reply;
        reply["id"] = id;
        reply["deleted"] = outcome == DeleteOutcome::Erased;
        reply["hidden"] = outcome == DeleteOutcome::Hidden;
        call.reply(reply);
    });
    ctx.router.post(R"(/products/(\d+)/stock-adjust)", staff, [products](Call& call) {
        Body body = call.body();
        // Both fields are read from the body before the service is called, so the request names
        // the change and its reason together.
        auto delta = body.required_int("delta");
        auto reason = body.required_string("reason");
        call.reply(to_json(products->adjust_stock(call.user(), call.path_id(1), delta, reason)));
    });
}

}  // namespace kavoru::server
