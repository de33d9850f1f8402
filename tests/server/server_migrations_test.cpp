// The schema: numbered steps recorded in PRAGMA user_version.
#include <gtest/gtest.h>

#include "storage/core_schema.h"
#include "storage/db.h"
#include "temp_dir.h"

namespace kavoru::testing {
namespace {

using server::Db;
using server::Migration;

bool has_table(Db& db, const std::string& name) {
    // Goes through read(), so the check uses the Db's own connection.
    return db.read([&](SQLite::Database& conn) { return conn.tableExists(name); });
}

TEST(ServerMigrations, Step1CreatesTheCoreTablesAndTheDefaultSettings) {
    TempDir dir;
    Db db(dir.path() / "store.db");
    // A new file starts at schema version 0, before any step has run.
    ASSERT_EQ(db.schema_version(), 0);
    db.migrate(server::core_migrations());
    EXPECT_EQ(db.schema_version(), 1);
    for (const char* table : {"users", "auth_tokens", "audit_log", "store_settings", "products"}) {
        EXPECT_TRUE(has_table(db, table)) << table;
    }
    auto name = db.read([](SQLite::Database& c) { return c.execAndGet("SELECT store_name FROM store_settings").getString(); });
    EXPECT_EQ(name, "Kavoru");
    auto mode = db.read([](SQLite::Database& c) { return c.execAndGet("PRAGMA journal_mode").getString(); });
    // After the core migrations the database reports write-ahead-log journaling.
    EXPECT_EQ(mode, "wal");
}

TEST(ServerMigrations, ReopeningAppliesNothingTwiceAndKeepsData) {
    TempDir dir;
    {
        Db db(dir.path() / "store.db");
        db.migrate(server::core_migrations());
        db.transaction([](SQLite::Database& c) { c.exec("UPDATE store_settings SET store_name = 'Kept'"); });
    }
    Db db(dir.path() / "store.db");
    // Step 1 is already recorded, so nothing runs again and the renamed store survives.
    db.migrate(server::core_migrations());
    EXPECT_EQ(db.schema_version(), 1);
    EXPECT_EQ(db.read([](SQLite::Database& c) { return c.execAndGet("SELECT store_name FROM store_settings").getString(); }),
              "Kept");
}

TEST(ServerMigrations, LaterStepsRunInOrderAndAFailingStepLeavesTheVersion) {
    TempDir dir;
    Db db(dir.path() / "store.db");
    auto steps = server::core_migrations();
    // Steps 3 and 2 are pushed out of order; 3 alters the table that 2 creates, so reaching
    // version 3 shows migrate() runs steps by number.
    steps.push_back({3, "third", [](SQLite::Database& c) { c.exec("ALTER TABLE extra ADD COLUMN b TEXT"); }});
    steps.push_back({2, "second", [](SQLite::Database& c) { c.exec("CREATE TABLE extra (a TEXT)"); }});
    db.migrate(steps);
    EXPECT_EQ(db.schema_version(), 3);

    auto failing = steps;
    // Step 4 creates a table and then fails; the version stays 3 and the table is absent, so a
    // failed step is undone as a whole.
    failing.push_back({4, "broken", [](SQLite::Database& c) {
                           c.exec("CREATE TABLE half (x)");
                           c.exec("THIS IS NOT SQL");
                       }});
    EXPECT_ANY_THROW(db.migrate(failing));
    EXPECT_EQ(db.schema_version(), 3);
    EXPECT_FALSE(has_table(db, "half"));
}

TEST(ServerMigrations, RefusesADatabaseFromANewerServerAndDuplicateNumbers) {
    TempDir dir;
    Db db(dir.path() / "store.db");
    // 42 is beyond every known step, as a database from a newer server would be.
    db.transaction([](SQLite::Database& c) { c.exec("PRAGMA user_version = 42"); });
    EXPECT_THROW(db.migrate(server::core_migrations()), std::runtime_error);

    Db other(dir.path() / "other.db");
    auto steps = server::core_migrations();
    // A second step numbered 1 on a fresh file is refused with logic_error.
    steps.push_back({1, "clash", [](SQLite::Database&) {}});
    EXPECT_THROW(other.migrate(steps), std::logic_error);
}

}  // namespace
}  // namespace kavoru::testing
