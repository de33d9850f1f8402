// kavoru-server: the store server every till talks to.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "app/app.h"
#include "app/config.h"
#include "backup/cli.h"

using namespace kavoru::server;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto status = run_backup_command(args, process_environment(), stdout, stderr)) return *status;
    ParsedOptions options = parse_options(args, process_environment());
    if (options.help) {
        std::fputs(options.help->c_str(), stdout);
        return 0;
    }
    if (options.error) {
        std::fprintf(stderr, "%s\n", options.error->c_str());
        return 2;
    }

    // Signals are taken by sigwait below, never in the middle of a request.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        App app(options.config);
        app.bind();
        const ServerConfig& config = app.config();
        std::printf("Data directory: %s\n", std::filesystem::absolute(config.data_dir).c_str());
        if (const auto& password = app.generated_admin_password()) {
            std::printf("Created the first administrator 'admin' with the password: %s\n", password->c_str());
            std::printf("(also saved in %s; you must choose a new password at first login)\n",
                        (config.data_dir / "initial-admin-password.txt").c_str());
        }
        if (app.discovery_port() != 0) {
            std::printf("Answering till discovery on UDP port %d\n", app.discovery_port());
        }
        std::printf("Kavoru store server listening on http://%s:%d\n", config.host.c_str(), app.port());
        std::fflush(stdout);

        std::thread server([&app] { app.run(); });
        int received = 0;
        sigwait(&stop_signals, &received);
        std::printf("Stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
        std::fflush(stdout);
        app.stop();
        server.join();
        std::printf("Stopped\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kavoru-server: %s\n", error.what());
        return 1;
    }
}
