#pragma once
// Store accounts and the rules that keep the store manageable: names unique, passwords of
// at least six characters, and always one active administrator left.
#include <optional>
#include <string>
#include <vector>

#include "services/auth_service.h"
#include "services/context.h"
#include "storage/user_store.h"

namespace kavoru::server {

struct UserChanges {
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> role;
    std::optional<bool> is_active;
};

class UserService {
public:
    UserService(ServiceContext ctx, AuthService& auth) : ctx_(ctx), auth_(auth) {}

    std::vector<UserRow> list();
    UserRow create(const CurrentUser& actor, const std::string& username, const std::string& password,
                   const std::string& role);
    UserRow update(const CurrentUser& actor, std::int64_t id, const UserChanges& changes);
    UserRow deactivate(const CurrentUser& actor, std::int64_t id);

private:
    ServiceContext ctx_;
    AuthService& auth_;
};

bool is_role(const std::string& role);

}  // namespace kavoru::server
