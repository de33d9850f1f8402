// Backups: consistent copies while writes run, retention, unique names, the automatic
// schedule, the off-machine copy, downloads limited to listed names, and the restore
// command of the real binary.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "backup/backup_manager.h"
#include "server_fixture.h"
#include "server_process.h"

namespace kavoru::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A path that cannot be opened yields an empty string rather than
// an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An interval of zero turns the schedule off, as the status check later shows with enabled false.
// The only backups are then the ones a test asks for.
void no_automatic_backups(server::ServerConfig& config) { config.backup_interval_hours = 0; }

// Ordering by id returns names in insertion order, which the checks below rely on to match P-1,
// P-2 and so on.
std::vector<std::string> product_names(const fs::path& database) {
    SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT name FROM products ORDER BY id");
    std::vector<std::string> names;
    while (st.executeStep()) names.push_back(st.getColumn(0).getString());
    return names;
}

TEST(ServerBackup, ABackupTakenWhileWritesRunIsAValidDatabaseWithEveryCommittedRow) {
    InProcessServer server(no_automatic_backups);
    std::string admin = server.admin_token();
    std::atomic<int> committed{0};
    std::atomic<bool> stop{false};
    // The writer adds products P-1 up to P-2000 one after another and stops at the first reply
    // other than 201. committed holds the highest number confirmed so far, and stop lets the test
    // end the loop early.
    std::thread writer([&] {
        for (int i = 1; i <= 2000 && !stop; ++i) {
            Reply r = server.call("POST", "/products", admin, Json{{"name", "P-" + std::to_string(i)}, {"price", i}});
            if (r.status != 201) break;
            committed = i;
        }
    });
    // Waits up to 1000 times 10 ms, ten seconds, for at least 20 products. Each backup is then
    // taken while writes are still arriving.
    for (int i = 0; i < 1000 && committed < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    TempDir downloads;
    std::set<std::string> names;
    for (int round = 0; round < 3; ++round) {
        // before and after bracket the backup call with the count of confirmed writes, giving the
        // bounds checked further down.
        const int before = committed;
        Reply made = server.call("POST", "/admin/backup", admin);
        const int after = committed;
        ASSERT_EQ(made.status, 201) << made.body;
        const std::string name = made.json["name"];
        names.insert(name);

        Reply bytes = server.call("GET", "/admin/backups/" + name, admin);
        ASSERT_EQ(bytes.status, 200);
        // The length 16 is passed so the comparison keeps the NUL byte that ends the SQLite file
        // header.
        EXPECT_EQ(bytes.body.substr(0, 16), std::string("SQLite format 3\0", 16));
        // The download must match the file in data/backups byte for byte, and size_bytes must
        // equal its length.
        EXPECT_EQ(bytes.body, read_file(server.dir().path() / "data" / "backups" / name));
        EXPECT_EQ(made.json["size_bytes"], bytes.body.size());
        fs::path copy = downloads.write(name, bytes.body);

        SQLite::Database db(copy.string(), SQLite::OPEN_READONLY);
        // integrity_check answers "ok" only for an undamaged database, so a copy torn by
        // concurrent writes would fail here.
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        auto rows = product_names(copy);
        // Every product whose reply came before the backup started is in it; one write may
        // have committed while its reply was still on the way.
        EXPECT_GE(static_cast<int>(rows.size()), before) << "round " << round;
        EXPECT_LE(static_cast<int>(rows.size()), after + 1) << "round " << round;
        // Rows must run P-1, P-2 and on without a gap. A backup thus holds a prefix of the writes,
        // never a later row without an earlier one.
        for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], "P-" + std::to_string(i + 1));
    }
    stop = true;
    writer.join();
    // Three backups in a row yield three distinct names.
    EXPECT_EQ(names.size(), 3u);
}

