/*
 * Runs the two command-line backup commands, listing backups and restoring one, and leaves every
 * other command line to the server. run_backup_command claims only the words backups and restore.
 * It sorts the other words into option tokens for parse_options and bare names, then dispatches on
 * the configured data directory. A restore looks up its name in the backups folder first and among
 * the set-aside copies second. It then takes the data directory lock, checks the source database,
 * copies the live database aside and only then copies the source over it. Exit status is 0 on
 * success, 1 when a command fails and 2 for wrong usage.
 */
#include "backup/cli.h"

#include <algorithm>
#include <ctime>
#include <regex>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/config.h"
#include "backup/backup_manager.h"
#include "backup/data_dir_lock.h"

namespace kavoru::server {

namespace fs = std::filesystem;

namespace {

// Set-aside names are this prefix, a stamp from local_stamp, an optional counter and .db, which is
// the shape is_aside_name accepts.
constexpr const char* kAsidePrefix = "kavoru-before-restore-";

bool is_aside_name(const std::string& name) {
    // regex_match must cover the whole name: eight digits, a dash, six digits, an optional dash
    // with a counter of up to six digits and no leading zero, then .db. The regex is compiled
    // once, on the first call.
    static const std::regex pattern(R"(kavoru-before-restore-\d{8}-\d{6}(?:-[1-9]\d{0,5})?\.db)");
    return std::regex_match(name, pattern);
}

// Copies of the database set aside by earlier restores, oldest first.
std::vector<fs::path> aside_copies(const fs::path& data_dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable data directory yield no copies instead
    // of throwing.
    for (const auto& item : fs::directory_iterator(data_dir, ec)) {
        std::error_code item_ec;
        // symlink_status does not follow links, so a symlink carrying an aside name is left out; a
        // status error also leaves the entry out.
        if (is_aside_name(item.path().filename().string()) &&
            fs::is_regular_file(fs::symlink_status(item.path(), item_ec))) {
            found.push_back(item.path());
        }
    }
    // The stamp has a fixed width, so sorting the paths as text puts them in time order to the
    // second.
    std::sort(found.begin(), found.end());
    return found;
}

std::string human_size(std::int64_t bytes) {
    char text[32];
    double mb = static_cast<double>(bytes) / 1048576.0;
    // From 0.1 MB (104858 bytes) up, sizes print in megabytes with one decimal, e.g. 52428800
    // gives 50.0 MB; below that, in bytes, e.g. 1000 gives 1000 B.
    if (mb >= 0.1) std::snprintf(text, sizeof text, "%.1f MB", mb);
    else std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
}

std::string local_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Empty when the file is a sound SQLite database, else what is wrong with it.
std::string check_database(const fs::path& file) {
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        // execAndGet takes the first row, which is ok for a sound file; anything else is returned
        // as the reason.
        std::string result = db.execAndGet("PRAGMA integrity_check").getString();
        if (result != "ok") return result;
        // A sound SQLite file without a products table is refused, so an unrelated database cannot
        // replace the store.
        if (!db.tableExists("products")) return "it holds no store data";
        return "";
    } catch (const std::exception& error) {
        // Open failures, such as a missing file or one that is not a database, come back as the
        // exception text.
        return error.what();
    }
}

int list_command(const fs::path& data_dir, std::FILE* out) {
    const fs::path folder = fs::absolute(data_dir / "backups");
    auto files = list_backups(folder);
    if (files.empty()) {
        std::fprintf(out, "No backups in %s\n", folder.c_str());
    } else {
        std::fprintf(out, "Backups in %s (newest first):\n", folder.c_str());
        for (const auto& file : files) {
            std::string when = file.created_at;
            // Index 10 is printed as a space; in a stamp of the iso_local form, that is the T
            // between date and time.
            when[10] = ' ';
            std::fprintf(out, "  %-32s %s  %10s\n", file.name.c_str(), when.c_str(),
                         human_size(file.size_bytes).c_str());
        }
    }
    auto asides = aside_copies(data_dir);
    if (!asides.empty()) {
        std::fprintf(out, "Databases set aside by earlier restores, in %s:\n", fs::absolute(data_dir).c_str());
        for (const auto& path : asides) std::fprintf(out, "  %s\n", path.filename().c_str());
    }
    return 0;
}

int restore_command(const fs::path& data_dir, const std::string& name, std::FILE* out, std::FILE* err) {
    const fs::path dir = fs::absolute(data_dir);
    fs::path source;
    // A backup name wins over a set-aside copy of the same name.
    if (auto backup = find_backup(dir / "backups", name)) {
        source = backup->path;
    } else if (is_aside_name(name)) {
        for (const auto& path : aside_copies(dir)) {
            if (path.filename() == name) source = path;
        }
    }
    if (source.empty()) {
        std::fprintf(err,
                     "There is no backup called '%s' in %s.\n"
                     "See the list with: kavoru-server backups --data-dir %s\n",
                     name.c_str(), (dir / "backups").c_str(), dir.c_str());
        return 1;
    }

    std::string holder;
    // The lock lives until this function returns, so a running server makes the restore refuse
    // before anything is changed, and a server taking the same lock cannot start mid-copy.
    auto lock = DataDirLock::try_acquire(dir, &holder);
    if (!lock) {
        std::fprintf(err,
                     "The Kavoru server%s is running on %s.\n"
                     "Stop it first, then run the restore again. Nothing was changed.\n",
                     holder.empty() ? "" : (" (pid " + holder + ")").c_str(), dir.c_str());
        return 1;
    }

    if (std::string problem = check_database(source); !problem.empty()) {
        std::fprintf(err, "The backup %s cannot be used (%s). Nothing was changed.\n", name.c_str(), problem.c_str());
        return 1;
    }

    const fs::path database = dir / "kavoru.db";
    fs::path aside;
    try {
        if (fs::exists(database)) {
            const std::string stamp = local_stamp();
            // The first pass tries the bare stamp; while that name exists (e.g. two restores in
            // one second), n counts up to stamp-2, stamp-3 and so on.
            for (int n = 1; aside.empty() || fs::exists(aside); ++n) {
                aside = dir / (kAsidePrefix + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".db");
            }
            copy_database(database, aside, true);
            std::fprintf(out, "Copied the current database aside to %s\n", aside.c_str());
        }
        // Through the backup API, so the live file (and any WAL beside it) changes in one
        // transaction: an interrupted restore leaves the old database, not a mix.
        copy_database(source, database, false);
    } catch (const std::exception& error) {
        std::fprintf(err, "The restore failed: %s\n", error.what());
        if (!aside.empty()) std::fprintf(err, "The database as it was is also in %s\n", aside.c_str());
        return 1;
    }
    std::fprintf(out, "Restored %s into %s\n", name.c_str(), database.c_str());
    std::fprintf(out, "Start the Kavoru server again.\n");
    // The undo hint works because restore accepts the generated aside name through is_aside_name.
    if (!aside.empty()) {
        std::fprintf(out, "To undo this restore: kavoru-server restore %s --data-dir %s\n",
                     aside.filename().c_str(), dir.c_str());
    }
    return 0;
}

}  // namespace

