/*
 * Takes a non-blocking exclusive flock on a lock file in the data directory and writes the
 * holder's pid into it for messages. try_acquire returns nullptr only when the lock is already
 * held and throws on other errors; acquire turns nullptr into an error. The lock lasts as long as
 * the DataDirLock object, whose destructor closes the descriptor.
 */
#include "backup/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kavoru::server {

std::unique_ptr<DataDirLock> DataDirLock::try_acquire(const std::filesystem::path& data_dir, std::string* holder) {
    const auto path = data_dir / "kavoru-server.lock";
    // O_CLOEXEC keeps child processes from inheriting the descriptor and with it the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (holder) {
            char text[32] = {};
            // Up to 31 bytes of the current holder's pid are read, with trailing newlines and
            // spaces stripped.
            ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
            std::string pid = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
            while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
            *holder = pid;
        }
        ::close(fd);
        // Only EWOULDBLOCK means another holder exists; any other flock failure is an error.
        if (error == EWOULDBLOCK) return nullptr;
        throw std::runtime_error("cannot lock " + path.string() + ": " + std::strerror(error));
    }
    // The pid is only for messages; the flock is what counts.
    std::string pid = std::to_string(::getpid()) + "\n";
    // The file is truncated before writing, so no longer pid left by an earlier holder survives; a
    // failed write is ignored.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return std::unique_ptr<DataDirLock>(new DataDirLock(fd));
}

std::unique_ptr<DataDirLock> DataDirLock::acquire(const std::filesystem::path& data_dir) {
    std::string holder;
    auto lock = try_acquire(data_dir, &holder);
    if (!lock) {
        throw std::runtime_error("another kavoru-server" + (holder.empty() ? "" : " (pid " + holder + ")") +
                                 " or a restore is using the data directory " +
                                 std::filesystem::absolute(data_dir).string());
    }
    return lock;
}

DataDirLock::~DataDirLock() { ::close(fd_); }

}  // namespace kavoru::server
