#pragma once
// What every service is built from.
#include <optional>
#include <string>

#include "app/config.h"
#include "core/clock.h"
#include "core/current_user.h"
#include "storage/db.h"

namespace kavoru::server {

struct ServiceContext {
    const ServerConfig& config;
    Db& db;
    Clock& clock;
};

// Writes one audit entry in the caller's transaction; `actor` may be null (a failed
// sign-in of an unknown name), then `username` names who tried.
void record_audit(SQLite::Database& db, const Clock& clock, const CurrentUser* actor, const std::string& action,
                  const std::string& detail, const std::optional<std::string>& username = std::nullopt);

}  // namespace kavoru::server
