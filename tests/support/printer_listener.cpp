/*
 * Runs a fake network printer. The constructor binds a loopback listener and starts run() on a
 * thread. That thread polls the listener and reads one connection at a time into a byte buffer
 * capped at kMaxBytes. The thread and the test share bytes_, accepted_ and closed_ under mutex_,
 * and changed_ wakes wait_closed() whenever a connection is accepted or closed. The destructor
 * sets stop_, which run() notices within one 50 ms poll, and joins the thread before closing the
 * listener.
 */
#include "printer_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace kavoru::testing {

namespace {

int bind_loopback(int rcvbuf, int port = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen() so accepted sockets start with the small window.
    if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    return fd;
}

// Reads back the port actually bound, which is how a port-0 bind learns its number.
int port_of(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

}  // namespace

PrinterListener::PrinterListener(Mode mode, int port) : mode_(mode) {
    // NeverRead asks for a 1-byte receive buffer, which the kernel raises to its own minimum, so a
    // peer that keeps writing fills the window quickly and then blocks.
    listen_fd_ = bind_loopback(mode == Mode::NeverRead ? 1 : 0, port);
    if (::listen(listen_fd_, 8) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("listen failed");
    }
    port_ = port_of(listen_fd_);
    // The thread starts last, once listen_fd_ and port_ are set, because run() uses listen_fd_
    // straight away.
    thread_ = std::thread([this] { run(); });
}

PrinterListener::~PrinterListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
}

std::string PrinterListener::target() const { return "127.0.0.1:" + std::to_string(port_); }

void PrinterListener::run() {
    std::vector<int> held;  // NeverRead: connections kept open, unread, until we stop
    int conn = -1;
    char buf[16384];
    while (!stop_) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {conn, POLLIN, 0}};
        // The connection slot is polled only while a connection is open. The 50 ms timeout bounds
        // how long a stop request goes unseen.
        const int n = ::poll(p, conn >= 0 ? 2 : 1, 50);
        if (n <= 0) continue;
        // Activity on the open connection is handled before any new accept. POLLHUP or POLLERR
        // also lead to recv(), which then returns 0 or -1 and takes the close path.
        if (conn >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = ::recv(conn, buf, sizeof buf, 0);
            if (got > 0) {
                std::lock_guard lock(mutex_);
                // Once the buffer holds kMaxBytes, room is 0: data is still read but dropped, so
                // the cap never slows the sender.
                const std::size_t room = kMaxBytes - bytes_.size();
                bytes_.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
            } else {
                ::close(conn);
                conn = -1;
                std::lock_guard lock(mutex_);
                ++closed_;
                changed_.notify_all();
            }
            continue;
        }
        // One job at a time, as a printer takes them: accept the next once this one ended.
        if (conn < 0 && (p[0].revents & POLLIN)) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            {
                std::lock_guard lock(mutex_);
                ++accepted_;
                changed_.notify_all();
            }
            // In NeverRead mode the socket is parked in `held` and never polled. Since conn stays
            // -1, the next connection is accepted at once.
            if (mode_ == Mode::NeverRead) held.push_back(fd);
            else conn = fd;
        }
    }
    // Connections still open when the thread stops are closed here.
    if (conn >= 0) ::close(conn);
    for (int fd : held) ::close(fd);
}

bool PrinterListener::wait_closed(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate form rechecks closed_ after spurious wakeups. It returns false when the
    // timeout passes with fewer than `count` closes.
    return changed_.wait_for(lock, timeout, [&] { return closed_ >= count; });
}

std::string PrinterListener::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

int PrinterListener::connections() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// Binds and closes without ever listening, so connecting to the port is refused until something
// else takes it.
int PrinterListener::closed_port() {
    int fd = bind_loopback(0);
    const int port = port_of(fd);
    ::close(fd);
    return port;
}

}  // namespace kavoru::testing
