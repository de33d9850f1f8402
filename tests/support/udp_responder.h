#pragma once
// A store server's discovery side, on a UDP socket of this machine: it records every datagram
// it receives and answers each with the replies it was given, in order, from the same socket.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavoru::testing {

class UdpResponder {
public:
    // Binds `address`:`port` (port 0: the system picks one). Throws when that fails.
    explicit UdpResponder(std::vector<std::string> replies, const std::string& address = "127.0.0.1",
                          std::uint16_t port = 0);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    std::uint16_t port() const { return port_; }
    // Every datagram received so far, as bytes.
    std::vector<std::string> received() const;

private:
    void run();

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::string> replies_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kavoru::testing
