/*
 * Opens the shared SQLite connection, supplies the Scope used by Db::transaction, and applies
 * numbered migrations. Scope begins an IMMEDIATE transaction and raises depth_, so nested
 * transaction calls join it; its destructor rolls back unless commit ran.
 */
#include "storage/db.h"

#include <algorithm>
#include <stdexcept>

namespace kavoru::server {

Db::Db(const std::filesystem::path& file)
    : db_(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX) {
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=ON");
    db_.setBusyTimeout(5000);
}

Db::Scope::Scope(Db& db) : db_(db) {
    db_.db_.exec("BEGIN IMMEDIATE");
    ++db_.depth_;
}

// Errors from ROLLBACK are swallowed because a destructor may run while an exception is already
// unwinding. If COMMIT threw, done_ is still false and this rolls back.
Db::Scope::~Scope() {
    --db_.depth_;
    if (!done_) {
        try {
            db_.db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Db::Scope::commit() {
    db_.db_.exec("COMMIT");
    done_ = true;
}

int Db::schema_version() {
    return read([](SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); });
}

void Db::migrate(std::vector<Migration> migrations) {
    std::sort(migrations.begin(), migrations.end(),
              [](const Migration& a, const Migration& b) { return a.version < b.version; });
    for (std::size_t i = 1; i < migrations.size(); ++i) {
        if (migrations[i].version == migrations[i - 1].version) {
            throw std::logic_error("two schema migrations share the number " +
                                   std::to_string(migrations[i].version) + ": " + migrations[i - 1].name +
                                   " and " + migrations[i].name);
        }
    }
    int current = schema_version();
    int newest = migrations.empty() ? 0 : migrations.back().version;
    if (current > newest) {
        throw std::runtime_error("the database has schema version " + std::to_string(current) +
                                 ", newer than this server knows (" + std::to_string(newest) +
                                 "); use a newer kavoru-server");
    }
    // Example: with user_version 3 and steps 1 to 5, steps 4 and then 5 run. The version is set
    // inside the step's own transaction, so a failing step rolls back its version bump too and is
    // retried on the next run.
    for (const auto& migration : migrations) {
        if (migration.version <= current) continue;
        transaction([&](SQLite::Database& db) {
            migration.apply(db);
            // PRAGMA takes no bound parameters; the number is our own integer.
            db.exec("PRAGMA user_version = " + std::to_string(migration.version));
        });
    }
}

}  // namespace kavoru::server
