/*
 * Fetches audit entries; an empty action becomes an empty QueryValue, which leaves it out of the
 * query, so only limit is sent.
 */
#include "api/audit_api.h"

#include "api/endpoint_support.h"
#include "api/http.h"

namespace kavoru::audit_api {

Json list_audit(std::int64_t limit, std::string_view action) {
    return get("/audit", {{"limit", limit}, {"action", endpoint::when_given(action)}}).value();
}

}  // namespace kavoru::audit_api