TEST(ServerBackup, RetentionKeepsTheNewestAndNamesAreNeverReused) {
    // A retention of 3 with five backups made means the two oldest must be removed.
    InProcessServer server([](server::ServerConfig& c) {
        c.backup_interval_hours = 0;
        c.backup_retention = 3;
    });
    std::string admin = server.admin_token();
    std::vector<std::string> made;
    for (int i = 0; i < 5; ++i) {  // within a second or two: names must still differ
        Reply r = server.call("POST", "/admin/backup", admin);
        ASSERT_EQ(r.status, 201) << r.body;
        made.push_back(r.json["name"]);
    }
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), 5u);

    Json list = server.call("GET", "/admin/backups", admin).json;
    // The listing is newest first: made[4], made[3], made[2], with made[0] and made[1] dropped.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], made[4]);
    EXPECT_EQ(list[1]["name"], made[3]);
    EXPECT_EQ(list[2]["name"], made[2]);
    EXPECT_EQ(list[0]["created_at"].get<std::string>().size(), 19u);
    // Counting the folder's entries shows the pruned backups are deleted from disk, not only left
    // out of the listing.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(server.dir().path() / "data" / "backups")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3u);

    // With the interval at zero the status reports enabled false. last_backup is the newest
    // backup's created_at.
    Json status = server.call("GET", "/admin/backup/status", admin).json;
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["interval_hours"], 0);
    EXPECT_EQ(status["retention"], 3);
    EXPECT_EQ(status["backup_count"], 3);
    EXPECT_EQ(status["last_backup"], list[0]["created_at"]);
    EXPECT_EQ(status["external_configured"], false);
}

TEST(ServerBackup, DownloadServesOnlyANameFromTheListing) {
    InProcessServer server(no_automatic_backups);
    std::string admin = server.admin_token();
    const fs::path folder = server.dir().path() / "data" / "backups";
    Reply made = server.call("POST", "/admin/backup", admin);
    ASSERT_EQ(made.status, 201);
    // A link dressed as a backup, pointing at the live database, and a file of the right
    // form outside the folder.
    fs::create_symlink("../kavoru.db", folder / "kavoru-20990101-000000.db");
    std::ofstream(server.dir().path() / "data" / "kavoru-20990102-000000.db") << "secret";

    // Each name tries another way out: parent-directory steps, plain or percent-encoded; the live
    // database by name; the link; a well-formed name with no file; an absolute path; and a
    // trailing encoded NUL.
    const char* refused[] = {
        "..",
        "...",
        "../kavoru.db",
        "..%2fkavoru.db",
        "%2e%2e%2fkavoru.db",
        "kavoru.db",
        "..%2fkavoru-20990102-000000.db",
        "kavoru-20990101-000000.db",
        "kavoru-20990103-000000.db",
        "%2fetc%2fpasswd",
        "kavoru-20990101-000000.db%00",
    };
    // Each must be a 404 whose body holds neither the SQLite header nor the decoy file's text, so
    // nothing leaks even in an error reply.
    for (const char* name : refused) {
        Reply r = server.call("GET", std::string("/admin/backups/") + name, admin);
        EXPECT_EQ(r.status, 404) << name;
        EXPECT_EQ(r.body.find("SQLite format"), std::string::npos) << name;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << name;
    }
    // The link is not listed either; only the backup made above appears.
    Json list = server.call("GET", "/admin/backups", admin).json;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], made.json["name"]);

    // Backups are admin-only: a manager can neither download nor create one.
    std::string manager = server.user_token("mary", "manager");
    EXPECT_EQ(server.call("GET", "/admin/backups/" + made.json["name"].get<std::string>(), manager).status, 403);
    EXPECT_EQ(server.call("POST", "/admin/backup", manager).status, 403);
}

