/*
 * Implements sign-in and sessions over the user, token and audit tables. ensure_first_admin seeds
 * an admin on an empty store. login checks the lock and verifies the password outside any
 * transaction. It then re-reads the user in a transaction that updates the failure count, lock or
 * token and writes the audit trail before any refusal is thrown. resolve_token maps a bearer token
 * back to its user through the stored digest. change_password checks the old password before
 * storing a new hash.
 */
#include "services/auth_service.h"

#include <cmath>
#include <filesystem>

#include "core/crypto.h"
#include "http/body.h"
#include "http/errors.h"

namespace kavoru::server {

std::string AuthService::hash(const std::string& password) const {
    // The hash strength comes from config, so it applies to every password hashed from now on.
    return crypto::hash_password(password, ctx_.config.hash_strength);
}

std::optional<std::string> AuthService::ensure_first_admin() {
    // A cheap read first, so the slow hash is skipped whenever users already exist.
    bool empty = ctx_.db.read([](SQLite::Database& db) { return count_users(db) == 0; });
    if (!empty) return std::nullopt;
    std::optional<std::string> generated;
    std::string password;
    if (ctx_.config.admin_password) {
        password = *ctx_.config.admin_password;
    } else {
        // Only a password the server made up is returned; a configured admin_password is never
        // handed back.
        password = crypto::random_password(16);
        generated = password;
    }
    // Hashing happens before the transaction so the slow work does not hold the write lock.
    std::string digest = hash(password);
    ctx_.db.transaction([&](SQLite::Database& db) {
        // Rechecked inside the transaction because another caller may have created a user since
        // the read; in that case nothing is inserted.
        if (count_users(db) != 0) return;
        UserRow admin;
        admin.username = "admin";
        admin.password_hash = digest;
        admin.role = "admin";
        // The seeded admin is flagged to reset the password.
        admin.must_reset_password = true;
        admin.created_at = ctx_.clock.now_iso();
        insert_user(db, admin);
    });
    return generated;
}

Json AuthService::login(const std::string& username, const std::string& password) {
    const std::int64_t now = ctx_.clock.now();
    auto user = ctx_.db.read([&](SQLite::Database& db) { return select_user_by_name(db, username); });

    if (!user) {
        ctx_.db.transaction([&](SQLite::Database& db) {
            // No actor exists for an unknown name, so the audit entry records the attempted
            // username instead.
            record_audit(db, ctx_.clock, nullptr, "login.failed", "Unknown username", username);
        });
        throw unauthorized(kBadCredentials);
    }
    if (user->locked_until && *user->locked_until > now) {
        // Remaining seconds are rounded up to whole minutes: 61 s gives (61+59)/60 = 2, and 60 s
        // gives 1.
        auto minutes = (*user->locked_until - now + 59) / 60;
        ctx_.db.transaction([&](SQLite::Database& db) {
            record_audit(db, ctx_.clock, nullptr, "login.failed", "Attempt while the account is locked", username);
        });
        throw HttpError(423, "This account is locked after too many failed sign-in attempts. Try again in " +
                                 std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes."));
    }

    // The slow hash runs outside the database lock so other tills are not held up.
    bool password_ok = crypto::verify_password(password, user->password_hash);

    // Failures are committed (the count, the lock, the audit entry) and only then refused.
    enum class Outcome { Ok, Wrong, Locked, Inactive, Gone };
    Json reply;
    Outcome outcome = ctx_.db.transaction([&](SQLite::Database& db) {
        // Re-reading inside the transaction makes failures on other tills count from the latest
        // row and honours a lock set meanwhile.
        auto fresh = select_user(db, user->id);
        if (!fresh) return Outcome::Gone;
        UserRow u = *fresh;
        CurrentUser actor{u.id, u.username, u.role, u.must_reset_password};
        if (u.locked_until && *u.locked_until > now) return Outcome::Locked;
        if (!password_ok) {
            // A lock that has run out starts a fresh count.
            if (u.locked_until) {
                u.locked_until.reset();
                u.failed_logins = 0;
            }
            u.failed_logins += 1;
            record_audit(db, ctx_.clock, &actor, "login.failed",
                         "Wrong password (" + std::to_string(u.failed_logins) + " in a row)");
            Outcome result = Outcome::Wrong;
            // On the fifth consecutive failure (kMaxFailedLogins) the count goes back to zero and
            // a lock of kLockoutSeconds (900 s) starts. That attempt returns Locked, so the caller
            // gets a 423 instead of a 401.
            if (u.failed_logins >= kMaxFailedLogins) {
                u.failed_logins = 0;
                u.locked_until = now + kLockoutSeconds;
                record_audit(db, ctx_.clock, &actor, "login.locked",
                             "Locked for 15 minutes after " + std::to_string(kMaxFailedLogins) +
                                 " failed sign-ins in a row");
                result = Outcome::Locked;
            }
            update_user(db, u);
            return result;
        }
        // This check comes after the password check, so only a correct password reveals that the
        // account is deactivated. A wrong password still counts toward the lockout.
        if (!u.is_active) {
            record_audit(db, ctx_.clock, &actor, "login.failed", "Account is deactivated");
            return Outcome::Inactive;
        }
        u.failed_logins = 0;
        u.locked_until.reset();
        update_user(db, u);
        // Expired tokens are pruned on every successful sign-in.
        delete_expired_tokens(db, now);
        std::string token = crypto::random_token();
        // token_hours is turned into whole seconds, so 0.25 hours gives 900 s. The max below keeps
        // the lifetime at least one second even when config gives zero or less.
        auto lifetime = static_cast<std::int64_t>(std::llround(ctx_.config.token_hours * 3600.0));
        // Only the digest is stored; the plain token appears only in the reply.
        insert_token(db, crypto::token_digest(token), u.id, ctx_.clock.now_iso(),
                     now + std::max<std::int64_t>(lifetime, 1));
        record_audit(db, ctx_.clock, &actor, "login.success", "Signed in");
        reply["access_token"] = token;
        reply["token_type"] = "bearer";
        reply["user"] = to_json(u);
        return Outcome::Ok;
    });
    switch (outcome) {
        case Outcome::Ok: return reply;
        case Outcome::Locked:
            throw HttpError(423, "Too many failed sign-in attempts: this account is locked for 15 minutes.");
        case Outcome::Inactive:
            throw unauthorized("This account has been deactivated. Ask an administrator.");
        case Outcome::Wrong:
        // Wrong and Gone share the generic message, so the reply does not say whether the username
        // exists.
        case Outcome::Gone: break;
    }
    throw unauthorized(kBadCredentials);
}

UserRow AuthService::change_password(const CurrentUser& user, const std::string& current_password,
                                     const std::string& new_password) {
    // The old password is verified against this read copy, outside any transaction.
    auto row = ctx_.db.read([&](SQLite::Database& db) { return select_user(db, user.id); });
    if (!row) throw unauthorized("Your account no longer exists.");
    // Not a 401: that would end the till's session over a typing mistake.
    if (!crypto::verify_password(current_password, row->password_hash)) {
        throw bad_request("The current password is incorrect.");
    }
    // Length is measured with utf8_length rather than the byte size of the string.
    if (utf8_length(new_password) < kMinPasswordLength) {
        throw unprocessable("The new password must be at least 6 characters.");
    }
    // This compares the plain texts the caller sent, not their hashes.
    if (new_password == current_password) {
        throw bad_request("The new password must be different from the current one.");
    }
    std::string digest = hash(new_password);
    UserRow changed = ctx_.db.transaction([&](SQLite::Database& db) {
        // Reading again inside the transaction turns a user deleted meanwhile into a 401 and keeps
        // other columns as they are now.
        auto fresh = select_user(db, user.id);
        if (!fresh) throw unauthorized("Your account no longer exists.");
        fresh->password_hash = digest;
        fresh->must_reset_password = false;
        update_user(db, *fresh);
        return *fresh;
    });
    // The first administrator's generated password is spent now; don't leave it lying around.
    if (changed.username == "admin") {
        std::error_code ec;
        // The error_code overload makes a missing file or a failed removal end quietly instead of
        // throwing.
        std::filesystem::remove(ctx_.config.data_dir / "initial-admin-password.txt", ec);
    }
    return changed;
}

CurrentUser AuthService::resolve_token(const std::string& token) {
    const std::int64_t now = ctx_.clock.now();
    std::string digest = crypto::token_digest(token);
    return ctx_.db.read([&](SQLite::Database& db) {
        auto row = select_token(db, digest);
        if (!row) throw unauthorized("Your session is not valid. Please log in again.");
        // A token whose expires_at equals now already counts as expired.
        if (row->expires_at <= now) throw unauthorized("Your session has expired. Please log in again.");
        auto user = select_user(db, row->user_id);
        // A deactivated user is refused on the next request even though the token row still
        // exists.
        if (!user || !user->is_active) throw unauthorized("This account has been deactivated.");
        return CurrentUser{user->id, user->username, user->role, user->must_reset_password};
    });
}

}  // namespace kavoru::server
