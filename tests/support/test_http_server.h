#pragma once
// Real HTTP peers on 127.0.0.1 for tests of the till's server calls.
//
//   TestHttpServer server;                       // listening once constructed
//   server.reply("GET", "/settings", HttpReply::json(R"({"store_name":"Shop"})"));
//   config().server_url = server.url();
//   ... call the code under test ...
//   auto seen = server.last_request();           // method, path, query, headers, body
//
// Routes match the method and the path exactly as it arrived (still percent-encoded, no
// query). A request with no route goes to the default handler, which answers 404 with
// {"detail":"Not Found"} unless the test sets another. Handlers run on the server's
// threads; everything here is safe to call from the test thread meanwhile.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace kavoru::testing {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;          // as sent, percent-encoding kept
    std::string decoded_path;  // percent-decoded
    std::string query;         // raw query string without "?", "" when none
    std::string target;        // the request line's target as sent: path and "?query"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (case-insensitive), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
};

// What the server answers.
struct HttpReply {
    int status = 200;
    std::string body;
    std::string content_type;  // no content-type header when empty
    std::vector<std::pair<std::string, std::string>> headers;

    // `text` with "application/json".
    static HttpReply json(std::string text, int status = 200);
    // `text` with "text/plain; charset=utf-8", or no content type when `content_type` is "".
    static HttpReply text(std::string text, int status = 200,
                          std::string content_type = "text/plain; charset=utf-8");
    // A redirect to `location` (302 unless given).
    static HttpReply redirect(std::string location, int status = 302);
};

using HttpHandler = std::function<HttpReply(const RecordedRequest&)>;

class TestHttpServer {
public:
    // Binds 127.0.0.1 on a free port and serves from a thread; throws when it cannot.
    TestHttpServer();
    // Stops the server and joins its thread.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:{port}", no trailing "/".
    std::string url() const;
    int port() const { return port_; }

    // Answers `method` `path` with `reply` every time (replacing an earlier route).
    void reply(const std::string& method, const std::string& path, HttpReply reply);
    // Answers `method` `path` with whatever `handler` returns.
    void on(const std::string& method, const std::string& path, HttpHandler handler);
    // Answers requests that match no route.
    void set_default(HttpHandler handler);

    // Every request received so far, oldest first.
    std::vector<RecordedRequest> requests() const;
    // The newest request; throws std::runtime_error when there is none.
    RecordedRequest last_request() const;
    void clear_requests();

private:
    HttpReply dispatch(const RecordedRequest& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, HttpHandler> routes_;
    HttpHandler default_handler_;
    std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 that was free a moment ago and is closed now: connecting is refused.
int closed_port();

// A plain TCP listener on 127.0.0.1 for replies no HTTP server would give.
// Without a canned reply it accepts connections and never answers them (the time-out
// case); accepted connections stay open until destruction and nothing is read.
// With one, it reads each request's head (waiting at most 2 s), writes the reply bytes
// as given (say, a head promising more body than follows) and closes the connection.
class RawTcpListener {
public:
    explicit RawTcpListener(std::optional<std::string> canned_reply = std::nullopt);
    ~RawTcpListener();
    RawTcpListener(const RawTcpListener&) = delete;
    RawTcpListener& operator=(const RawTcpListener&) = delete;

    int port() const { return port_; }
    std::string url() const;
    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }

private:
    void serve(int fd);

    std::optional<std::string> canned_reply_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> connections_;  // touched by the accept thread only until it is joined
    std::thread thread_;
};

}  // namespace kavoru::testing
