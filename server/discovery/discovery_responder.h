#pragma once
// Answers the tills' LAN search: a UDP datagram that is exactly "KAVORU_DISCOVER_V1" gets
// one JSON datagram back, sent to where the probe came from. Anything else is ignored.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kavoru::server {

inline constexpr const char* kDiscoveryProbe = "KAVORU_DISCOVER_V1";

class DiscoveryResponder {
public:
    // `store_name` is asked for each reply, so a renamed store answers with its new name.
    DiscoveryResponder(int udp_port, int http_port, std::function<std::string()> store_name);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Binds the port on all IPv4 interfaces and starts answering; throws when it cannot bind.
    void start();
    void stop();
    int port() const { return port_; }

    // The reply datagram for an HTTP port and store name.
    static std::string reply_for(int http_port, const std::string& store_name);

private:
    void serve();

    int port_;
    int http_port_;
    std::function<std::string()> store_name_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kavoru::server
