#pragma once
// The terminal's log: logs/client.log beside the executable, rotated before a line that
// would make it reach 1000000 bytes, three old files kept, level INFO, file only.
// Line form: "YYYY-MM-DD HH:MM:SS,mmm LEVEL kavoru_client: message".
#include <exception>
#include <filesystem>
#include <string>

namespace kavoru {

inline constexpr const char* LOGGER_NAME = "kavoru_client";
inline constexpr std::uintmax_t LOG_MAX_BYTES = 1000000;
inline constexpr int LOG_BACKUP_COUNT = 3;

// Sets up the log in `dir`/logs (created when missing). Only the first call takes effect;
// an unwritable directory leaves the program running with no log.
void setup_logging(const std::filesystem::path& dir);
// Test hook: closes the log so the next setup_logging takes effect again.
void reset_logging();

namespace log {
void info(const std::string& message);
void warning(const std::string& message);
// With details: the line is followed by the failure's kind and message.
void warning(const std::string& message, const std::exception& details);
void error(const std::string& message, const std::exception& details);
}  // namespace log

}  // namespace kavoru
