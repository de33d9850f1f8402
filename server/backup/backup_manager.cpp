/*
 * Makes, names, lists, prunes and schedules copies of the live SQLite database. A backup is copied
 * into a hidden partial file with the online backup API, hard-linked to a timestamped name that is
 * never reused, trimmed to the retention count, and optionally copied to an external folder
 * through a synced partial file. A backup's time comes only from its name: parse_name turns it
 * into display text and epoch seconds, which the listing sorts on and the constructor uses for the
 * first due time. create_mutex_ serialises backups, and schedule_mutex_ guards next_due_ and
 * stopping_, shared by run_if_due, the poll thread and stop().
 */
#include "backup/backup_manager.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <regex>
#include <stdexcept>

#include <SQLiteCpp/SQLiteCpp.h>

namespace kavoru::server {

namespace fs = std::filesystem;

namespace {

const std::regex& name_pattern() {
    // Needs a full match of 8 date digits, a dash, 6 time digits, an optional suffix of one to six
    // digits without a leading zero, and ".db", so names with a directory part or ".." never pass.
    static const std::regex pattern(R"(kavoru-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})(?:-([1-9]\d{0,5}))?\.db)");
    return pattern;
}

struct ParsedName {
    std::string created_at;
    std::int64_t epoch = 0;
    int suffix = 1;
};

// created_at becomes "YYYY-MM-DDTHH:MM:SS" from the captured digits, epoch reads them as local
// time, and a name without a suffix counts as suffix 1.
std::optional<ParsedName> parse_name(const std::string& name) {
    std::smatch m;
    if (!std::regex_match(name, m, name_pattern())) return std::nullopt;
    ParsedName parsed;
    parsed.created_at = m[1].str() + "-" + m[2].str() + "-" + m[3].str() + "T" + m[4].str() + ":" + m[5].str() + ":" +
                        m[6].str();
    std::tm local{};
    local.tm_year = std::stoi(m[1].str()) - 1900;
    local.tm_mon = std::stoi(m[2].str()) - 1;
    local.tm_mday = std::stoi(m[3].str());
    local.tm_hour = std::stoi(m[4].str());
    local.tm_min = std::stoi(m[5].str());
    local.tm_sec = std::stoi(m[6].str());
    // -1 lets mktime decide whether daylight saving time applies at that local time.
    local.tm_isdst = -1;
    parsed.epoch = static_cast<std::int64_t>(std::mktime(&local));
    if (m[7].matched) parsed.suffix = std::stoi(m[7].str());
    return parsed;
}

std::string name_base(std::int64_t epoch) {
    std::time_t t = static_cast<std::time_t>(epoch);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "kavoru-%Y%m%d-%H%M%S", &local);
    return text;
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Copies a file to `target` through a hidden partial name, flushed to the device before it
// gets its real name, so an unplugged drive never holds a half copy under a backup's name.
void copy_file_synced(const fs::path& source, const fs::path& target) {
    // The partial file sits beside the target, so the final rename stays in one directory and
    // makes the whole copy appear at once.
    const fs::path partial = target.parent_path() / ("." + target.filename().string() + ".partial");
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error(system_error("cannot read " + source.string()));
    int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        throw std::runtime_error(system_error("cannot write " + partial.string()));
    }
    char buffer[64 * 1024];
    bool ok = true;
    std::string error;
    while (ok) {
        // A read of 0 bytes is end of file; EINTR is retried, and any other error stops the copy
        // with its message kept.
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            error = system_error("cannot read " + source.string());
            break;
        }
        // write may store fewer bytes than asked, so this loops until the chunk is out. An error
        // breaks it, and ok=false then ends the outer loop.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                ok = false;
                error = system_error("cannot write " + partial.string());
                break;
            }
            done += put;
        }
    }
    if (ok && ::fsync(out) != 0) {
        ok = false;
        error = system_error("cannot flush " + partial.string());
    }
    ::close(in);
    // A failing close is reported only when nothing failed before, so the first error's message is
    // the one thrown.
    if (::close(out) != 0 && ok) {
        ok = false;
        error = system_error("cannot write " + partial.string());
    }
    // rename replaces an existing file of that name, so copying the same backup again overwrites
    // the earlier copy.
    if (ok && ::rename(partial.c_str(), target.c_str()) != 0) {
        ok = false;
        error = system_error("cannot name " + target.string());
    }
    if (!ok) {
        ::unlink(partial.c_str());
        throw std::runtime_error(error);
    }
}

Json hours_json(double hours) {
    // Whole hours go out as integers: the backup page shows the number as sent.
    if (std::floor(hours) == hours && std::fabs(hours) < 1e15) return static_cast<std::int64_t>(hours);
    return hours;
}

}  // namespace

bool is_backup_name(const std::string& name) { return parse_name(name).has_value(); }

