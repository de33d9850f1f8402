/*
 * Turns command-line arguments and environment variables into a ServerConfig, or into the help or
 * error text to print. parse_options takes the environment as a map, which process_environment
 * builds from the real one. Each setting is first read from the environment, a matching
 * command-line option replaces it, and only then is the chosen text validated. A bad value ends
 * parsing with an error that quotes it, and settings never given keep the ServerConfig defaults.
 * The token lifetime, administrator password, hash strength and external backup folder come from
 * the environment alone.
 */
#include "app/config.h"

#include <cmath>
#include <cstdlib>

extern char** environ;

namespace kavoru::server {

namespace {

// Accepts a whole number from 0 to 65535 that fills the entire text. "80x" stops after two
// characters and "70000" is out of range, so both give nullopt, as does text stoi cannot read (it
// throws).
std::optional<int> parse_port(const std::string& text) {
    try {
        std::size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0 && value <= 65535) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Like parse_port but for a finite number above zero, with fractions allowed: "1.5" gives 1.5,
// while "0", "-2", "inf" and "12h" give nullopt.
std::optional<double> parse_hours(const std::string& text) {
    try {
        std::size_t used = 0;
        double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value) && value > 0) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

std::string usage_text() {
    return "Usage: kavoru-server [--host ADDRESS] [--port PORT] [--data-dir DIR] [--discovery-port PORT]\n"
           "\n"
           "  --host ADDRESS         address to listen on (KAVORU_HOST, default 0.0.0.0: all interfaces)\n"
           "  --port PORT            HTTP port (KAVORU_PORT, default 8000)\n"
           "  --data-dir DIR         folder of the store's database (KAVORU_DATA_DIR, default ./data)\n"
           "  --discovery-port PORT  UDP port answering the tills' search (KAVORU_DISCOVERY_PORT,\n"
           "                         default 8765; 0 turns it off)\n"
           "  --backup-interval-hours H  hours between automatic backups (KAVORU_BACKUP_INTERVAL_HOURS,\n"
           "                         default 24; 0 turns them off)\n"
           "  --backup-retention N   automatic and manual backups kept (KAVORU_BACKUP_RETENTION, default 14)\n"
           "\n"
           "Environment only: KAVORU_ADMIN_PASSWORD (first administrator's password),\n"
           "KAVORU_TOKEN_HOURS (sign-in lifetime, default 12), KAVORU_BACKUP_EXTERNAL_DIR (a folder on a\n"
           "USB drive or network share that receives a copy of every backup).\n"
           "\n"
           "       kavoru-server backups [--data-dir DIR]         list the backups\n"
           "       kavoru-server restore NAME [--data-dir DIR]    put a backup in place (server stopped)\n";
}

std::map<std::string, std::string> process_environment() {
    std::map<std::string, std::string> env;
    // environ is a null-terminated array. Each entry is split at its first '=', so a value may
    // itself hold '='. Entries without '=' are skipped, and a later duplicate name overwrites an
    // earlier one.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    return env;
}

ParsedOptions parse_options(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    ParsedOptions out;
    ServerConfig& c = out.config;
    // An empty variable counts as unset, so KAVORU_PORT= keeps the default port instead of failing
    // validation.
    auto from_env = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };

    // These are only collected here; options below replace them and validation waits until after
    // the loop, so an environment value overridden on the command line is never checked.
    std::optional<std::string> host = from_env("KAVORU_HOST");
    std::optional<std::string> port = from_env("KAVORU_PORT");
    std::optional<std::string> data_dir = from_env("KAVORU_DATA_DIR");
    std::optional<std::string> discovery = from_env("KAVORU_DISCOVERY_PORT");
    std::optional<std::string> backup_hours = from_env("KAVORU_BACKUP_INTERVAL_HOURS");
    std::optional<std::string> backup_keep = from_env("KAVORU_BACKUP_RETENTION");

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help is returned only when reached: an unknown or incomplete option before it returns
        // its error instead.
        if (arg == "-h" || arg == "--help") {
            out.help = usage_text();
            return out;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Only arguments starting with "--" are split at '=': "--port=9000" gives name "--port"
        // and value "9000". Anything else keeps the whole argument as its name.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--host" && name != "--port" && name != "--data-dir" && name != "--discovery-port" &&
            name != "--backup-interval-hours" && name != "--backup-retention") {
            out.error = "Unknown option: " + arg + "\n" + usage_text();
            return out;
        }
        // Without '=' the next argument is consumed as the value even if it looks like an option:
        // "--host --port" sets the host to "--port".
        if (!value) {
            if (i + 1 >= args.size()) {
                out.error = "The option " + name + " needs a value.";
                return out;
            }
            value = args[++i];
        }
        // A repeated option overwrites, so the last one wins; the final else can only be
        // --discovery-port after the check above.
        if (name == "--host") host = value;
        else if (name == "--port") port = value;
        else if (name == "--data-dir") data_dir = value;
        else if (name == "--backup-interval-hours") backup_hours = value;
        else if (name == "--backup-retention") backup_keep = value;
        else discovery = value;
    }

    if (host) c.host = *host;
    if (port) {
        auto parsed = parse_port(*port);
        if (!parsed) {
            out.error = "The HTTP port must be a number from 0 to 65535, not '" + *port + "'.";
            return out;
        }
        c.port = *parsed;
    }
    if (data_dir) c.data_dir = *data_dir;
    if (discovery) {
        auto parsed = parse_port(*discovery);
        if (!parsed) {
            out.error = "The discovery port must be a number from 0 to 65535, not '" + *discovery + "'.";
            return out;
        }
        c.discovery_port = *parsed;
    }
    if (auto hours = from_env("KAVORU_TOKEN_HOURS")) {
        auto parsed = parse_hours(*hours);
        if (!parsed) {
            out.error = "KAVORU_TOKEN_HOURS must be a number of hours above zero, not '" + *hours + "'.";
            return out;
        }
        c.token_hours = *parsed;
    }
    if (backup_hours) {
        auto parsed = parse_hours(*backup_hours);
        // parse_hours rejects zero, so zero is recognised by its text: only '0' and '.' characters
        // with at least one '0', such as "0", "00" or "0.0". "." alone and "-0" still fail.
        if (!parsed && backup_hours->find_first_not_of("0.") == std::string::npos &&
            backup_hours->find_first_of('0') != std::string::npos) {
            parsed = 0.0;  // "0", "0.0": off
        }
        if (!parsed) {
            out.error = "The backup interval must be a number of hours (0 turns automatic backups off), not '" +
                        *backup_hours + "'.";
            return out;
        }
        c.backup_interval_hours = *parsed;
    }
    if (backup_keep) {
        // parse_port doubles as a whole-number parser, so the accepted retention range is 1 to
        // 65535.
        auto parsed = parse_port(*backup_keep);  // a whole number; kept from 1 up
        if (!parsed || *parsed < 1) {
            out.error = "The number of backups kept must be a whole number from 1, not '" + *backup_keep + "'.";
            return out;
        }
        c.backup_retention = *parsed;
    }
    if (auto external = from_env("KAVORU_BACKUP_EXTERNAL_DIR")) c.backup_external_dir = *external;
    c.admin_password = from_env("KAVORU_ADMIN_PASSWORD");
    // Any non-empty value other than "0" selects the minimum hash strength; unset, empty or "0"
    // keeps Interactive.
    if (auto fast = from_env("KAVORU_FAST_PASSWORD_HASH"); fast && *fast != "0") {
        c.hash_strength = crypto::HashStrength::Minimum;
    }
    return out;
}

}  // namespace kavoru::server
