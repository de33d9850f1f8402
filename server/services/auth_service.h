#pragma once
// Sign-in, tokens, lockout, password changes and the first administrator.
#include <optional>
#include <string>

#include "core/json.h"
#include "services/context.h"
#include "storage/user_store.h"

namespace kavoru::server {

inline constexpr int kMaxFailedLogins = 5;
inline constexpr std::int64_t kLockoutSeconds = 15 * 60;
inline constexpr std::size_t kMinPasswordLength = 6;
inline constexpr const char* kBadCredentials = "Invalid username or password";

class AuthService {
public:
    explicit AuthService(ServiceContext ctx) : ctx_(ctx) {}

    // Creates "admin" when the store has no user yet. Returns the password when the server
    // made it up (so the caller can show it once), nullopt otherwise.
    std::optional<std::string> ensure_first_admin();

    // {"access_token", "token_type", "user"}; 401 for a wrong name or password, 423 while locked.
    Json login(const std::string& username, const std::string& password);
    UserRow change_password(const CurrentUser& user, const std::string& current_password,
                            const std::string& new_password);
    // The user behind a bearer token; 401 when it is unknown, expired or the user is inactive.
    CurrentUser resolve_token(const std::string& token);

    std::string hash(const std::string& password) const;

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
