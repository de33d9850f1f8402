#pragma once
// The audit log: who did what and when. Features write entries inside their own
// transaction, so an action and its entry are stored together or not at all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/json.h"

namespace kavoru::server {

struct AuditEntry {
    std::int64_t id = 0;
    std::string created_at;
    std::optional<std::int64_t> user_id;
    std::optional<std::string> username;
    std::string action;
    std::optional<std::string> detail;
};

void insert_audit(SQLite::Database& db, const AuditEntry& entry);
// Newest first; `action` filters to one action code.
std::vector<AuditEntry> select_audit(SQLite::Database& db, std::int64_t limit, const std::optional<std::string>& action);

Json to_json(const AuditEntry& entry);

}  // namespace kavoru::server
