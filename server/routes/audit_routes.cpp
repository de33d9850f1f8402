/*
 * Serves the audit log to administrators, read through db.read with an optional filter on action.
 */
#include <algorithm>

#include "http/errors.h"
#include "routes/core_routes.h"
#include "storage/audit_store.h"

namespace kavoru::server {

void register_audit_routes(FeatureContext& ctx) {
    Db& db = ctx.services.db;
    ctx.router.get("/audit", Access::roles_of({"admin"}), [&db](Call& call) {
        // The limit defaults to 200, below 1 it is a 422, and above 5000 it is capped, so
        // limit=9000 reads 5000. An empty action parameter counts as no filter.
        std::int64_t limit = call.query_int("limit").value_or(200);
        if (limit < 1) throw unprocessable("The limit must be at least 1.");
        limit = std::min<std::int64_t>(limit, 5000);
        std::optional<std::string> action = call.query("action");
        if (action && action->empty()) action.reset();
        auto entries = db.read([&](SQLite::Database& conn) { return select_audit(conn, limit, action); });
        Json list = Json::array();
        for (const auto& e : entries) list.push_back(to_json(e));
        call.reply(list);
    });
}

}  // namespace kavoru::server
