#pragma once
// How a server is started: command-line options, with environment variables of the same
// meaning as fallbacks, then the built-in defaults.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto.h"

namespace kavoru::server {

struct ServerConfig {
    std::string host = "0.0.0.0";
    int port = 8000;                    // 0: any free port (tests)
    std::filesystem::path data_dir = "data";
    int discovery_port = 8765;          // 0: no discovery answer
    double token_hours = 12.0;
    std::optional<std::string> admin_password;  // first administrator's password
    crypto::HashStrength hash_strength = crypto::HashStrength::Interactive;
    int threads = 8;
    double backup_interval_hours = 24.0;  // automatic backups; 0 turns them off
    int backup_retention = 14;            // newest backups kept
    std::optional<std::filesystem::path> backup_external_dir;  // off-machine copies
};

// Parsed options, or the text to print: `error` for bad input, `help` for --help.
struct ParsedOptions {
    ServerConfig config;
    std::optional<std::string> error;
    std::optional<std::string> help;
};

// `env` holds the environment (KAVORU_HOST, KAVORU_PORT, KAVORU_DATA_DIR,
// KAVORU_DISCOVERY_PORT, KAVORU_TOKEN_HOURS, KAVORU_ADMIN_PASSWORD,
// KAVORU_FAST_PASSWORD_HASH, KAVORU_BACKUP_INTERVAL_HOURS, KAVORU_BACKUP_RETENTION,
// KAVORU_BACKUP_EXTERNAL_DIR); command-line options win over it.
ParsedOptions parse_options(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
// The process environment as a map, for parse_options.
std::map<std::string, std::string> process_environment();

std::string usage_text();

}  // namespace kavoru::server
