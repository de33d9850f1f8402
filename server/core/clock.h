#pragma once
// The server's notion of "now". Tests move it forward instead of sleeping, so token
// expiry and account lockout can be checked without waiting.
#include <atomic>
#include <cstdint>
#include <string>

namespace kavoru::server {

class Clock {
public:
    // Seconds since the Unix epoch, including any offset set by advance().
    std::int64_t now() const;
    // Local time as ISO 8601 with a "T", to the second: 2024-05-01T14:03:59.
    std::string now_iso() const;
    void advance(std::int64_t seconds) { offset_ += seconds; }

private:
    std::atomic<std::int64_t> offset_{0};
};

// `epoch_seconds` as local time in the form of Clock::now_iso().
std::string iso_local(std::int64_t epoch_seconds);

}  // namespace kavoru::server
