/*
 * Creates, updates and deactivates store accounts. Input checks and password hashing run before
 * the transaction starts. The transaction then rereads the user and checks name uniqueness and the
 * last-administrator rule against stored rows. Within the same transaction it writes the row,
 * removes an inactive user's tokens and records an audit entry.
 */
#include "services/user_service.h"

#include "http/body.h"
#include "http/errors.h"

namespace kavoru::server {

// An exact, case-sensitive match against the three role names.
bool is_role(const std::string& role) { return role == "admin" || role == "manager" || role == "cashier"; }

namespace {

void check_username(const std::string& username) {
    if (username.empty()) throw unprocessable("A username is required.");
    if (utf8_length(username) > 64) throw unprocessable("A username can have at most 64 characters.");
}

void check_password(const std::string& password) {
    if (utf8_length(password) < kMinPasswordLength) {
        throw unprocessable("The password must be at least 6 characters.");
    }
}

void check_role(const std::string& role) {
    if (!is_role(role)) throw unprocessable("The role must be admin, manager or cashier.");
}

// own_id lets a user keep their own name. create passes 0, so any holder with a different id
// counts as a conflict.
void check_name_free(SQLite::Database& db, const std::string& username, std::int64_t own_id) {
    auto holder = select_user_by_name(db, username);
    if (holder && holder->id != own_id) throw conflict("The username '" + username + "' is already taken.");
}

}  // namespace

std::vector<UserRow> UserService::list() {
    return ctx_.db.read([](SQLite::Database& db) { return select_users(db); });
}

UserRow UserService::create(const CurrentUser& actor, const std::string& raw_username, const std::string& password,
                            const std::string& role) {
    std::string username = trim(raw_username);
    check_username(username);
    check_password(password);
    check_role(role);
    std::string digest = auth_.hash(password);
    return ctx_.db.transaction([&](SQLite::Database& db) {
        check_name_free(db, username, 0);
        UserRow u;
        u.username = username;
        u.password_hash = digest;
        u.role = role;
        u.created_at = ctx_.clock.now_iso();
        u.id = insert_user(db, u);
        record_audit(db, ctx_.clock, &actor, "user.create", "Created user '" + username + "' (" + role + ")");
        return u;
    });
}

UserRow UserService::update(const CurrentUser& actor, std::int64_t id, const UserChanges& changes) {
    std::optional<std::string> username;
    if (changes.username) {
        username = trim(*changes.username);
        check_username(*username);
    }
    if (changes.password) check_password(*changes.password);
    if (changes.role) check_role(*changes.role);
    std::optional<std::string> digest;
    if (changes.password) digest = auth_.hash(*changes.password);

    return ctx_.db.transaction([&](SQLite::Database& db) {
        auto found = select_user(db, id);
        if (!found) throw not_found("User not found.");
        UserRow u = *found;
        std::vector<std::string> changed;
        // The comparison is made after trimming, so sending the stored name with extra spaces
        // counts as no change and skips the uniqueness check.
        if (username && *username != u.username) {
            check_name_free(db, *username, id);
            changed.push_back("username '" + u.username + "' -> '" + *username + "'");
            u.username = *username;
        }
        // Captured before the role and active changes, so the check below can tell whether this
        // update removes an active administrator.
        bool was_active_admin = u.is_active && u.role == "admin";
        if (changes.role && *changes.role != u.role) {
            changed.push_back("role " + u.role + " -> " + *changes.role);
            u.role = *changes.role;
        }
        if (changes.is_active && *changes.is_active != u.is_active) {
            if (!*changes.is_active && id == actor.id) throw bad_request("You cannot deactivate your own account.");
            changed.push_back(*changes.is_active ? "activated" : "deactivated");
            u.is_active = *changes.is_active;
        }
        // count_active_admins still sees the stored row, which includes this user. With two active
        // admins, demoting one counts 2 and passes; with only one, it counts 1 and is refused.
        if (was_active_admin && !(u.is_active && u.role == "admin") && count_active_admins(db) <= 1) {
            throw bad_request("The last active administrator cannot be demoted or deactivated.");
        }
        // Any supplied password counts as a change, even an identical one, and it clears the
        // lockout counters.
        if (digest) {
            u.password_hash = *digest;
            u.failed_logins = 0;
            u.locked_until.reset();
            changed.push_back("password changed");
        }
        update_user(db, u);
        // This runs whenever the user ends up inactive, including a user who was already inactive.
        if (!u.is_active) delete_tokens_of_user(db, u.id);
        if (!changed.empty()) {
            std::string detail = "Updated user '" + u.username + "': ";
            // Example detail: Updated user 'ann': role cashier -> manager, password changed.
            for (std::size_t i = 0; i < changed.size(); ++i) detail += (i ? ", " : "") + changed[i];
            record_audit(db, ctx_.clock, &actor, "user.update", detail);
        }
        return u;
    });
}

UserRow UserService::deactivate(const CurrentUser& actor, std::int64_t id) {
    return ctx_.db.transaction([&](SQLite::Database& db) {
        auto found = select_user(db, id);
        if (!found) throw not_found("User not found.");
        UserRow u = *found;
        // Checked after the lookup, so an unknown id gives 404 before the self check. An already
        // inactive user is written and audited again.
        if (id == actor.id) throw bad_request("You cannot deactivate your own account.");
        if (u.is_active && u.role == "admin" && count_active_admins(db) <= 1) {
            throw bad_request("The last active administrator cannot be demoted or deactivated.");
        }
        u.is_active = false;
        update_user(db, u);
        delete_tokens_of_user(db, u.id);
        record_audit(db, ctx_.clock, &actor, "user.deactivate", "Deactivated user '" + u.username + "'");
        return u;
    });
}

}  // namespace kavoru::server
