/*
 * Reads the store settings and sends partial updates holding exactly the members the caller gives.
 */
#include "api/settings_api.h"

#include "api/http.h"

namespace kavoru::settings_api {

Json get_settings() { return get("/settings").value(); }

void update_settings(const Json& members) { patch("/settings", {}, members); }

}  // namespace kavoru::settings_api
