#pragma once
#include <cstdint>
#include <string>

namespace kavoru::server {

// The signed-in caller of a request.
struct CurrentUser {
    std::int64_t id = 0;
    std::string username;
    std::string role;  // "admin", "manager" or "cashier"
    bool must_reset_password = false;
};

}  // namespace kavoru::server
