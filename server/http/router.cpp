/*
 * Wraps httplib route registration with sign-in and role checks and JSON error replies. Each route
 * handler is wrapped so that, unless public, the bearer token is resolved to a user. Users who
 * must reset their password may reach only PasswordChange routes, and the role must be in the
 * route's list. The Call then carries that user to the handler. HttpError becomes its status with
 * a detail body, and any other exception a generic 500. install_common_handlers adds request
 * timing, Accept-Encoding rewriting, bodies for library-made errors and a log line per request.
 * Pre-routing and the logger share the start time through thread-local state.
 */
#include "http/router.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "http/errors.h"

namespace kavoru::server {

namespace {

constexpr const char* kJsonType = "application/json";

bool has_role(const CurrentUser& user, const std::vector<std::string>& roles) {
    for (const auto& role : roles) {
        if (user.role == role) return true;
    }
    return false;
}

std::optional<std::string> bearer_token(const httplib::Request& req) {
    if (!req.has_header("Authorization")) return std::nullopt;
    std::string value = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // The header must hold more than "Bearer ", so "Bearer" alone or with just the space is no
    // token.
    if (value.size() <= prefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size() - 1; ++i) {
        if (std::tolower(static_cast<unsigned char>(value[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return std::nullopt;
        }
    }
    // The scheme is matched case-insensitively over its six letters, then a literal space is
    // required: "bearer abc" gives abc, "Bearer\tabc" gives none.
    if (value[prefix.size() - 1] != ' ') return std::nullopt;
    std::string token = trim(value.substr(prefix.size()));
    if (token.empty()) return std::nullopt;
    return token;
}

// Per worker thread: set in the pre-routing handler and read by the logger, which httplib runs on
// the same thread for the same request.
thread_local std::chrono::steady_clock::time_point request_started;
thread_local bool request_timed = false;

}  // namespace

const CurrentUser& Call::user() const {
    if (!user_) throw unauthorized("You are not signed in.");
    return *user_;
}

const CurrentUser& Call::require_role(std::initializer_list<std::string> roles) const {
    const CurrentUser& current = user();
    if (!has_role(current, std::vector<std::string>(roles))) {
        throw forbidden("Your role (" + current.role + ") is not allowed to do this.");
    }
    return current;
}

Body Call::body() const { return Body::parse(req_.body); }

std::int64_t Call::path_id(std::size_t n) const {
    std::string text = path_text(n);
    try {
        std::size_t used = 0;
        // The whole text must parse: 12abc or an out-of-range number is answered as 404, not 422.
        long long id = std::stoll(text, &used);
        if (used == text.size()) return id;
    } catch (const std::exception&) {
    }
    throw not_found("Not found.");
}

std::string Call::path_text(std::size_t n) const {
    if (n >= req_.matches.size()) throw not_found("Not found.");
    return req_.matches[n].str();
}

std::optional<std::string> Call::query(const std::string& name) const {
    if (!req_.has_param(name.c_str())) return std::nullopt;
    return req_.get_param_value(name.c_str());
}

std::optional<bool> Call::query_bool(const std::string& name) const {
    auto text = query(name);
    if (!text) return std::nullopt;
    if (*text == "True" || *text == "true" || *text == "1") return true;
    // An empty value, as in ?flag=, counts as false.
    if (*text == "False" || *text == "false" || *text == "0" || text->empty()) return false;
    throw unprocessable("The parameter '" + name + "' must be True or False.");
}

std::optional<std::int64_t> Call::query_int(const std::string& name) const {
    auto text = query(name);
    if (!text) return std::nullopt;
    try {
        std::size_t used = 0;
        long long value = std::stoll(*text, &used);
        if (used == text->size()) return value;
    } catch (const std::exception&) {
    }
    throw unprocessable("The parameter '" + name + "' must be a whole number.");
}

void Call::reply(const Json& value, int status) {
    res_.status = status;
    res_.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

void Call::reply_bytes(std::string bytes, const std::string& content_type, int status) {
    res_.status = status;
    res_.set_content(std::move(bytes), content_type.c_str());
}

void reply_error(httplib::Response& res, int status, const std::string& detail) {
    res.status = status;
    Json body = {{"detail", detail}};
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

Router::Router(httplib::Server& server, TokenResolver resolve_token)
    : server_(server), resolve_token_(std::move(resolve_token)) {}

httplib::Server::Handler Router::wrap(const std::string& pattern, Access access, Handler handler) {
    // Everything under /admin is for administrators; a route that forgets it is a bug.
    if (pattern.rfind("/admin", 0) == 0 &&
        (access.kind == Access::Kind::Public || access.roles != std::vector<std::string>{"admin"})) {
        // Thrown while routes are registered, not per request: a route under /admin must be
        // non-public with exactly the single role admin.
        throw std::logic_error("routes under /admin must be for the admin role only: " + pattern);
    }
    // The wrapper captures this, so the Router must outlive the server's use of these handlers.
    return [this, access, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Call call(req, res);
        try {
            if (access.kind != Access::Kind::Public) {
                auto token = bearer_token(req);
                if (!token) throw unauthorized("You are not signed in. Please log in.");
                CurrentUser user = resolve_token_(*token);
                // The reset check runs before the role check, so a user who must reset their
                // password gets that message on any non-PasswordChange route. Exceptions from
                // resolve_token_ are answered like the handler's own.
                if (user.must_reset_password && access.kind != Access::Kind::PasswordChange) {
                    throw forbidden("You must change your password before you can continue.");
                }
                // An empty role list admits any signed-in user.
                if (!access.roles.empty() && !has_role(user, access.roles)) {
                    throw forbidden("Your role (" + user.role + ") is not allowed to do this.");
                }
                call.set_user(std::move(user));
            }
            handler(call);
        } catch (const HttpError& error) {
            reply_error(res, error.status, error.what());
        } catch (const std::exception& error) {
            // Only method, path and exception text are logged; the client gets a generic message.
            std::fprintf(stderr, "Internal error on %s %s: %s\n", req.method.c_str(), req.path.c_str(), error.what());
            reply_error(res, 500, "The server could not complete this request.");
        } catch (...) {
            reply_error(res, 500, "The server could not complete this request.");
        }
    };
}

void Router::get(const std::string& pattern, Access access, Handler handler) {
    server_.Get(pattern, wrap(pattern, std::move(access), std::move(handler)));
}
void Router::post(const std::string& pattern, Access access, Handler handler) {
    server_.Post(pattern, wrap(pattern, std::move(access), std::move(handler)));
}
void Router::patch(const std::string& pattern, Access access, Handler handler) {
    server_.Patch(pattern, wrap(pattern, std::move(access), std::move(handler)));
}
void Router::put(const std::string& pattern, Access access, Handler handler) {
    server_.Put(pattern, wrap(pattern, std::move(access), std::move(handler)));
}
void Router::del(const std::string& pattern, Access access, Handler handler) {
    server_.Delete(pattern, wrap(pattern, std::move(access), std::move(handler)));
}

void install_common_handlers(httplib::Server& server, std::function<void(const std::string&)> log_line) {
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        request_started = std::chrono::steady_clock::now();
        request_timed = true;
        // The HTTP library answers "br" with Brotli at its slowest level: over a second for a
        // catalogue of a few thousand products. Offer it gzip only. (The request object is the
        // library's own non-const local, so changing its headers here is sound.)
        if (auto it = req.headers.find("Accept-Encoding"); it != req.headers.end() &&
                                                           it->second.find("br") != std::string::npos) {
            // A header containing br is replaced by gzip alone when gzip was offered too, and
            // removed otherwise, so the reply goes uncompressed.
            const bool gzip = it->second.find("gzip") != std::string::npos;
            auto& headers = const_cast<httplib::Headers&>(req.headers);
            headers.erase("Accept-Encoding");
            if (gzip) headers.emplace("Accept-Encoding", "gzip");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Called for every reply of 400 and above; fills in only replies that have no body yet
    // (unknown routes, requests the HTTP layer itself refused).
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // A non-empty body means a route already wrote its own error reply, which is kept.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 404) {
            reply_error(res, 404, "Not found.");
        } else if (res.status == 405) {
            reply_error(res, 405, "This method is not allowed here.");
        } else if (res.status == 413) {
            reply_error(res, 413, "The request is too large.");
        } else if (res.status >= 500) {
            reply_error(res, res.status, "The server could not complete this request.");
        } else {
            reply_error(res, res.status, "The request could not be understood.");
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        // The exception itself is dropped; the client sees only the generic 500 text.
        reply_error(res, 500, "The server could not complete this request.");
    });
    // Method, path (never the query), status and time: no bodies, no headers, so no
    // password or token reaches the log.
    server.set_logger([log_line = std::move(log_line)](const httplib::Request& req, const httplib::Response& res) {
        double ms = 0.0;
        if (request_timed) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request_started).count();
            // The flag is cleared, so a reply that skipped pre-routing on this thread logs 0.0 ms
            // instead of a stale time.
            request_timed = false;
        }
        // A decoded path may carry control characters; one request stays one line.
        std::string path = req.path.substr(0, 300);
        for (char& c : path) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        }
        char line[600];
        std::snprintf(line, sizeof line, "%s %s %d %.1f ms", req.method.c_str(), path.c_str(), res.status, ms);
        log_line(line);
    });
}

}  // namespace kavoru::server
