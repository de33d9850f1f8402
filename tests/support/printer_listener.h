#pragma once
// A stand-in network receipt printer: a TCP listener on 127.0.0.1 and a free port that
// accepts connections one after another and keeps every byte received (up to a bound).
// Stopped, with its thread, in the destructor.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kavoru::testing {

class PrinterListener {
public:
    enum class Mode {
        Read,       // reads everything, as a working printer does
        NeverRead,  // accepts but never reads, with a tiny receive buffer: a stalled printer
    };
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;

    // `port` 0 picks a free one; a given port that is taken throws std::runtime_error.
    explicit PrinterListener(Mode mode = Mode::Read, int port = 0);
    ~PrinterListener();
    PrinterListener(const PrinterListener&) = delete;
    PrinterListener& operator=(const PrinterListener&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:{port}", a network printer target.
    std::string target() const;

    // Waits, at most `timeout`, until `count` connections have been closed by the peer.
    bool wait_closed(int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Every byte received so far, all connections in order.
    std::string bytes() const;
    int connections() const;

    // A loopback port with nothing listening on it (bound, then released).
    static int closed_port();

private:
    void run();

    Mode mode_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string bytes_;
    int accepted_ = 0;
    int closed_ = 0;
    std::thread thread_;
};

}  // namespace kavoru::testing
