#pragma once
// Store-wide settings.
#include "api/json.h"

namespace kavoru::settings_api {

// GET /settings -> StoreSettings
Json get_settings();
// PATCH /settings with exactly the given members, in the caller's order.
void update_settings(const Json& members);

}  // namespace kavoru::settings_api
