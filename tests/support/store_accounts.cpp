/*
 * Drives the till's own API calls against a running server, all through the shared session().
 * sign_in() clears the session and stores the token and user record returned by login. The other
 * helpers first sign in as the administrator, which works only after prepare_admin() has replaced
 * the initial password with kAdminNewPassword.
 */
#include "store_accounts.h"

#include <stdexcept>

#include "api/auth_api.h"
#include "api/product_api.h"
#include "api/sale_api.h"
#include "api/user_api.h"
#include "session.h"
#include "utils/money.h"

namespace kavoru::testing {

void sign_in(const std::string& username, const std::string& password) {
    // Cleared before login, so if login throws, the session holds no earlier user.
    session().clear();
    Json reply = auth_api::login(username, password);
    session().set_login(get_string(reply, "access_token"), reply.at("user"));
}

void sign_in_admin() { sign_in("admin", kAdminNewPassword); }

void prepare_admin(const std::string& initial_password) {
    sign_in("admin", initial_password);
    // Stores the user record returned by the password change, then signs in again with the new
    // password for a fresh token.
    session().replace_user(auth_api::change_password(initial_password, kAdminNewPassword));
    sign_in_admin();
}

void add_user(const std::string& username, const std::string& role) {
    sign_in_admin();
    user_api::create_user(username, kUserPassword, role);
}

std::int64_t add_product(const std::string& name, double price, std::int64_t stock) {
    sign_in_admin();
    product_api::create_product(name, price, stock, "", "", "", std::nullopt);
    // The id is not taken from the create reply. It is found by listing with the name and matching
    // it exactly, and a runtime_error is thrown when no product matches.
    for (const Json& product : product_api::list_products(name)) {
        if (get_string(product, "name") == name) return get_int(product, "id");
    }
    throw std::runtime_error("product not listed after creating it: " + name);
}

Json sell(std::int64_t product_id, std::int64_t quantity, double unit_price) {
    // Rounded with round_money so the cash amount matches the server's total; for example, 3 at
    // 1.10 multiplies to 3.3000000000000003 before rounding.
    const double total = round_money(unit_price * static_cast<double>(quantity));
    Json items = Json::array({Json{{"product_id", product_id}, {"quantity", quantity}}});
    Json payments = Json::array({Json{{"method", "cash"}, {"amount", total}}});
    return sale_api::checkout(items, std::nullopt, payments);
}

}  // namespace kavoru::testing
