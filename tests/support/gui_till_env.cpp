/*
 * Gives each GUI test a fresh client environment and restores the process afterwards. The
 * constructor saves and replaces KAVORU_SERVER_URL, writes an optional config, reloads config and
 * logging from the test directory, clears the session and installs a probe override with no
 * targets. The destructor undoes these steps. probe_only aims the probe at loopback on one port,
 * log_lines reads back the client log without timestamps, and wait_until pumps Qt events until a
 * condition holds or time runs out.
 */
#include "gui_till_env.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QEvent>

#include "config.h"
#include "discovery.h"
#include "session.h"
#include "utils/logging.h"

namespace kavoru::testing {

TillEnvironment::TillEnvironment(std::optional<std::string> server_url_env, const std::string& config_json) {
    if (const char* v = std::getenv("KAVORU_SERVER_URL")) saved_env_ = v;
    if (server_url_env)
        ::setenv("KAVORU_SERVER_URL", server_url_env->c_str(), 1);
    else
        ::unsetenv("KAVORU_SERVER_URL");
    // An empty string means no config.json is written at all.
    if (!config_json.empty()) dir_.write("config.json", config_json);
    config() = ClientConfig(dir_.path());
    reset_logging();
    setup_logging(dir_.path());
    session().clear();
    // Never a broadcast from a test: a silent default until the test points the probe.
    ProbeOverride o;
    // An empty target list with a short listen time means the probe finds nothing instead of
    // sending anything out.
    o.targets = std::vector<std::string>{};
    o.listen_seconds = 0.2;
    set_probe_override(o);
}

TillEnvironment::~TillEnvironment() {
    set_probe_override(std::nullopt);
    session().clear();
    reset_logging();
    if (saved_env_)
        ::setenv("KAVORU_SERVER_URL", saved_env_->c_str(), 1);
    else
        ::unsetenv("KAVORU_SERVER_URL");
}

void TillEnvironment::probe_only(int port, double listen_seconds) {
    ProbeOverride o;
    o.targets = std::vector<std::string>{"127.0.0.1"};
    o.port = port;
    o.listen_seconds = listen_seconds;
    set_probe_override(o);
}

std::vector<std::string> TillEnvironment::log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(dir_.read("logs/client.log"));
    const std::string marker = " kavoru_client: ";
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(marker);
        // "YYYY-MM-DD HH:MM:SS,mmm LEVEL kavoru_client: message"
        if (at == std::string::npos || at < 24) continue;
        out.push_back(line.substr(24, at - 24) + " " + line.substr(at + marker.size()));
    }
    return out;
}

bool wait_until(const std::function<bool()>& done, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Deferred deletes are sent explicitly so that objects scheduled with deleteLater are
        // actually deleted while waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The condition is checked once more after the deadline, so if it became true during the last
    // pass it still counts.
    return done();
}

void process_events_for(int ms) {
    // The condition never holds, so events are pumped for the full time given.
    wait_until([] { return false; }, ms);
}

}  // namespace kavoru::testing
