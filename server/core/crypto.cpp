/*
 * Wraps libsodium for Argon2id password hashes, random hex tokens, their SHA-256 digests and
 * generated passwords.
 */
#include "core/crypto.h"

#include <sodium.h>

#include <stdexcept>

namespace kavoru::server::crypto {

void init() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string hash_password(const std::string& password, HashStrength strength) {
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    std::size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (strength == HashStrength::Minimum) {
        ops = crypto_pwhash_OPSLIMIT_MIN;
        mem = crypto_pwhash_MEMLIMIT_MIN;
    }
    // crypto_pwhash_STRBYTES includes room for the terminating NUL, so the buffer converts
    // straight into a string.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    return out;
}

bool verify_password(const std::string& password, const std::string& hash) {
    // A hash of STRBYTES or more characters cannot be a valid hash string, so it is refused before
    // libsodium reads it.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

static std::string to_hex(const unsigned char* bytes, std::size_t size) {
    // sodium_bin2hex writes a NUL after the digits, so one extra byte is allocated and then
    // popped: 32 bytes give 64 hex characters.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

std::string random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return to_hex(bytes, sizeof bytes);
}

std::string token_digest(const std::string& token) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return to_hex(digest, sizeof digest);
}

std::string random_password(std::size_t length) {
    static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // The 57-character alphabet is indexed through randombytes_uniform, which draws evenly
        // without modulo bias.
        out += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return out;
}

}  // namespace kavoru::server::crypto
