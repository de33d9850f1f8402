#pragma once
// The real kavoru-server binary on 127.0.0.1 with a fresh data directory, for tests that
// need the whole program. Started in the constructor (bounded wait for /health), stopped
// in the destructor.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "temp_dir.h"

namespace kavoru::testing {

class ServerProcess {
public:
    struct Options {
        std::string admin_password = "admin-pass-1";  // KAVORU_ADMIN_PASSWORD
        bool discovery = false;                       // answer discovery on a free UDP port
        std::map<std::string, std::string> env;       // further environment variables
    };

    ServerProcess() : ServerProcess(Options{}) {}
    explicit ServerProcess(Options options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // "http://127.0.0.1:{port}"
    std::string url() const;
    int port() const { return port_; }
    int discovery_port() const { return discovery_port_; }
    std::filesystem::path data_dir() const { return dir_.path() / "data"; }
    // Everything the server wrote to stdout and stderr so far.
    std::string output() const;
    // Sends SIGTERM and waits (bounded, then SIGKILL); the exit status, or -1 when it was killed.
    int stop();
    bool running() const { return pid_ > 0; }

private:
    bool launch(const Options& options);

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int discovery_port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago (SOCK_STREAM or SOCK_DGRAM).
int free_port(int socket_type);

}  // namespace kavoru::testing
