/*
 * Writes and reads audit_log rows and converts them to JSON. Optional members are bound and read
 * through the sql helpers, while required members use the statement directly.
 */
#include "storage/audit_store.h"

#include "storage/sql_util.h"

namespace kavoru::server {

void insert_audit(SQLite::Database& db, const AuditEntry& entry) {
    SQLite::Statement st(db,
                         "INSERT INTO audit_log (created_at, user_id, username, action, detail) "
                         "VALUES (?, ?, ?, ?, ?)");
    st.bind(1, entry.created_at);
    sql::bind(st, 2, entry.user_id);
    sql::bind(st, 3, entry.username);
    st.bind(4, entry.action);
    sql::bind(st, 5, entry.detail);
    st.exec();
}

std::vector<AuditEntry> select_audit(SQLite::Database& db, std::int64_t limit, const std::optional<std::string>& action) {
    // When action is bound as NULL, the IS NULL branch matches every row. Ordering by id gives
    // insertion order with the newest first, and LIMIT takes ?2.
    SQLite::Statement st(db,
                         "SELECT id, created_at, user_id, username, action, detail FROM audit_log "
                         "WHERE (?1 IS NULL OR action = ?1) ORDER BY id DESC LIMIT ?2");
    sql::bind(st, 1, action);
    st.bind(2, static_cast<std::int64_t>(limit));
    std::vector<AuditEntry> entries;
    while (st.executeStep()) {
        AuditEntry e;
        e.id = st.getColumn(0).getInt64();
        e.created_at = st.getColumn(1).getString();
        e.user_id = sql::opt_int(st.getColumn(2));
        e.username = sql::opt_text(st.getColumn(3));
        e.action = st.getColumn(4).getString();
        e.detail = sql::opt_text(st.getColumn(5));
        entries.push_back(std::move(e));
    }
    return entries;
}

Json to_json(const AuditEntry& entry) {
    Json j;
    j["id"] = entry.id;
    j["created_at"] = entry.created_at;
    // Missing members become JSON null rather than being left out, so every object carries all six
    // keys.
    j["user_id"] = entry.user_id ? Json(*entry.user_id) : Json(nullptr);
    j["username"] = entry.username ? Json(*entry.username) : Json(nullptr);
    j["action"] = entry.action;
    j["detail"] = entry.detail ? Json(*entry.detail) : Json(nullptr);
    return j;
}

}  // namespace kavoru::server
