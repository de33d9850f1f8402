// Placeholder until the log writer lands.
#include "utils/logging.h"
namespace kavoru {
void setup_logging(const std::filesystem::path&) {}
void reset_logging() {}
namespace log {
void info(const std::string&) {}
void warning(const std::string&) {}
void warning(const std::string&, const std::exception&) {}
void error(const std::string&, const std::exception&) {}
}  // namespace log
}  // namespace kavoru
