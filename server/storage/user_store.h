/*
 * Declares UserRow and TokenRow and the functions that query, insert, update and delete them in an
 * open SQLite database; user rows turn into JSON through to_json.
 */
#pragma once
// Users and their sign-in tokens.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/json.h"

namespace kavoru::server {

// One users row; insert_user does not write id and returns the new one instead.
struct UserRow {
    std::int64_t id = 0;
    std::string username;
    std::string password_hash;
    std::string role;
    // A default-built user is active, with no reset pending and no failed sign-ins.
    bool is_active = true;
    bool must_reset_password = false;
    int failed_logins = 0;
    std::optional<std::int64_t> locked_until;  // epoch seconds
    std::string created_at;
};

std::optional<UserRow> select_user(SQLite::Database& db, std::int64_t id);
std::optional<UserRow> select_user_by_name(SQLite::Database& db, const std::string& username);
std::vector<UserRow> select_users(SQLite::Database& db);
std::int64_t count_users(SQLite::Database& db);
std::int64_t count_active_admins(SQLite::Database& db);
std::int64_t insert_user(SQLite::Database& db, const UserRow& user);
// Writes every member but id and created_at.
void update_user(SQLite::Database& db, const UserRow& user);

void insert_token(SQLite::Database& db, const std::string& digest, std::int64_t user_id,
                  const std::string& created_at, std::int64_t expires_at);
// The two token columns select_token reads back.
struct TokenRow {
    std::int64_t user_id = 0;
    std::int64_t expires_at = 0;
};
std::optional<TokenRow> select_token(SQLite::Database& db, const std::string& digest);
void delete_token(SQLite::Database& db, const std::string& digest);
void delete_tokens_of_user(SQLite::Database& db, std::int64_t user_id);
// Removes tokens whose expires_at is at or before now.
void delete_expired_tokens(SQLite::Database& db, std::int64_t now);

// The public record: never the hash or the lockout counters.
Json to_json(const UserRow& user);

}  // namespace kavoru::server
