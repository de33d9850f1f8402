/*
 * Registers the order endpoints over one OrderService shared by all handlers. Request bodies are
 * passed through parse_json on the raw body rather than call.body(), so the JSON-object check that
 * call.body() makes is not applied here. Creating and settling pass the signed-in user to the
 * service; the other actions pass only the ids taken from the path.
 */
#include <memory>

#include "http/body.h"
#include "http/errors.h"
#include "routes/sales_routes.h"
#include "services/order_service.h"

namespace kavoru::server {

// Every role works with orders: waiters take them, whoever is at the till settles them.
void register_order_routes(FeatureContext& ctx) {
    auto orders = std::make_shared<OrderService>(ctx.services);
    const Access anyone = Access::signed_in();

    ctx.router.post("/orders", anyone, [orders](Call& call) {
        call.reply(to_json(orders->create(call.user(), parse_json(call.request().body))), 201);
    });
    ctx.router.get("/orders", anyone, [orders](Call& call) {
        Json list = Json::array();
        // The status filter is passed as given, and nullopt when it is absent, which lists orders
        // without filtering.
        for (const auto& order : orders->list(call.query("status"))) list.push_back(to_json(order));
        call.reply(list);
    });
    ctx.router.get(R"(/orders/(\d+))", anyone, [orders](Call& call) {
        call.reply(to_json(orders->get(call.path_id(1))));
    });
    ctx.router.post(R"(/orders/(\d+)/items)", anyone, [orders](Call& call) {
        call.reply(to_json(orders->add_items(call.path_id(1), parse_json(call.request().body))));
    });
    // Group 1 is the order id and group 2 is the item id within it.
    ctx.router.del(R"(/orders/(\d+)/items/(\d+))", anyone, [orders](Call& call) {
        call.reply(to_json(orders->remove_item(call.path_id(1), call.path_id(2))));
    });
    ctx.router.post(R"(/orders/(\d+)/cancel)", anyone, [orders](Call& call) {
        call.reply(to_json(orders->cancel(call.path_id(1))));
    });
    ctx.router.post(R"(/orders/(\d+)/settle)", anyone, [orders](Call& call) {
        call.reply(to_json(orders->settle(call.user(), call.path_id(1), parse_json(call.request().body))));
    });
}

}  // namespace kavoru::server
