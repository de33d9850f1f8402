#pragma once
// A refusal that reaches the client as {"detail": "..."} with its status. Thrown anywhere
// below a route (services included); the router turns it into the reply and rolls back
// any transaction it passes through.
#include <stdexcept>
#include <string>

namespace kavoru::server {

struct HttpError : std::runtime_error {
    HttpError(int status, const std::string& detail) : std::runtime_error(detail), status(status) {}
    int status;
};

inline HttpError bad_request(const std::string& detail) { return {400, detail}; }
inline HttpError unauthorized(const std::string& detail) { return {401, detail}; }
inline HttpError forbidden(const std::string& detail) { return {403, detail}; }
inline HttpError not_found(const std::string& detail) { return {404, detail}; }
inline HttpError conflict(const std::string& detail) { return {409, detail}; }
inline HttpError unprocessable(const std::string& detail) { return {422, detail}; }

}  // namespace kavoru::server
