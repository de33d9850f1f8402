#pragma once
// HTTP in and out. Every route is registered with the access it needs; the router checks
// the bearer token, the forced password change and the role before the handler runs, and
// turns every HttpError (or any other exception) into a JSON {"detail": ...} reply.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "core/current_user.h"
#include "core/json.h"
#include "http/body.h"

namespace kavoru::server {

// Who may call a route.
struct Access {
    enum class Kind { Public, SignedIn, PasswordChange };
    Kind kind = Kind::SignedIn;
    std::vector<std::string> roles;  // empty: every signed-in role

    static Access anyone() { return {Kind::Public, {}}; }
    static Access signed_in() { return {Kind::SignedIn, {}}; }
    static Access roles_of(std::initializer_list<std::string> allowed) { return {Kind::SignedIn, allowed}; }
    // Signed in, and allowed even while the account must still replace its password.
    static Access password_change() { return {Kind::PasswordChange, {}}; }
};

// One request being answered.
class Call {
public:
    Call(const httplib::Request& req, httplib::Response& res) : req_(req), res_(res) {}

    const httplib::Request& request() const { return req_; }
    httplib::Response& response() { return res_; }

    // The signed-in caller (set by the router for every route that is not public).
    const CurrentUser& user() const;
    void set_user(CurrentUser user) { user_ = std::move(user); }
    // 403 unless the caller has one of `roles`.
    const CurrentUser& require_role(std::initializer_list<std::string> roles) const;

    // The body as a JSON object (422 otherwise).
    Body body() const;
    // The n-th captured group of the route pattern (1-based) as an id; 404 when out of range.
    std::int64_t path_id(std::size_t n) const;
    std::string path_text(std::size_t n) const;
    // A query parameter, nullopt when absent.
    std::optional<std::string> query(const std::string& name) const;
    // A boolean query parameter: True/False/true/false/1/0; 422 otherwise.
    std::optional<bool> query_bool(const std::string& name) const;
    // An integer query parameter; 422 when it is not a whole number.
    std::optional<std::int64_t> query_int(const std::string& name) const;

    void reply(const Json& value, int status = 200);
    void reply_bytes(std::string bytes, const std::string& content_type, int status = 200);

private:
    const httplib::Request& req_;
    httplib::Response& res_;
    std::optional<CurrentUser> user_;
};

using Handler = std::function<void(Call&)>;
// Resolves a bearer token to its user; throws HttpError 401 when it is unknown or expired.
using TokenResolver = std::function<CurrentUser(const std::string& token)>;

class Router {
public:
    Router(httplib::Server& server, TokenResolver resolve_token);

    // Patterns are anchored regular expressions, e.g. R"(/products/(\d+))".
    void get(const std::string& pattern, Access access, Handler handler);
    void post(const std::string& pattern, Access access, Handler handler);
    void patch(const std::string& pattern, Access access, Handler handler);
    void put(const std::string& pattern, Access access, Handler handler);
    void del(const std::string& pattern, Access access, Handler handler);

private:
    httplib::Server::Handler wrap(const std::string& pattern, Access access, Handler handler);

    httplib::Server& server_;
    TokenResolver resolve_token_;
};

// Answers the request with {"detail": detail} and `status`.
void reply_error(httplib::Response& res, int status, const std::string& detail);

// Sets the error replies (unknown route, malformed request) and the request log on `server`.
// `log_line` receives one finished line per request.
void install_common_handlers(httplib::Server& server, std::function<void(const std::string&)> log_line);

}  // namespace kavoru::server