TEST(ServerBackup, EachBackupIsCopiedToAWritableExternalFolder) {
    TempDir external;
    const fs::path usb = external.path() / "usb";
    fs::create_directory(usb);
    struct Case { const char* name; fs::path dir; bool writable; };
    // The same checks run once with a folder that exists and once with a path that does not, and
    // each case builds its own server.
    for (const Case& c : {Case{"plugged in", usb, true}, Case{"unplugged", external.path() / "gone", false}}) {
        InProcessServer server([&](server::ServerConfig& config) {
            config.backup_interval_hours = 6;
            config.backup_external_dir = c.dir;
        });
        std::string admin = server.admin_token();
        Json status = server.call("GET", "/admin/backup/status", admin).json;
        EXPECT_EQ(status["enabled"], true) << c.name;
        EXPECT_EQ(status["interval_hours"], 6) << c.name;
        EXPECT_TRUE(status["last_backup"].is_null()) << c.name;
        EXPECT_EQ(status["external_configured"], true) << c.name;
        // external_writable is true for the existing folder and false for the missing one, while
        // external_configured is true in both.
        EXPECT_EQ(status["external_writable"], c.writable) << c.name;
        EXPECT_EQ(status["external_path"], c.dir.string()) << c.name;

        Reply made = server.call("POST", "/admin/backup", admin);
        ASSERT_EQ(made.status, 201) << c.name << made.body;  // a missing drive does not fail the backup
        const std::string name = made.json["name"];
        // A copy in the external folder must match the local backup byte for byte. For the missing
        // folder, the server must not create it.
        if (c.writable) {
            EXPECT_EQ(read_file(c.dir / name), read_file(server.dir().path() / "data" / "backups" / name));
        } else {
            EXPECT_FALSE(fs::exists(c.dir));
        }
    }
}

