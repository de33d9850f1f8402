/*
 * Opens a pseudo-terminal master, unlocks its slave and opens the slave as well, holding both
 * descriptors until destruction. read_all() drains from the master whatever has been written to
 * the slave.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace kavoru::testing {

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // grantpt() and unlockpt() must both succeed before the slave can be opened.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        if (master_ >= 0) ::close(master_);
        throw std::runtime_error("posix_openpt failed");
    }
    const char* name = ::ptsname(master_);
    if (!name) {
        ::close(master_);
        throw std::runtime_error("ptsname failed");
    }
    slave_name_ = name;
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        ::close(master_);
        throw std::runtime_error("cannot open " + slave_name_);
    }
}

PtyPair::~PtyPair() {
    ::close(slave_);
    ::close(master_);
}

std::string PtyPair::read_all(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    std::string out;
    char buf[4096];
    while (Clock::now() < end) {
        pollfd p{master_, POLLIN, 0};
        // Each poll waits up to `quiet`, so a pause longer than that ends the read. `limit` is
        // checked only between reads; with the defaults, output that keeps arriving is cut off
        // after about 5 s.
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
        ssize_t n = ::read(master_, buf, sizeof buf);
        // End of file or a read error also ends the read.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace kavoru::testing