std::optional<int> run_backup_command(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env, std::FILE* out,
                                      std::FILE* err) {
    if (args.empty() || (args[0] != "restore" && args[0] != "backups")) return std::nullopt;
    const bool restore = args[0] == "restore";
    std::vector<std::string> options;
    std::vector<std::string> names;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("-", 0) == 0) {
            options.push_back(arg);
            // A --long option without = takes the next word as its value, whatever it looks like.
            // For example, restore NAME --data-dir /srv gives options [--data-dir, /srv] and names
            // [NAME].
            if (arg.rfind("--", 0) == 0 && arg.find('=') == std::string::npos && i + 1 < args.size()) {
                options.push_back(args[++i]);
            }
        } else {
            names.push_back(arg);
        }
    }
    ParsedOptions parsed = parse_options(options, env);
    if (parsed.help) {
        std::fputs(parsed.help->c_str(), out);
        return 0;
    }
    if (parsed.error) {
        std::fprintf(err, "%s\n", parsed.error->c_str());
        return 2;
    }
    // The name count is checked before dispatch, so names[0] exists whenever restore_command is
    // called.
    if (restore && names.size() != 1) {
        std::fprintf(err, "Usage: kavoru-server restore NAME [--data-dir DIR]  (see: kavoru-server backups)\n");
        return 2;
    }
    if (!restore && !names.empty()) {
        std::fprintf(err, "Usage: kavoru-server backups [--data-dir DIR]\n");
        return 2;
    }
    try {
        return restore ? restore_command(parsed.config.data_dir, names[0], out, err)
                       : list_command(parsed.config.data_dir, out);
    } catch (const std::exception& error) {
        // Exceptions from either command, such as a lock file that cannot be opened, become exit
        // status 1.
        std::fprintf(err, "kavoru-server: %s\n", error.what());
        return 1;
    }
}

}  // namespace kavoru::server