TEST(ServerBackup, AutomaticBackupsRunOnTheirIntervalAndSurviveARestart) {
    TempDir dir;
    {
        // A bare database with only a products table, in WAL mode, is used to drive BackupManager
        // directly, with no server.
        SQLite::Database db((dir.path() / "kavoru.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA journal_mode=WAL; CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT)");
    }
    server::BackupSettings settings;
    settings.database = dir.path() / "kavoru.db";
    settings.folder = dir.path() / "backups";
    settings.interval_hours = 2;
    settings.retention = 2;
    // The clock is advanced by hand, so the schedule is stepped in exact seconds.
    server::Clock clock;
    std::vector<std::string> log;
    auto keep_log = [&log](const std::string& line) { log.push_back(line); };
    {
        server::BackupManager manager(settings, clock, keep_log);
        // Right after construction nothing is due yet.
        EXPECT_FALSE(manager.run_if_due());
        clock.advance(3600);  // a new store's first backup comes within an hour
        EXPECT_TRUE(manager.run_if_due());
        EXPECT_FALSE(manager.run_if_due());
        // The 2-hour interval is 7200 seconds. At 7199 seconds after the last backup it is one
        // second early, and one more second makes it due.
        clock.advance(7199);
        EXPECT_FALSE(manager.run_if_due());
        clock.advance(1);
        EXPECT_TRUE(manager.run_if_due());
        clock.advance(7200);
        EXPECT_TRUE(manager.run_if_due());
        // Three backups with a retention of 2 leave two.
        EXPECT_EQ(manager.list().size(), 2u);
    }
    // Each of the three automatic backups logged one line through keep_log. rfind with start 0
    // checks that the line begins with the given text.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("Automatic backup created: kavoru-", 0), 0u) << log[0];

    // A server that was off past the due time backs up as soon as it is asked.
    clock.advance(3 * 3600);
    server::BackupManager restarted(settings, clock, keep_log);
    EXPECT_TRUE(restarted.run_if_due());

    // An interval of zero disables the schedule: even 1000 hours later nothing runs, and status
    // reports enabled false.
    settings.interval_hours = 0;
    server::BackupManager off(settings, clock, keep_log);
    clock.advance(1000 * 3600);
    EXPECT_FALSE(off.run_if_due());
    EXPECT_FALSE(off.status().enabled);
}

struct CommandResult {
    // Stays -1 when the command cannot be started or does not exit normally.
    int status = -1;
    std::string output;
};

// Wraps the binary path and each argument in single quotes so the shell keeps each one as one
// word. It appends 2>&1 so error messages land in output too.
CommandResult run_server_command(const std::vector<std::string>& args) {
    std::string command = std::string("'") + KAVORU_SERVER_BINARY + "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    command += " 2>&1";
    CommandResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    int status = ::pclose(pipe);
    // WEXITSTATUS is read only after WIFEXITED confirms a normal exit; a process ended by a signal
    // gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(ServerBackup, RestoreRefusesWhileTheServerRunsThenPutsTheBackupInPlaceAndKeepsTheOldDatabase) {
    ServerProcess::Options options;
    options.env["KAVORU_BACKUP_INTERVAL_HOURS"] = "0";
    // The real binary runs as its own process with automatic backups off, so the only backup is
    // the one made below.
    ServerProcess server(options);
    const fs::path data = server.data_dir();
    httplib::Client http("127.0.0.1", server.port());
    http.set_read_timeout(10, 0);
    // post returns status 0 and a null Json when no reply arrives. Parsing with exceptions off
    // yields a discarded value instead of throwing on a body that is not JSON.
    auto post = [&](const std::string& path, const std::string& token, const Json& body) {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        auto res = http.Post(path, headers, body.dump(), "application/json");
        return res ? std::make_pair(res->status, Json::parse(res->body, nullptr, false))
                   : std::make_pair(0, Json());
    };
    auto login = post("/auth/login", "", Json{{"username", "admin"}, {"password", options.admin_password}});
    ASSERT_EQ(login.first, 200);
    const std::string token = login.second["access_token"];
    // The forced password change must happen before other calls are allowed, as the auth tests
    // show. Its reply goes unchecked, but the next assert depends on it.
    post("/auth/change-password", token,
         Json{{"current_password", options.admin_password}, {"new_password", "admin-pass-2"}});
    // One product before the backup and one after make the restored database tell apart from the
    // live one.
    ASSERT_EQ(post("/products", token, Json{{"name", "Before backup"}, {"price", 10}}).first, 201);
    auto backup = post("/admin/backup", token, Json::object());
    ASSERT_EQ(backup.first, 201);
    const std::string name = backup.second["name"];
    ASSERT_EQ(post("/products", token, Json{{"name", "After backup"}, {"price", 20}}).first, 201);

    // While the server runs, restore exits 1 and reports that nothing was changed.
    CommandResult refused = run_server_command({"restore", name, "--data-dir", data.string()});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("is running"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("Nothing was changed."), std::string::npos) << refused.output;

    // Stopping must exit 0, and the live database still holds both products.
    ASSERT_EQ(server.stop(), 0) << server.output();
    EXPECT_EQ(product_names(data / "kavoru.db"), (std::vector<std::string>{"Before backup", "After backup"}));

    CommandResult listed = run_server_command({"backups", "--data-dir", data.string()});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.output.find(name), std::string::npos) << listed.output;

    // Names that are not backups, including a traversal and the live database's own name, are
    // refused with exit 1 and the same message.
    for (const char* bad : {"../kavoru.db", "kavoru.db", "kavoru-20990101-000000.db"}) {
        CommandResult r = run_server_command({"restore", bad, "--data-dir", data.string()});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.output.find("There is no backup called"), std::string::npos) << r.output;
    }

    CommandResult restored = run_server_command({"restore", name, "--data-dir", data.string()});
    ASSERT_EQ(restored.status, 0) << restored.output;
    EXPECT_NE(restored.output.find("Restored " + name), std::string::npos) << restored.output;
    const std::string marker = "Copied the current database aside to ";
    auto at = restored.output.find(marker);
    ASSERT_NE(at, std::string::npos) << restored.output;
    // The aside path is the text between the marker and the end of that output line.
    const fs::path aside = restored.output.substr(at + marker.size(), restored.output.find('\n', at) - at - marker.size());

    // After the restore the live database matches the backup and holds only the first product,
    // while the aside copy keeps both.
    EXPECT_EQ(product_names(data / "kavoru.db"), (std::vector<std::string>{"Before backup"}));
    EXPECT_EQ(product_names(aside), (std::vector<std::string>{"Before backup", "After backup"}));

    // The aside copy undoes the restore.
    CommandResult undone = run_server_command({"restore", aside.filename().string(), "--data-dir", data.string()});
    ASSERT_EQ(undone.status, 0) << undone.output;
    EXPECT_EQ(product_names(data / "kavoru.db"), (std::vector<std::string>{"Before backup", "After backup"}));
}

}  // namespace
}  // namespace kavoru::testing
