#pragma once
// The audit log.
#include <cstdint>
#include <string_view>

#include "api/json.h"

namespace kavoru::audit_api {

// GET /audit?limit=..[&action=..] -> array of AuditEntry; an empty action lists all.
Json list_audit(std::int64_t limit = 200, std::string_view action = "");

}  // namespace kavoru::audit_api
