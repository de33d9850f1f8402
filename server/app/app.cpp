#include "app/app.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <stdexcept>

#include <httplib.h>

#include "app/feature.h"
#include "backup/data_dir_lock.h"
#include "core/crypto.h"
#include "discovery/discovery_responder.h"
#include "services/auth_service.h"
#include "storage/settings_store.h"

namespace kavoru::server {

namespace {

void write_private_file(const std::filesystem::path& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    ::fchmod(fd, 0600);  // also when the file was already there
    ssize_t written = ::write(fd, content.data(), content.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(content.size())) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Members are destroyed in reverse declaration order, so discovery, router and the HTTP server go
// first and dir_lock goes last.
struct App::Impl {
    ServerConfig config;
    Clock clock;
    std::unique_ptr<DataDirLock> dir_lock;  // released after the database is closed
    std::unique_ptr<Db> db;
    std::unique_ptr<AuthService> auth;
    httplib::Server http;
    std::unique_ptr<Router> router;
    std::unique_ptr<DiscoveryResponder> discovery;
    std::optional<std::string> generated_password;
    int port = 0;
    std::atomic<bool> run_started{false};
    std::atomic<bool> stop_requested{false};
    std::mutex log_mutex;
    std::function<void(const std::string&)> sink;
};

// The steps run in order: take the data-directory lock, open the database, run every feature's
// migrations, make sure a first admin exists, then configure HTTP and register the routes. Any
// failure here throws out of the constructor.
App::App(ServerConfig config) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.config = std::move(config);
    crypto::init();

    std::filesystem::create_directories(s.config.data_dir);
    // One server per data directory; `kavoru-server restore` checks the same lock.
    s.dir_lock = DataDirLock::acquire(s.config.data_dir);
    s.db = std::make_unique<Db>(s.config.data_dir / "kavoru.db");

    auto features = all_features();
    std::vector<Migration> migrations;
    for (const auto& feature : features) {
        migrations.insert(migrations.end(), feature.migrations.begin(), feature.migrations.end());
    }
    s.db->migrate(migrations);

    ServiceContext services{s.config, *s.db, s.clock};
    s.auth = std::make_unique<AuthService>(services);
    // A value comes back only when an admin was just created. It is saved to a file readable only
    // by the owner and kept for generated_admin_password.
    s.generated_password = s.auth->ensure_first_admin();
    if (s.generated_password) {
        write_private_file(s.config.data_dir / "initial-admin-password.txt", *s.generated_password + "\n");
    }

    // The default sink prints each request-log line to stdout and flushes it at once.
    s.sink = [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    // Each line is prefixed with the clock's ISO time. log_mutex keeps a line from being written
    // while set_log_sink swaps the sink.
    install_common_handlers(s.http, [this](const std::string& line) {
        std::lock_guard lock(impl_->log_mutex);
        impl_->sink(impl_->clock.now_iso() + " " + line);
    });
    const int threads = s.config.threads;
    // Request handling uses a pool of config.threads worker threads.
    s.http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Debian's build leaves Nagle on: a keep-alive reply would wait on a delayed ACK.
    s.http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    // Request bodies are limited to 8 MiB (8388608 bytes).
    s.http.set_payload_max_length(8 * 1024 * 1024);
    s.http.set_read_timeout(30, 0);

    // The router turns a request's token into a session through the auth service. The lambda
    // captures this, so it is valid only while the App lives.
    s.router = std::make_unique<Router>(s.http, [this](const std::string& token) {
        return impl_->auth->resolve_token(token);
    });
    FeatureContext ctx{*s.router, services, *s.auth};
    for (auto& feature : features) feature.register_routes(ctx);
}

App::~App() {
    stop();
    if (impl_->discovery) impl_->discovery->stop();
}

void App::bind() {
    Impl& s = *impl_;
    // Port 0 lets the OS choose. s.port records the port actually bound, which port() returns.
    if (s.config.port == 0) {
        s.port = s.http.bind_to_any_port(s.config.host);
        if (s.port <= 0) throw std::runtime_error("cannot listen on " + s.config.host);
    } else {
        if (!s.http.bind_to_port(s.config.host, s.config.port)) {
            throw std::runtime_error("cannot listen on " + s.config.host + ":" + std::to_string(s.config.port) +
                                     " (is another server running there?)");
        }
        s.port = s.config.port;
    }
    if (s.config.discovery_port != 0) {
        Db& db = *s.db;
        // The callback reads the store name from the settings table through db.read. It holds db
        // by reference, and the destructor stops discovery.
        s.discovery = std::make_unique<DiscoveryResponder>(s.config.discovery_port, s.port, [&db] {
            return db.read([](SQLite::Database& conn) { return select_settings(conn).store_name; });
        });
        s.discovery->start();
    }
}

// Must follow bind(). It blocks in the accept loop until stop(), and if stop() came first it
// returns at once.
void App::run() {
    impl_->run_started = true;
    if (impl_->stop_requested) return;
    impl_->http.listen_after_bind();
}

// Setting stop_requested first makes a later run() return immediately. A run already started gets
// up to 200 × 10 ms = 2 s to reach its accept loop before the stop.
void App::stop() {
    impl_->stop_requested = true;
    if (!impl_->run_started) return;
    // httplib ignores stop() until its accept loop runs; wait for it briefly.
    for (int i = 0; i < 200 && !impl_->http.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    impl_->http.stop();
}

int App::port() const { return impl_->port; }
// Returns 0 when discovery was not started.
int App::discovery_port() const { return impl_->discovery ? impl_->discovery->port() : 0; }
const ServerConfig& App::config() const { return impl_->config; }
Clock& App::clock() { return impl_->clock; }
const std::optional<std::string>& App::generated_admin_password() const { return impl_->generated_password; }

void App::set_log_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(impl_->log_mutex);
    impl_->sink = std::move(sink);
}

}  // namespace kavoru::server
