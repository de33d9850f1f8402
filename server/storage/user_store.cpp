/*
 * Stores users and their sign-in tokens in SQLite. User queries share one column list that
 * read_user reads by position, turning the 0/1 flags into bools and the nullable lock time into an
 * optional. Inserts and updates write the flags back as 1 or 0, so the two stay in step. Tokens
 * are kept only by digest, looked up and deleted by it, and also removed in bulk per user or by
 * expiry time.
 */
#include "storage/user_store.h"

#include "storage/sql_util.h"

namespace kavoru::server {

namespace {

// Positions here are the getColumn indexes in read_user; keep both in the same order.
constexpr const char* kColumns =
    "id, username, password_hash, role, is_active, must_reset_password, failed_logins, locked_until, created_at";

UserRow read_user(SQLite::Statement& st) {
    UserRow u;
    u.id = st.getColumn(0).getInt64();
    u.username = st.getColumn(1).getString();
    u.password_hash = st.getColumn(2).getString();
    u.role = st.getColumn(3).getString();
    // Any nonzero stored value reads as true.
    u.is_active = st.getColumn(4).getInt() != 0;
    u.must_reset_password = st.getColumn(5).getInt() != 0;
    u.failed_logins = st.getColumn(6).getInt();
    // A NULL column becomes nullopt.
    u.locked_until = sql::opt_int(st.getColumn(7));
    u.created_at = st.getColumn(8).getString();
    return u;
}

}  // namespace

std::optional<UserRow> select_user(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM users WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    // No matching row gives nullopt rather than an exception.
    if (!st.executeStep()) return std::nullopt;
    return read_user(st);
}

std::optional<UserRow> select_user_by_name(SQLite::Database& db, const std::string& username) {
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM users WHERE username = ?");
    st.bind(1, username);
    if (!st.executeStep()) return std::nullopt;
    return read_user(st);
}

std::vector<UserRow> select_users(SQLite::Database& db) {
    SQLite::Statement st(db, std::string("SELECT ") + kColumns + " FROM users ORDER BY id");
    std::vector<UserRow> users;
    while (st.executeStep()) users.push_back(read_user(st));
    return users;
}

std::int64_t count_users(SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT COUNT(*) FROM users");
    // COUNT(*) always yields exactly one row, so the step's result needs no check; an empty table
    // gives 0.
    st.executeStep();
    return st.getColumn(0).getInt64();
}

std::int64_t count_active_admins(SQLite::Database& db) {
    // Only rows with role exactly 'admin' and is_active 1 count, so a disabled admin is left out.
    SQLite::Statement st(db, "SELECT COUNT(*) FROM users WHERE role = 'admin' AND is_active = 1");
    st.executeStep();
    return st.getColumn(0).getInt64();
}

std::int64_t insert_user(SQLite::Database& db, const UserRow& u) {
    SQLite::Statement st(db,
                         "INSERT INTO users (username, password_hash, role, is_active, must_reset_password, "
                         "failed_logins, locked_until, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, u.username);
    st.bind(2, u.password_hash);
    st.bind(3, u.role);
    // Flags go in as 1 or 0, the values read_user and the admin count expect.
    st.bind(4, u.is_active ? 1 : 0);
    st.bind(5, u.must_reset_password ? 1 : 0);
    st.bind(6, u.failed_logins);
    // An empty locked_until is stored as NULL.
    sql::bind(st, 7, u.locked_until);
    st.bind(8, u.created_at);
    st.exec();
    return db.getLastInsertRowid();
}

void update_user(SQLite::Database& db, const UserRow& u) {
    SQLite::Statement st(db,
                         "UPDATE users SET username = ?, password_hash = ?, role = ?, is_active = ?, "
                         "must_reset_password = ?, failed_logins = ?, locked_until = ? WHERE id = ?");
    st.bind(1, u.username);
    st.bind(2, u.password_hash);
    st.bind(3, u.role);
    st.bind(4, u.is_active ? 1 : 0);
    st.bind(5, u.must_reset_password ? 1 : 0);
    st.bind(6, u.failed_logins);
    sql::bind(st, 7, u.locked_until);
    // id is only the row selector and created_at is never written; an id with no row updates
    // nothing, without error.
    st.bind(8, static_cast<std::int64_t>(u.id));
    st.exec();
}

// Rows are keyed by the digest string the caller gives, so select_token and delete_token must be
// passed the same string.
void insert_token(SQLite::Database& db, const std::string& digest, std::int64_t user_id,
                  const std::string& created_at, std::int64_t expires_at) {
    SQLite::Statement st(db,
                         "INSERT INTO auth_tokens (token_digest, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)");
    st.bind(1, digest);
    st.bind(2, static_cast<std::int64_t>(user_id));
    st.bind(3, created_at);
    st.bind(4, static_cast<std::int64_t>(expires_at));
    st.exec();
}

std::optional<TokenRow> select_token(SQLite::Database& db, const std::string& digest) {
    SQLite::Statement st(db, "SELECT user_id, expires_at FROM auth_tokens WHERE token_digest = ?");
    st.bind(1, digest);
    if (!st.executeStep()) return std::nullopt;
    // Fields fill in the SELECT's order: user_id, then expires_at.
    return TokenRow{st.getColumn(0).getInt64(), st.getColumn(1).getInt64()};
}

void delete_token(SQLite::Database& db, const std::string& digest) {
    SQLite::Statement st(db, "DELETE FROM auth_tokens WHERE token_digest = ?");
    st.bind(1, digest);
    st.exec();
}

void delete_tokens_of_user(SQLite::Database& db, std::int64_t user_id) {
    SQLite::Statement st(db, "DELETE FROM auth_tokens WHERE user_id = ?");
    st.bind(1, static_cast<std::int64_t>(user_id));
    st.exec();
}

void delete_expired_tokens(SQLite::Database& db, std::int64_t now) {
    // The comparison is <=, so a token whose expires_at equals now, for example both 1000, is
    // deleted.
    SQLite::Statement st(db, "DELETE FROM auth_tokens WHERE expires_at <= ?");
    st.bind(1, static_cast<std::int64_t>(now));
    st.exec();
}

// Builds the public fields only: id, username, role, both flags and created_at.
Json to_json(const UserRow& u) {
    Json j;
    j["id"] = u.id;
    j["username"] = u.username;
    j["role"] = u.role;
    j["is_active"] = u.is_active;
    j["must_reset_password"] = u.must_reset_password;
    j["created_at"] = u.created_at;
    return j;
}

}  // namespace kavoru::server
