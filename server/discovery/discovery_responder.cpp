/*
 * Answers UDP discovery probes on a background thread. start binds the socket and launches serve,
 * which polls every 200 ms, ignores any datagram that is not exactly the probe, and sends the JSON
 * reply back to the sender. stop sets the shared stopping_ flag, joins the thread and only then
 * closes the socket, so serve never uses a closed descriptor.
 */
#include "discovery/discovery_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/json.h"

namespace kavoru::server {

DiscoveryResponder::DiscoveryResponder(int udp_port, int http_port, std::function<std::string()> store_name)
    : port_(udp_port), http_port_(http_port), store_name_(std::move(store_name)) {}

DiscoveryResponder::~DiscoveryResponder() { stop(); }

std::string DiscoveryResponder::reply_for(int http_port, const std::string& store_name) {
    Json reply;
    reply["service"] = "kavoru";
    reply["proto"] = 1;
    reply["port"] = http_port;
    reply["scheme"] = "http";
    reply["store_name"] = store_name;
    // The replace handler substitutes invalid UTF-8 in the store name instead of throwing.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void DiscoveryResponder::start() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("discovery socket: ") + std::strerror(errno));
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);  // every interface, broadcasts included
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("cannot listen for discovery on UDP port " + std::to_string(port_) + ": " +
                                 std::strerror(error));
    }
    socklen_t len = sizeof addr;
    // Reading the bound port back means binding port 0 reports the port the system chose.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port_ = ntohs(addr.sin_port);
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
}

void DiscoveryResponder::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void DiscoveryResponder::serve() {
    const std::size_t probe_size = std::strlen(kDiscoveryProbe);
    char buffer[2048];
    while (!stopping_) {
        pollfd pfd{fd_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, 200);  // wakes up to notice stop()
        if (ready <= 0) continue;
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) continue;
        // A datagram longer than the buffer is truncated, but it then cannot match the probe
        // length and is ignored.
        if (static_cast<std::size_t>(n) != probe_size || std::memcmp(buffer, kDiscoveryProbe, probe_size) != 0) {
            continue;
        }
        std::string name;
        try {
            name = store_name_();
        } catch (...) {
            name = "Kavoru";
        }
        std::string reply = reply_for(http_port_, name);
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
    }
}

}  // namespace kavoru::server
