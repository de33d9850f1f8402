/*
 * Starts the kavoru-server binary as a child process with loopback ports that were free, a data
 * directory inside its own temp directory and a controlled environment. It then waits until GET
 * /health answers 200. The constructor tries launch() up to three times and calls stop() after
 * each failure to reap or kill the child. stop() and the destructor send SIGTERM and fall back to
 * SIGKILL. The child's stdout and stderr go to server-output.txt in the temp directory, which
 * output() reads.
 */
#include "server_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <httplib.h>

extern char** environ;

namespace kavoru::testing {

// Binds port 0 to learn a free port, then closes the socket. The port can be taken by someone else
// before the caller uses it.
int free_port(int socket_type) {
    int fd = ::socket(AF_INET, socket_type, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

ServerProcess::ServerProcess(Options options) {
    // A port found free may be taken before the server binds it: try a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch(options)) return;
        stop();
    }
    // The output file is opened in append mode by each child, so this text covers every attempt.
    throw std::runtime_error("kavoru-server did not start; its output:\n" + output());
}

ServerProcess::~ServerProcess() { stop(); }

std::string ServerProcess::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ServerProcess::output() const { return dir_.read("server-output.txt"); }

bool ServerProcess::launch(const Options& options) {
    // Ports are chosen afresh on each attempt, so a retry does not reuse a port that was just
    // taken.
    port_ = free_port(SOCK_STREAM);
    // With discovery off, 0 is passed as --discovery-port.
    discovery_port_ = options.discovery ? free_port(SOCK_DGRAM) : 0;

    std::vector<std::string> args = {KAVORU_SERVER_BINARY,
                                     "--host", "127.0.0.1",
                                     "--port", std::to_string(port_),
                                     "--data-dir", data_dir().string(),
                                     "--discovery-port", std::to_string(discovery_port_)};
    // Copies the test's own environment into a map, so later assignments override earlier ones.
    // Entries without '=' are skipped.
    std::map<std::string, std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    // Drops these four variables, so the child sees none of them from the test's environment.
    env.erase("KAVORU_HOST");
    env.erase("KAVORU_PORT");
    env.erase("KAVORU_DATA_DIR");
    env.erase("KAVORU_DISCOVERY_PORT");
    env["KAVORU_ADMIN_PASSWORD"] = options.admin_password;
    env["KAVORU_FAST_PASSWORD_HASH"] = "1";  // tests need no slow hashes
    // Options.env is applied last, so it can override anything, including the admin password and
    // the fast-hash switch.
    for (const auto& [name, value] : options.env) env[name] = value;

    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    // argv and envp point into args and env_text. Both outlive execve because the child calls it
    // right after fork.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string log_path = (dir_.path() / "server-output.txt").string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child only redirects output and calls execve. Exit code 127 means the exec itself
    // failed.
    if (pid_ == 0) {
        int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    httplib::Client client("127.0.0.1", port_);
    // A 200 ms connection timeout per probe, so a server that is not up yet costs little time per
    // loop.
    client.set_connection_timeout(0, 200000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The child already exited, for example because its port was taken. Its pid is cleared so
        // stop() does nothing, and false asks the constructor to retry.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (auto res = client.Get("/health"); res && res->status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The server is still running but never answered within 15 s. The constructor's stop() then
    // terminates it.
    return false;
}

int ServerProcess::stop() {
    // With no child, this returns -1.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A real exit status is reported only for a normal exit; death by a signal gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

}  // namespace kavoru::testing
