#pragma once
// The store database's backups: consistent copies taken with SQLite's online backup API
// while the server runs, in <data-dir>/backups, named kavoru-YYYYMMDD-HHMMSS.db (local
// time; a "-2", "-3"... suffix when that second is taken already). Only files of that
// form are listed, pruned, downloaded or restored.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/json.h"

namespace kavoru::server {

struct BackupFile {
    std::string name;
    std::string created_at;  // ISO 8601 local time, from the name
    std::int64_t size_bytes = 0;
    std::filesystem::path path;
};

struct BackupStatus {
    bool enabled = false;
    double interval_hours = 0;
    int retention = 0;
    std::int64_t backup_count = 0;
    std::optional<std::string> last_backup;
    bool external_configured = false;
    bool external_writable = false;
    std::string external_path;
};

struct BackupSettings {
    std::filesystem::path database;  // the live database file
    std::filesystem::path folder;    // where backups go
    double interval_hours = 24.0;    // 0: no automatic backups
    int retention = 14;              // newest kept; at least 1
    std::optional<std::filesystem::path> external_dir;
};

// True for a name of the form this server gives its backups (no path, no "..").
bool is_backup_name(const std::string& name);
// The backups in `folder`, newest first. Symbolic links and other names are left out.
std::vector<BackupFile> list_backups(const std::filesystem::path& folder);
// The backup called `name` in `folder`, only when the listing has it.
std::optional<BackupFile> find_backup(const std::filesystem::path& folder, const std::string& name);
// Copies the database `source` into `target` (created or overwritten in place) with the
// online backup API: a consistent snapshot even while other connections write. With
// `standalone`, the copy is switched out of WAL mode so it is one self-contained file.
void copy_database(const std::filesystem::path& source, const std::filesystem::path& target, bool standalone);
// A directory that exists and this process may write to.
bool writable_directory(const std::filesystem::path& dir);

Json to_json(const BackupFile& file);
Json to_json(const BackupStatus& status);

class BackupManager {
public:
    using LogLine = std::function<void(const std::string&)>;
    BackupManager(BackupSettings settings, const Clock& clock, LogLine log);
    ~BackupManager();  // stops the schedule (waits for a backup in progress)
    BackupManager(const BackupManager&) = delete;
    BackupManager& operator=(const BackupManager&) = delete;

    // Takes a backup now, keeps the newest `retention`, copies it to the external folder
    // when that can be written. Throws std::runtime_error when the backup cannot be made.
    BackupFile create();
    std::vector<BackupFile> list() const { return list_backups(settings_.folder); }
    std::optional<BackupFile> find(const std::string& name) const { return find_backup(settings_.folder, name); }
    BackupStatus status() const;

    // Takes the automatic backup when it is due by the clock; true when one was taken.
    // The first is due one interval after the newest backup, or, when there is none,
    // an hour (or the interval, when shorter) after start.
    bool run_if_due();
    // Starts the thread that calls run_if_due about once a minute (no-op when disabled).
    void start_schedule();
    void stop();

private:
    void prune();
    void copy_external(const BackupFile& file);

    BackupSettings settings_;
    const Clock& clock_;
    LogLine log_;
    std::mutex create_mutex_;  // one backup at a time, so names stay unique
    std::mutex schedule_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::int64_t next_due_ = 0;
    std::thread thread_;
};

}  // namespace kavoru::server
