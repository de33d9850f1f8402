#pragma once
// The whole server: database, routes of every feature, HTTP listener and discovery answer.
// main() and the tests drive it the same way: construct, bind(), run() (blocks), stop().
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/config.h"
#include "core/clock.h"

namespace kavoru::server {

class App {
public:
    // Creates the data directory and the database, applies migrations, creates the first
    // administrator. Throws std::exception with a readable message when any of it fails.
    explicit App(ServerConfig config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Binds the HTTP port (and the discovery port unless it is 0); throws when it cannot.
    void bind();
    // Answers requests until stop(); requests in progress are finished first.
    void run();
    // Safe from any thread, also before run().
    void stop();

    int port() const;              // the bound HTTP port
    int discovery_port() const;    // the bound UDP port, 0 when off
    const ServerConfig& config() const;
    Clock& clock();
    // The first administrator's password when the server made it up at this start.
    const std::optional<std::string>& generated_admin_password() const;
    // Where each request log line goes; stdout by default.
    void set_log_sink(std::function<void(const std::string&)> sink);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kavoru::server
