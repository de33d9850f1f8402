#pragma once
// Users, products and sales on a running store server, made through the till's own endpoint
// operations (so config() must already point at the server, e.g. through TillEnvironment).
// Each function leaves the session signed in as the user it names, or as the administrator.
#include <cstdint>
#include <string>

#include "api/json.h"

namespace kavoru::testing {

inline constexpr const char* kAdminNewPassword = "admin-pass-2";
inline constexpr const char* kUserPassword = "user-pass-1";

// Signs in the store's first administrator and replaces its initial password with
// kAdminNewPassword; the session is then the administrator's.
void prepare_admin(const std::string& initial_password = "admin-pass-1");
// Signs in with the given account: the session holds its token and user record.
void sign_in(const std::string& username, const std::string& password);
void sign_in_admin();
// As the administrator: creates an account with kUserPassword.
void add_user(const std::string& username, const std::string& role);
// As the administrator: creates a product and returns its id.
std::int64_t add_product(const std::string& name, double price, std::int64_t stock);
// As the signed-in user: sells `quantity` of one product, paid in cash to the cent of the
// server's total (the store's tax rate must be 0). Returns the Sale.
Json sell(std::int64_t product_id, std::int64_t quantity, double unit_price);

}  // namespace kavoru::testing