std::vector<BackupFile> list_backups(const fs::path& folder) {
    struct Entry {
        BackupFile file;
        std::int64_t epoch;
        int suffix;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    // A missing folder or a non-directory lists as empty instead of throwing; an iterator error
    // likewise yields no entries.
    if (!fs::is_directory(folder, ec)) return {};
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        std::string name = item.path().filename().string();
        auto parsed = parse_name(name);
        if (!parsed) continue;
        // symlink_status: a link dressed up as a backup must not lead out of the folder.
        std::error_code item_ec;
        if (!fs::is_regular_file(fs::symlink_status(item.path(), item_ec))) continue;
        auto size = fs::file_size(item.path(), item_ec);
        if (item_ec) continue;
        entries.push_back({{name, parsed->created_at, static_cast<std::int64_t>(size), item.path()},
                           parsed->epoch, parsed->suffix});
    }
    // created_at is zero-padded and fixed-width, so string order is time order. Within one second
    // the higher suffix is newer: "-3" comes before "-2", which comes before the bare name.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.file.created_at != b.file.created_at) return a.file.created_at > b.file.created_at;
        return a.suffix > b.suffix;
    });
    std::vector<BackupFile> files;
    for (auto& e : entries) files.push_back(std::move(e.file));
    return files;
}

std::optional<BackupFile> find_backup(const fs::path& folder, const std::string& name) {
    // A name carrying a path or ".." is refused before the folder is read.
    if (!is_backup_name(name)) return std::nullopt;
    for (auto& file : list_backups(folder)) {
        if (file.name == name) return file;
    }
    return std::nullopt;
}

void copy_database(const fs::path& source, const fs::path& target, bool standalone) {
    SQLite::Database from(source.string(), SQLite::OPEN_READONLY);
    from.setBusyTimeout(10000);
    SQLite::Database to(target.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    to.setBusyTimeout(10000);
    sqlite3_backup* backup = sqlite3_backup_init(to.getHandle(), "main", from.getHandle(), "main");
    if (!backup) throw std::runtime_error(std::string("cannot start the backup: ") + sqlite3_errmsg(to.getHandle()));
    // One step: the source's read snapshot is held for the whole copy, so writers on other
    // connections go on (WAL) and the copy is exactly one committed state.
    int rc = sqlite3_backup_step(backup, -1);
    // finish runs before rc is checked, so the backup object is released on failure too.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string("the backup did not complete: ") + sqlite3_errstr(rc));
    }
    // Leaving WAL mode folds everything into the target file, so the backup needs no -wal or -shm
    // companions.
    if (standalone) to.exec("PRAGMA journal_mode=DELETE");
}

