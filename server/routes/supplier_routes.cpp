/*
 * Registers supplier listing and creation for admins and managers, sharing one SupplierService.
 * Creation answers 201, and the service receives only the body, not the acting user.
 */
#include "routes/supplier_routes.h"

#include <memory>

#include "services/supplier_service.h"

namespace kavoru::server {

void register_supplier_routes(FeatureContext& ctx) {
    auto suppliers = std::make_shared<SupplierService>(ctx.services);
    const Access staff = Access::roles_of({"admin", "manager"});

    ctx.router.get("/suppliers", staff, [suppliers](Call& call) {
        Json list = Json::array();
        for (const auto& s : suppliers->list()) list.push_back(to_json(s));
        call.reply(list);
    });
    ctx.router.post("/suppliers", staff, [suppliers](Call& call) {
        call.reply(to_json(suppliers->create(call.body())), 201);
    });
}

}  // namespace kavoru::server
