#pragma once
// A till on a temporary directory for GUI tests: config() and the log live there, the session
// is empty, and discovery probes go only where the test points them. Everything is put back
// when the environment ends.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kavoru::testing {

class TillEnvironment {
public:
    // `server_url_env`: the value of KAVORU_SERVER_URL (unset when nothing); `config_json`:
    // the content of config.json ("" writes no file).
    explicit TillEnvironment(std::optional<std::string> server_url_env = std::nullopt,
                             const std::string& config_json = "");
    ~TillEnvironment();
    TillEnvironment(const TillEnvironment&) = delete;
    TillEnvironment& operator=(const TillEnvironment&) = delete;

    const TempDir& dir() const { return dir_; }
    // Every log record so far as "LEVEL message" (detail lines left out).
    std::vector<std::string> log_lines() const;
    // Sends the discovery probe of plain find_servers() only to 127.0.0.1:`port`, listening
    // `listen_seconds`.
    void probe_only(int port, double listen_seconds);

private:
    TempDir dir_;
    std::optional<std::string> saved_env_;
};

// Processes events until `done` holds or `limit_ms` passed; returns `done()`.
bool wait_until(const std::function<bool()>& done, int limit_ms = 10000);
// Processes events for `ms` milliseconds.
void process_events_for(int ms);

}  // namespace kavoru::testing
