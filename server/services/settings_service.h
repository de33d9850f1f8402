#pragma once
#include "core/json.h"
#include "http/body.h"
#include "services/context.h"
#include "storage/settings_store.h"

namespace kavoru::server {

class SettingsService {
public:
    explicit SettingsService(ServiceContext ctx) : ctx_(ctx) {}

    StoreSettings get();
    // Changes only the members present in `body`; 422 for a refused value.
    StoreSettings update(const CurrentUser& actor, const Body& body);

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
