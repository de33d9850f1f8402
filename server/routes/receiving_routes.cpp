/*
 * Registers the goods-receipt endpoints, for listing and recording receipts. Both need the admin
 * or manager role and share one ReceivingService.
 */
#include "routes/receiving_routes.h"

#include <memory>

#include "services/receiving_service.h"

namespace kavoru::server {

void register_receiving_routes(FeatureContext& ctx) {
    auto receiving = std::make_shared<ReceivingService>(ctx.services);
    const Access staff = Access::roles_of({"admin", "manager"});

    ctx.router.get("/receiving", staff, [receiving](Call& call) {
        Json list = Json::array();
        for (const auto& r : receiving->list()) list.push_back(to_json(r));
        call.reply(list);
    });
    ctx.router.post("/receiving", staff, [receiving](Call& call) {
        // The receipt is recorded against the signed-in user and answered with 201.
        call.reply(to_json(receiving->receive(call.user(), call.body())), 201);
    });
}

}  // namespace kavoru::server
