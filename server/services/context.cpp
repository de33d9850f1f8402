/*
 * Writes one audit row stamped with the clock's ISO time. When an actor is given, its id and name
 * are recorded, and the separate username is used only when the actor is null.
 */
#include "services/context.h"

#include "storage/audit_store.h"

namespace kavoru::server {

void record_audit(SQLite::Database& db, const Clock& clock, const CurrentUser* actor, const std::string& action,
                  const std::string& detail, const std::optional<std::string>& username) {
    AuditEntry entry;
    entry.created_at = clock.now_iso();
    if (actor) {
        entry.user_id = actor->id;
        entry.username = actor->username;
    } else {
        entry.username = username;
    }
    entry.action = action;
    entry.detail = detail;
    insert_audit(db, entry);
}

}  // namespace kavoru::server
