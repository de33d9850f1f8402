/*
 * Serves as a local UDP peer for tests: the constructor binds a datagram socket and starts a
 * thread in run(), which polls it, stores each datagram under the mutex and sends every configured
 * reply back to its sender. The destructor stops and joins that thread before closing the socket,
 * so run() never reads a closed descriptor.
 */
#include "udp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kavoru::testing {

UdpResponder::UdpResponder(std::vector<std::string> replies, const std::string& address, std::uint16_t port)
    : replies_(std::move(replies)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd_);
        throw std::runtime_error("bind failed for " + address);
    }
    // With port 0 the kernel picks the port at bind; reading it back makes port() report the real
    // one.
    socklen_t len = sizeof(local);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { run(); });
}

UdpResponder::~UdpResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::vector<std::string> UdpResponder::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void UdpResponder::run() {
    // 65536 bytes hold any UDP payload, so each datagram is stored whole.
    char buffer[65536];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms timeout bounds how long a set stop_ goes unseen.
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t from_len = sizeof(from);
        ssize_t n = ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) continue;
        {
            std::lock_guard lock(mutex_);
            received_.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        for (const auto& reply : replies_)
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
    }
}

}  // namespace kavoru::testing
