/*
 * Wraps a cpp-httplib server so that every request, whatever its method or path, goes through one
 * handler. That handler records the request in requests_ and then dispatch()es it to the route
 * keyed by (method, raw path) or to the default handler. Routes, the default and the record list
 * share mutex_, which is never held while a handler runs, so a handler can call back into the
 * server. The server runs on its own thread, started in the constructor and stopped and joined in
 * the destructor. RawTcpListener is a bare socket peer with its own accept thread, and
 * closed_port() gives a port that refuses connections.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include <httplib.h>

namespace kavoru::testing {

namespace {

// Case-insensitive comparison that checks sizes first. The tolower calls take unsigned char, so
// bytes above 127 are passed in a valid range.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A socket bound to 127.0.0.1 on a port the system picks; returns the fd and sets `port`.
int bind_loopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind() on 127.0.0.1 failed");
    }
    // The port comes from getsockname, because bind used port 0.
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

HttpReply HttpReply::json(std::string text, int status) {
    return HttpReply{status, std::move(text), "application/json", {}};
}

HttpReply HttpReply::text(std::string text, int status, std::string content_type) {
    return HttpReply{status, std::move(text), std::move(content_type), {}};
}

HttpReply HttpReply::redirect(std::string location, int status) {
    return HttpReply{status, "", "", {{"Location", std::move(location)}}};
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()) {
    default_handler_ = [](const RecordedRequest&) { return HttpReply::json(R"({"detail":"Not Found"})", 404); };

    // Debian's cpp-httplib leaves Nagle on, which stalls keep-alive replies on loopback.
    server_->set_socket_options([](socket_t sock) {
        httplib::default_socket_options(sock);
        int yes = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });

    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        // The raw target is split at the first '?'; with no '?', substr(0, npos) keeps the whole
        // target and the query is "". For example, "/a%20b?x=1" gives path "/a%20b" and query
        // "x=1", while decoded_path comes from httplib.
        const std::string& target = req.target;
        auto q = target.find('?');
        rec.path = target.substr(0, q);
        rec.query = q == std::string::npos ? "" : target.substr(q + 1);
        rec.decoded_path = req.path;
        rec.target = target;
        for (const auto& [key, value] : req.headers) rec.headers.emplace_back(key, value);
        rec.body = req.body;
        {
            // The request is recorded before dispatch, so it is visible even while its handler is
            // still running.
            std::lock_guard lock(mutex_);
            requests_.push_back(rec);
        }
        HttpReply reply = dispatch(rec);
        res.status = reply.status;
        for (const auto& [key, value] : reply.headers) res.set_header(key, value);
        // With no content type, the body is set directly so no Content-Type header is added.
        if (reply.content_type.empty()) res.body = reply.body;
        else res.set_content(reply.body, reply.content_type.c_str());
    };
    // The regex ".*" matches every path, registered here for six methods.
    const std::string any = ".*";
    server_->Get(any, handle);
    server_->Post(any, handle);
    server_->Put(any, handle);
    server_->Patch(any, handle);
    server_->Delete(any, handle);
    server_->Options(any, handle);

    // Binding happens before the thread starts, so port_ is known at once; a value of 0 or less
    // means the bind failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("TestHttpServer could not bind 127.0.0.1");
    httplib::Server* server = server_.get();
    // The thread captures the raw server pointer rather than this.
    thread_ = std::thread([server] { server->listen_after_bind(); });

    // stop() is a no-op until the loop runs, so wait for it (bounded) before handing out.
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!server_->is_running()) {
        // Cannot be joined safely: leave the server object to the detached thread.
        server_.release();
        thread_.detach();
        throw std::runtime_error("TestHttpServer did not start");
    }
}

TestHttpServer::~TestHttpServer() {
    // stop() ends listen_after_bind(), so the join below returns.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestHttpServer::reply(const std::string& method, const std::string& path, HttpReply reply) {
    // The reply is moved into the lambda and returned by copy, so every matching request gets the
    // same reply.
    on(method, path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void TestHttpServer::on(const std::string& method, const std::string& path, HttpHandler handler) {
    std::lock_guard lock(mutex_);
    // A second registration for the same method and path replaces the first.
    routes_[{method, path}] = std::move(handler);
}

void TestHttpServer::set_default(HttpHandler handler) {
    std::lock_guard lock(mutex_);
    default_handler_ = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

RecordedRequest TestHttpServer::last_request() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) throw std::runtime_error("TestHttpServer received no request");
    return requests_.back();
}

void TestHttpServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

HttpReply TestHttpServer::dispatch(const RecordedRequest& request) {
    HttpHandler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find({request.method, request.path});
        // The handler is copied under the lock and called after unlocking. A handler may therefore
        // call on() or requests() without deadlock, and replacing a route does not disturb a call
        // already running.
        handler = it != routes_.end() ? it->second : default_handler_;
    }
    return handler(request);
}

// Binds and closes without listening, so connecting to the port is refused.
int closed_port() {
    int port = 0;
    int fd = bind_loopback(port);
    ::close(fd);
    return port;
}

RawTcpListener::RawTcpListener(std::optional<std::string> canned_reply) : canned_reply_(std::move(canned_reply)) {
    // bind_loopback fills port_ through its reference parameter.
    listen_fd_ = bind_loopback(port_);
    if (::listen(listen_fd_, 16) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("listen() failed");
    }
    thread_ = std::thread([this] {
        // The 50 ms poll bounds how long the thread takes to see stop_.
        while (!stop_.load()) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                ++accepted_;
                // serve() runs on the accept thread, so canned replies go out one connection after
                // another, each taking up to about 2 s of reading.
                if (canned_reply_) serve(fd);
                else connections_.push_back(fd);
            }
        }
    });
}

void RawTcpListener::serve(int fd) {
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Reads until the blank line that ends the head, the 2 s deadline or a stop, and never reads
    // any body. The reply is sent either way.
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           !stop_.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string& reply = *canned_reply_;
    std::size_t sent = 0;
    while (sent < reply.size()) {
        // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE. Partial sends
        // are looped until the whole reply is out or a send fails.
        ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

RawTcpListener::~RawTcpListener() {
    stop_ = true;
    // The thread is joined before connections_ is touched, because only that thread writes the
    // vector until then.
    if (thread_.joinable()) thread_.join();
    for (int fd : connections_) ::close(fd);
    ::close(listen_fd_);
}

std::string RawTcpListener::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace kavoru::testing
