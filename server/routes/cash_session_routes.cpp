/*
 * Exposes cash drawer sessions through one CashSessionService shared by all handlers. Each handler
 * passes the signed-in user, the numeric id from the path and the body JSON straight to the
 * service.
 */
#include <memory>

#include "http/errors.h"
#include "routes/sales_routes.h"
#include "services/cash_session_service.h"

namespace kavoru::server {

// Every role: the drawer belongs to the terminal, not to whoever is signed in.
void register_cash_session_routes(FeatureContext& ctx) {
    auto drawers = std::make_shared<CashSessionService>(ctx.services);
    const Access anyone = Access::signed_in();

    ctx.router.get("/cash-sessions/current", anyone, [drawers](Call& call) {
        // A missing terminal_name is passed as nullopt. When there is no session, the reply is
        // JSON null with status 200, not a 404.
        auto session = drawers->current(call.query("terminal_name"));
        call.reply(session ? to_json(*session) : Json(nullptr));
    });
    ctx.router.post("/cash-sessions", anyone, [drawers](Call& call) {
        call.reply(to_json(drawers->open(call.user(), call.body().json())), 201);
    });
    ctx.router.post(R"(/cash-sessions/(\d+)/movements)", anyone, [drawers](Call& call) {
        drawers->add_movement(call.user(), call.path_id(1), call.body().json());
        // The movement reply carries only an ok flag, not the stored movement.
        call.reply(Json{{"ok", true}}, 201);
    });
    ctx.router.get(R"(/cash-sessions/(\d+)/report)", anyone, [drawers](Call& call) {
        call.reply(drawers->report(call.path_id(1)));
    });
    ctx.router.post(R"(/cash-sessions/(\d+)/close)", anyone, [drawers](Call& call) {
        call.reply(drawers->close(call.user(), call.path_id(1), call.body().json()));
    });
}

}  // namespace kavoru::server
