#pragma once
// The lock a running server holds on its data directory (an flock on kavoru-server.lock,
// released by the kernel when the process ends, however it ends). A second server, or a
// restore, on the same directory is refused while it is held.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kavoru::server {

class DataDirLock {
public:
    // The lock, or nullptr when another holder has it; `holder` then gets the pid written
    // by that holder (may be empty). Throws when the lock file cannot be opened.
    static std::unique_ptr<DataDirLock> try_acquire(const std::filesystem::path& data_dir,
                                                    std::string* holder = nullptr);
    // As try_acquire, but throws a readable error when the lock is held.
    static std::unique_ptr<DataDirLock> acquire(const std::filesystem::path& data_dir);

    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

private:
    explicit DataDirLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kavoru::server
