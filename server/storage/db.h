#pragma once
// The store's one SQLite file. One connection, used by one request at a time: a small shop
// has a handful of tills, and serialising keeps every transaction simple and safe.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

namespace kavoru::server {

// One numbered step of the schema. Steps run in order of `version`, each in its own
// transaction, and PRAGMA user_version records the last one applied.
struct Migration {
    int version = 0;
    std::string name;
    std::function<void(SQLite::Database&)> apply;
};

class Db {
public:
    // Opens (creating when needed) the file in WAL mode with foreign keys on.
    explicit Db(const std::filesystem::path& file);

    // Runs `work` in one write transaction (BEGIN IMMEDIATE); commits when it returns and
    // rolls back when it throws. A nested call joins the outer transaction.
    template <class Work>
    auto transaction(Work&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        std::lock_guard lock(mutex_);
        if (depth_ > 0) return work(db_);
        Scope scope(*this);
        if constexpr (std::is_void_v<decltype(work(db_))>) {
            work(db_);
            scope.commit();
        } else {
            auto result = work(db_);
            scope.commit();
            return result;
        }
    }

    // Runs `work` with the connection for reading (no transaction of its own).
    template <class Work>
    auto read(Work&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        std::lock_guard lock(mutex_);
        return work(db_);
    }

    // Applies every migration newer than the file's user_version. Throws when the file
    // is newer than this program knows, or when two migrations share a number.
    void migrate(std::vector<Migration> migrations);
    int schema_version();

private:
    class Scope {
    public:
        explicit Scope(Db& db);
        ~Scope();
        void commit();

    private:
        Db& db_;
        bool done_ = false;
    };

    std::recursive_mutex mutex_;
    int depth_ = 0;
    SQLite::Database db_;
};

}  // namespace kavoru::server