bool writable_directory(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

Json to_json(const BackupFile& file) {
    Json j;
    j["name"] = file.name;
    j["created_at"] = file.created_at;
    j["size_bytes"] = file.size_bytes;
    return j;
}

Json to_json(const BackupStatus& s) {
    Json j;
    j["enabled"] = s.enabled;
    j["interval_hours"] = hours_json(s.interval_hours);
    j["retention"] = s.retention;
    j["backup_count"] = s.backup_count;
    j["last_backup"] = s.last_backup ? Json(*s.last_backup) : Json(nullptr);
    j["external_configured"] = s.external_configured;
    j["external_writable"] = s.external_writable;
    j["external_path"] = s.external_path;
    return j;
}

BackupManager::BackupManager(BackupSettings settings, const Clock& clock, LogLine log)
    : settings_(std::move(settings)), clock_(clock), log_(std::move(log)) {
    // Raising retention to at least 1 means prune never deletes the newest backup.
    if (settings_.retention < 1) settings_.retention = 1;
    std::error_code ec;
    fs::create_directories(settings_.folder, ec);
    // Partial files left by a backup that was cut off (power loss) are of no use.
    for (const auto& item : fs::directory_iterator(settings_.folder, ec)) {
        std::string name = item.path().filename().string();
        // Only create()'s partial files, which start with ".partial-", are removed.
        if (name.rfind(".partial-", 0) == 0) fs::remove(item.path(), ec);
    }
    if (settings_.interval_hours > 0) {
        const auto interval = static_cast<std::int64_t>(std::llround(settings_.interval_hours * 3600.0));
        auto files = list();
        if (!files.empty()) {
            auto newest = parse_name(files.front().name);
            // front() is the newest backup and always parses. With a 24-hour interval and a newest
            // backup 30 hours old, next_due_ becomes now and the first poll takes a backup.
            next_due_ = std::max(newest->epoch + std::max<std::int64_t>(interval, 1), clock_.now());
        } else {
            // Without backups, the first one comes after the interval, capped at an hour: 24 hours
            // gives 3600 seconds and 0.25 hours gives 900.
            next_due_ = clock_.now() + std::min<std::int64_t>(std::max<std::int64_t>(interval, 1), 3600);
        }
    }
}

BackupManager::~BackupManager() { stop(); }

BackupFile BackupManager::create() {
    // Held through naming, pruning and the external copy, so two calls never pick the same name.
    std::lock_guard lock(create_mutex_);
    fs::create_directories(settings_.folder);
    // The process id keeps separate processes backing up into one folder from sharing a partial
    // file. A leftover with this id is cleared first.
    const fs::path partial = settings_.folder / (".partial-" + std::to_string(::getpid()) + ".db");
    std::error_code ec;
    fs::remove(partial, ec);
    try {
        copy_database(settings_.database, partial, true);
    } catch (...) {
        fs::remove(partial, ec);
        throw;
    }
    // link() never replaces an existing file, so a name is never given twice, even to a
    // file someone put there by hand.
    const std::string base = name_base(clock_.now());
    // Start above the highest number given in this second: older ones of the same second
    // may have been pruned, and their names must not come back for a different copy.
    int first = 1;
    // Backups of this second raise the start past their suffix: with the bare name and "-3"
    // listed, first becomes 4.
    for (const auto& existing : list()) {
        if (existing.name.rfind(base, 0) == 0) first = std::max(first, parse_name(existing.name)->suffix + 1);
    }
    std::string name;
    for (int n = first;; ++n) {
        name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".db";
        // link fails with EEXIST when the name is taken, and the next number is tried with the
        // same partial file as source.
        if (::link(partial.c_str(), (settings_.folder / name).c_str()) == 0) break;
        // Any other error, or 1000 taken names in a row, removes the partial file and throws.
        if (errno != EEXIST || n >= first + 999) {
            std::string error = system_error("cannot name the backup " + name);
            fs::remove(partial, ec);
            throw std::runtime_error(error);
        }
    }
    // The hard link keeps the data under the new name, so removing the partial name loses nothing.
    fs::remove(partial, ec);
    BackupFile file;
    file.name = name;
    file.path = settings_.folder / name;
    file.created_at = parse_name(name)->created_at;
    file.size_bytes = static_cast<std::int64_t>(fs::file_size(file.path));
    // Pruning follows the link, so the new file counts toward retention. Both calls log failures
    // instead of throwing.
    prune();
    copy_external(file);
    return file;
}

void BackupManager::prune() {
    auto files = list();
    // The listing is newest first: with retention 14 and 16 files, indices 14 and 15 are removed.
    for (std::size_t i = static_cast<std::size_t>(settings_.retention); i < files.size(); ++i) {
        std::error_code ec;
        if (!fs::remove(files[i].path, ec) || ec) {
            log_("Could not remove the old backup " + files[i].name + ": " + ec.message());
        }
    }
}

void BackupManager::copy_external(const BackupFile& file) {
    if (!settings_.external_dir) return;
    const fs::path& dir = *settings_.external_dir;
    if (!writable_directory(dir)) {
        log_("Off-machine copy skipped: " + dir.string() + " cannot be written");
        return;
    }
    try {
        copy_file_synced(file.path, dir / file.name);
    } catch (const std::exception& error) {
        log_(std::string("Off-machine copy failed: ") + error.what());
    }
}

BackupStatus BackupManager::status() const {
    BackupStatus s;
    s.enabled = settings_.interval_hours > 0;
    s.interval_hours = settings_.interval_hours;
    s.retention = settings_.retention;
    auto files = list();
    s.backup_count = static_cast<std::int64_t>(files.size());
    if (!files.empty()) s.last_backup = files.front().created_at;
    s.external_configured = settings_.external_dir.has_value();
    if (settings_.external_dir) {
        s.external_path = settings_.external_dir->string();
        // Checked on every call, so the status follows a drive being attached or removed.
        s.external_writable = writable_directory(*settings_.external_dir);
    }
    return s;
}

bool BackupManager::run_if_due() {
    if (settings_.interval_hours <= 0) return false;
    const auto interval = std::max<std::int64_t>(std::llround(settings_.interval_hours * 3600.0), 1);
    {
        std::lock_guard lock(schedule_mutex_);
        // next_due_ advances under the lock before the backup, so concurrent callers cannot both
        // take it, and a failed backup waits a full interval instead of retrying every poll.
        if (clock_.now() < next_due_) return false;
        next_due_ = clock_.now() + interval;
    }
    try {
        BackupFile file = create();
        log_("Automatic backup created: " + file.name);
        return true;
    } catch (const std::exception& error) {
        log_(std::string("Automatic backup failed: ") + error.what());
        return false;
    }
}

void BackupManager::start_schedule() {
    if (settings_.interval_hours <= 0 || thread_.joinable()) return;
    const auto interval = std::llround(settings_.interval_hours * 3600.0);
    // The interval clamped to 1..60 seconds: 24 hours polls every 60 seconds, a 30-second interval
    // every 30.
    const auto poll = std::chrono::seconds(std::clamp<long long>(interval, 1, 60));
    thread_ = std::thread([this, poll] {
        std::unique_lock lock(schedule_mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, poll, [this] { return stopping_; });
            if (stopping_) break;
            // Released around run_if_due, which locks schedule_mutex_ itself and would deadlock on
            // this non-recursive mutex; it also lets stop() set the flag during a backup.
            lock.unlock();
            run_if_due();
            lock.lock();
        }
    });
}

void BackupManager::stop() {
    {
        std::lock_guard lock(schedule_mutex_);
        // Setting the flag under the lock keeps the thread from checking it and then starting to
        // wait after the notify.
        stopping_ = true;
    }
    wake_.notify_all();
    // join waits for a backup in progress to finish.
    if (thread_.joinable()) thread_.join();
}

}  // namespace kavoru::server
