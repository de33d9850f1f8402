#pragma once
// Password hashes (Argon2id) and bearer tokens, all through libsodium.
#include <string>

namespace kavoru::server::crypto {

// Must run once before any other function here; safe to call again.
void init();

enum class HashStrength {
    Interactive,  // libsodium's interactive limits: the default for a real store
    Minimum,      // the smallest limits libsodium allows: only for test runs
};

// An Argon2id hash string (it carries its own salt and limits).
std::string hash_password(const std::string& password, HashStrength strength);
// True when `password` matches `hash`; false for a malformed hash.
bool verify_password(const std::string& password, const std::string& hash);

// 32 random bytes as 64 lower-case hex digits.
std::string random_token();
// SHA-256 of the token as hex: what is stored, so a copied database reveals no live token.
std::string token_digest(const std::string& token);
// A password of `length` characters from an alphabet without look-alikes (0/O, 1/l/I).
std::string random_password(std::size_t length);

}  // namespace kavoru::server::crypto
