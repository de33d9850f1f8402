/*
 * Runs the store server inside the test process and gives tests a small JSON client for it. The
 * constructor fills a ServerConfig for loopback with a temporary data directory, lets the caller
 * adjust it, binds, and starts run() on a background thread; the destructor stops and joins. Every
 * request goes through raw(), and call(), login() and the helpers below are built on it.
 * admin_token() caches the first administrator's token once its forced password change is done,
 * and user_token(), create_product() and audit() all act as that administrator.
 */
#pragma once
// The store server in this process on a free port of 127.0.0.1, a fresh data directory
// each, and a small client that speaks JSON to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/json.h"
#include "temp_dir.h"

namespace kavoru::testing {

using server::Json;

// One HTTP reply. status stays 0 when no reply came, json holds whatever the body parsed to, and
// body keeps the raw text for failure messages.
struct Reply {
    int status = 0;
    Json json;
    std::string body;
    std::string content_type;
    // The detail is dumped as JSON, so a string keeps its quotes; a body that is not an object
    // with a detail falls back to the raw text, so substring checks work either way.
    std::string detail() const { return json.is_object() && json.contains("detail") ? json["detail"].dump() : body; }
};

// After admin_token() has run, the administrator's password is "admin-pass-2", so logins with this
// one only work before that.
inline constexpr const char* kAdminPassword = "first-admin-pw";

class InProcessServer {
public:
    explicit InProcessServer(const std::function<void(server::ServerConfig&)>& tweak = {}) {
        server::ServerConfig config;
        config.host = "127.0.0.1";
        // Port 0 leaves the choice to bind(); raw() asks app_->port() for the port actually used.
        config.port = 0;
        config.discovery_port = 0;
        config.data_dir = dir_.path() / "data";
        config.admin_password = kAdminPassword;
        config.hash_strength = server::crypto::HashStrength::Minimum;
        config.threads = 4;
        // tweak runs after every default is set, so it can override any of them, as the discovery
        // test does with discovery_port.
        if (tweak) tweak(config);
        app_ = std::make_unique<server::App>(config);
        // The sink can be called from the server's worker threads while a test reads log(), hence
        // the mutex; each line is stored with a trailing newline.
        app_->set_log_sink([this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_ += line + "\n";
        });
        // bind() runs before the thread starts, so the port is known by the time the constructor
        // returns.
        app_->bind();
        thread_ = std::thread([this] { app_->run(); });
    }
    // stop() must come first: run() blocks its thread, and joining before stopping would hang.
    ~InProcessServer() {
        app_->stop();
        if (thread_.joinable()) thread_.join();
    }

    server::App& app() { return *app_; }
    const TempDir& dir() const { return dir_; }
    std::string log() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }

    // One request; `body` is sent as is (so tests can send broken JSON).
    Reply raw(const std::string& method, const std::string& path, const std::string& token = "",
              const std::optional<std::string>& body = std::nullopt) {
        // A new client per request, so nothing carries over between calls.
        httplib::Client client("127.0.0.1", app_->port());
        client.set_read_timeout(10, 0);
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        const std::string text = body.value_or("");
        const char* type = "application/json";
        // Methods other than POST, PATCH, PUT and DELETE fall through to GET; a DELETE without a
        // body goes out with no body and no content type.
        auto send = [&]() -> httplib::Result {
            if (method == "POST") return client.Post(path, headers, text, type);
            if (method == "PATCH") return client.Patch(path, headers, text, type);
            if (method == "PUT") return client.Put(path, headers, text, type);
            if (method == "DELETE") return body ? client.Delete(path, headers, text, type) : client.Delete(path, headers);
            return client.Get(path, headers);
        };
        httplib::Result res = send();
        Reply reply;
        // A connection failure or timeout records a test failure but still returns a Reply with
        // status 0, so the test carries on.
        if (!res) {
            ADD_FAILURE() << method << " " << path << ": no reply";
            return reply;
        }
        reply.status = res->status;
        reply.body = res->body;
        reply.content_type = res->get_header_value("Content-Type");
        // Parsing with exceptions turned off keeps a non-JSON body from throwing; detail() then
        // falls back to body.
        reply.json = Json::parse(res->body, nullptr, false);
        return reply;
    }

    Reply call(const std::string& method, const std::string& path, const std::string& token = "",
               const std::optional<Json>& body = std::nullopt) {
        return raw(method, path, token, body ? std::optional<std::string>(body->dump()) : std::nullopt);
    }

    // A token of `username`, or "" when the login is refused.
    std::string login(const std::string& username, const std::string& password) {
        Reply r = call("POST", "/auth/login", "", Json{{"username", username}, {"password", password}});
        // Any status other than 200 counts as refused, and the reply body is dropped.
        if (r.status != 200) return "";
        return r.json["access_token"].get<std::string>();
    }

    // The first administrator signed in with its forced password change done.
    std::string admin_token() {
        // Cached because the change below can only succeed once; afterwards the current password
        // is no longer kAdminPassword.
        if (!admin_token_.empty()) return admin_token_;
        std::string token = login("admin", kAdminPassword);
        Reply r = call("POST", "/auth/change-password", token,
                       Json{{"current_password", kAdminPassword}, {"new_password", "admin-pass-2"}});
        EXPECT_EQ(r.status, 200) << r.body;
        // The token obtained before the change is kept and reused; the tests rely on it working
        // once the change is done.
        admin_token_ = token;
        return token;
    }

    // Creates a user with `role` and returns a token of theirs.
    std::string user_token(const std::string& username, const std::string& role,
                           const std::string& password = "password-1") {
        // A username can be created once per server; a second call with the same name fails the
        // 201 expectation.
        Reply r = call("POST", "/users", admin_token(),
                       Json{{"username", username}, {"password", password}, {"role", role}});
        EXPECT_EQ(r.status, 201) << r.body;
        return login(username, password);
    }

    std::int64_t create_product(const Json& product) {
        Reply r = call("POST", "/products", admin_token(), product);
        EXPECT_EQ(r.status, 201) << r.body;
        // Gives 0 when the reply has no id, so a failed create does not throw here.
        return r.json.value("id", std::int64_t{0});
    }

    // Audit entries, newest first.
    Json audit(const std::string& action = "") {
        std::string path = "/audit?limit=500";
        // action is appended unescaped, so it must be a plain query value such as
        // product.price_change.
        if (!action.empty()) path += "&action=" + action;
        return call("GET", path, admin_token()).json;
    }

private:
    // dir_ is declared first, so it is destroyed last, after app_; the data directory outlives the
    // server.
    TempDir dir_;
    std::unique_ptr<server::App> app_;
    std::thread thread_;
    std::mutex log_mutex_;
    std::string log_;
    std::string admin_token_;
};

}  // namespace kavoru::testing
