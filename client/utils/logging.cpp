#include "utils/logging.h"

#include <cxxabi.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <typeinfo>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

namespace kavoru {

namespace fs = std::filesystem;

namespace {

// spdlog's rotating sink rotates after the size is exceeded and numbers differently; ours
// rotates before a line that would make the file reach the limit, so no file ever does.
class ClientLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ClientLogSink(fs::path file) : file_(std::move(file)) {}
    ~ClientLogSink() override { close(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string line = format_line(msg);
        if (!open()) return;  // no log rather than a crash; try again with the next line
        if (should_rotate(line.size())) {
            rotate();
            if (!open()) return;
        }
        // One fwrite of the whole record under the sink's lock, so lines never interleave.
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }

    void flush_() override {
        if (out_) std::fflush(out_);
    }

private:
    static std::string format_line(const spdlog::details::log_msg& msg) {
        using namespace std::chrono;
        const auto since_epoch = msg.time.time_since_epoch();
        const std::time_t seconds = duration_cast<std::chrono::seconds>(since_epoch).count();
        const int millis = static_cast<int>(duration_cast<milliseconds>(since_epoch).count() % 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      millis < 0 ? 0 : millis);

        const char* level = "INFO";
        if (msg.level == spdlog::level::warn) level = "WARNING";
        else if (msg.level >= spdlog::level::err) level = "ERROR";

        std::string line;
        line.reserve(64 + msg.payload.size());
        line += stamp;
        line += ' ';
        line += level;
        line += ' ';
        line.append(msg.logger_name.data(), msg.logger_name.size());
        line += ": ";
        line.append(msg.payload.data(), msg.payload.size());
        line += '\n';
        return line;
    }

    bool open() {
        if (out_) return true;
        out_ = std::fopen(file_.c_str(), "ab");
        return out_ != nullptr;
    }

    void close() {
        if (out_) std::fclose(out_);
        out_ = nullptr;
    }

    bool should_rotate(std::size_t line_bytes) const {
        struct stat st {};
        if (fstat(fileno(out_), &st) != 0) return false;
        const auto size = static_cast<std::uintmax_t>(st.st_size);
        // An empty file is never rotated: that would only push real history out for nothing.
        return size > 0 && size + line_bytes >= LOG_MAX_BYTES;
    }

    void rotate() {
        close();
        std::error_code ec;
        auto numbered = [this](int n) {
            fs::path p = file_;
            p += "." + std::to_string(n);
            return p;
        };
        fs::remove(numbered(LOG_BACKUP_COUNT), ec);
        for (int n = LOG_BACKUP_COUNT - 1; n >= 1; --n)
            if (fs::exists(numbered(n), ec)) fs::rename(numbered(n), numbered(n + 1), ec);
        fs::rename(file_, numbered(1), ec);
    }

    fs::path file_;
    std::FILE* out_ = nullptr;
};

std::mutex g_logger_mutex;
std::shared_ptr<spdlog::logger> g_logger;

std::shared_ptr<spdlog::logger> current_logger() {
    std::lock_guard lock(g_logger_mutex);
    return g_logger;
}

std::string demangled_type(const std::exception& e) {
    const char* raw = typeid(e).name();
    int status = 0;
    char* name = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string result = (status == 0 && name) ? name : raw;
    std::free(name);
    return result;
}

void write(spdlog::level::level_enum level, const std::string& message) noexcept {
    try {
        if (auto logger = current_logger()) logger->log(level, spdlog::string_view_t(message));
    } catch (...) {
        // A log line is never worth a failed sale.
    }
}

// The failure's kind and message go into the same record, so they stay with their line.
std::string with_details(const std::string& message, const std::exception& details) {
    return message + "\n" + demangled_type(details) + ": " + details.what();
}

}  // namespace

void setup_logging(const fs::path& dir) {
    std::lock_guard lock(g_logger_mutex);
    if (g_logger) return;
    try {
        const fs::path logs = dir / "logs";
        std::error_code ec;
        fs::create_directories(logs, ec);  // failure shows up as an unopenable file: no log
        auto sink = std::make_shared<ClientLogSink>(logs / "client.log");
        auto logger = std::make_shared<spdlog::logger>(LOGGER_NAME, std::move(sink));
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::info);
        // spdlog reports sink failures on stderr by default; the log never writes to a console.
        logger->set_error_handler([](const std::string&) {});
        g_logger = std::move(logger);
    } catch (...) {
        // Logging must never stop the till.
    }
}

void reset_logging() {
    std::lock_guard lock(g_logger_mutex);
    g_logger.reset();
}

namespace log {

void info(const std::string& message) { write(spdlog::level::info, message); }

void warning(const std::string& message) { write(spdlog::level::warn, message); }

void warning(const std::string& message, const std::exception& details) {
    try {
        write(spdlog::level::warn, with_details(message, details));
    } catch (...) {
    }
}

void error(const std::string& message, const std::exception& details) {
    try {
        write(spdlog::level::err, with_details(message, details));
    } catch (...) {
    }
}

}  // namespace log

}  // namespace kavoru
