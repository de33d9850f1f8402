/*
 * Reports wall-clock epoch seconds shifted by an atomic test offset, and formats such seconds as
 * local ISO time.
 */
#include "core/clock.h"

#include <chrono>
#include <ctime>

namespace kavoru::server {

std::int64_t Clock::now() const {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count() + offset_.load();
}

std::string Clock::now_iso() const { return iso_local(now()); }

std::string iso_local(std::int64_t epoch_seconds) {
    std::time_t t = static_cast<std::time_t>(epoch_seconds);
    std::tm local{};
    // localtime_r writes into the local struct, avoiding a shared static buffer.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

}  // namespace kavoru::server
