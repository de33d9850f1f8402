#include "app/config.h"

#include <cmath>
#include <cstdlib>

extern char** environ;

namespace kavoru::server {

namespace {

std::optional<int> parse_port(const std::string& text) {
    try {
        std::size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0 && value <= 65535) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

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
           "\n"
           "Environment only: KAVORU_ADMIN_PASSWORD (first administrator's password),\n"
           "KAVORU_TOKEN_HOURS (sign-in lifetime, default 12).\n";
}

std::map<std::string, std::string> process_environment() {
    std::map<std::string, std::string> env;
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
    auto from_env = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };

    std::optional<std::string> host = from_env("KAVORU_HOST");
    std::optional<std::string> port = from_env("KAVORU_PORT");
    std::optional<std::string> data_dir = from_env("KAVORU_DATA_DIR");
    std::optional<std::string> discovery = from_env("KAVORU_DISCOVERY_PORT");

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out.help = usage_text();
            return out;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--host" && name != "--port" && name != "--data-dir" && name != "--discovery-port") {
            out.error = "Unknown option: " + arg + "\n" + usage_text();
            return out;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                out.error = "The option " + name + " needs a value.";
                return out;
            }
            value = args[++i];
        }
        if (name == "--host") host = value;
        else if (name == "--port") port = value;
        else if (name == "--data-dir") data_dir = value;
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
    c.admin_password = from_env("KAVORU_ADMIN_PASSWORD");
    if (auto fast = from_env("KAVORU_FAST_PASSWORD_HASH"); fast && *fast != "0") {
        c.hash_strength = crypto::HashStrength::Minimum;
    }
    return out;
}

}  // namespace kavoru::server
