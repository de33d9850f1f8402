/*
 * Checks the client log that setup_logging writes under the logs folder of a base directory. The
 * tests cover line layout and local-time stamps, exception details on the following line, rotation
 * by size keeping three old files, repeated setup, records written before setup, whole lines from
 * several threads, and silence on stdout and stderr even where the file cannot be made. Logging
 * state outlives a single test, so every test resets it before and after. Records are written
 * through log::info, log::warning and log::error, and the file is then read back and matched with
 * LINE_RE.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "utils/errors.h"
#include "utils/logging.h"

namespace kavoru {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Capture group 1 is the stamp (milliseconds after a comma), group 2 the level and group 3 the
// message; the logger name between them is fixed text.
const std::regex LINE_RE(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}) (INFO|WARNING|ERROR) kavoru_client: (.*)$)");

// Bytes of one INFO line around a message: stamp (23) + " INFO " + "kavoru_client: " + "\n".
std::size_t info_line_bytes(const std::string& message) { return 23 + 6 + 15 + message.size() + 1; }

// getline drops each line feed, and a final line feed adds no empty element, so the count equals
// record lines plus detail lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// reset_logging runs on both sides of each test so that a logger set up in one test's temp
// directory cannot receive records from the next test.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override { reset_logging(); }
    void TearDown() override { reset_logging(); }

    std::string log_text(const std::string& name = "client.log") const { return dir.read("logs/" + name); }
    std::vector<std::string> log_lines(const std::string& name = "client.log") const {
        return split_lines(log_text(name));
    }
    std::set<std::string> log_files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path() / "logs"))
            names.insert(entry.path().filename().string());
        return names;
    }

    TempDir dir;
};

// Builds the current local time in the log's stamp layout, taking the milliseconds as
// time_since_epoch modulo 1000. Every field is fixed-width and zero-padded, so plain string
// comparison orders two stamps by time.
std::string local_stamp_now() {
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    char out[40];
    std::snprintf(out, sizeof out, "%s,%03d", buf, ms);
    return out;
}

// Each level writes one record line whose stamp falls between two local stamps taken before and
// after the writes; UTF-8 in a message is written through unchanged.
TEST_F(LoggingTest, LineFormatPerLevelInLocalTime) {
    // A half-hour offset from UTC, so a stamp written in UTC cannot pass.
    const char* old_tz = std::getenv("TZ");
    std::string saved_tz = old_tz ? old_tz : "";
    // tzset makes localtime_r use the new TZ, both in the logger and in local_stamp_now, for the
    // writes that follow.
    setenv("TZ", "XST-5:30", 1);
    tzset();

    setup_logging(dir.path());
    const std::string before = local_stamp_now();
    log::info("Client starting");
    log::warning("Could not load sample products: Server error");
    log::error("Could not fetch store settings, using cached/default values", ApiError("boom"));
    log::info("Logged in as Zoë (role=cashier) ₹");
    const std::string after = local_stamp_now();

    // Restores the earlier TZ, or removes it if none was set, so later tests run in the machine's
    // own zone.
    if (old_tz) setenv("TZ", saved_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();

    struct Expected {
        const char* level;
        const char* message;
    };
    const Expected expected[] = {
        {"INFO", "Client starting"},
        {"WARNING", "Could not load sample products: Server error"},
        {"ERROR", "Could not fetch store settings, using cached/default values"},
        {"INFO", "Logged in as Zoë (role=cashier) ₹"},
    };
    // Detail lines follow the ERROR record; pick out the record lines.
    std::vector<std::smatch> records;
    const auto lines = log_lines();
    std::vector<std::string> kept;
    // Only lines matching LINE_RE are records; the detail line written after the ERROR record is
    // skipped here.
    for (const auto& line : lines)
        if (std::regex_match(line, LINE_RE)) kept.push_back(line);
    ASSERT_EQ(kept.size(), std::size(expected)) << log_text();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(kept[i], m, LINE_RE));
        EXPECT_EQ(m[2], expected[i].level) << kept[i];
        EXPECT_EQ(m[3], expected[i].message) << kept[i];
        // A stamp written in UTC would be 5 h 30 min away from local time and fall outside
        // [before, after].
        EXPECT_LE(before, m[1].str()) << "stamp not local time: " << kept[i];
        EXPECT_GE(after, m[1].str()) << "stamp not local time: " << kept[i];
    }
}

// A record that carries an exception is followed by exactly one line of the form "<type>:
// <what()>", with the type written out including its namespace; the rows cover two client error
// types and one standard exception.
TEST_F(LoggingTest, DetailsFollowOnTheNextLine) {
    struct Row {
        const char* name;
        void (*write)();
        const char* level;
        const char* message;
        const char* details;
    };
    const Row rows[] = {
        {"warning_connection_failed",
         [] {
             log::warning("Server discovery failed",
                          ConnectionFailedError("Cannot connect to server at http://10.0.0.9:8000"));
         },
         "WARNING", "Server discovery failed",
         "kavoru::ConnectionFailedError: Cannot connect to server at http://10.0.0.9:8000"},
        {"error_unauthorized",
         [] { log::error("Could not fetch store settings, using cached/default values", UnauthorizedError()); },
         "ERROR", "Could not fetch store settings, using cached/default values",
         "kavoru::UnauthorizedError: Session expired or invalid, please log in again"},
        {"warning_std_exception",
         [] { log::warning("Could not check whether the catalogue is empty", std::runtime_error("bad reply")); },
         "WARNING", "Could not check whether the catalogue is empty", "std::runtime_error: bad reply"},
    };
    setup_logging(dir.path());
    for (const Row& row : rows) row.write();
    log::info("after");

    const auto lines = log_lines();
    // Each row gives a record line plus a detail line, and the closing info adds one more: 2 * 3 +
    // 1 = 7 lines.
    ASSERT_EQ(lines.size(), 2 * std::size(rows) + 1) << log_text();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[2 * i], m, LINE_RE)) << rows[i].name << ": " << lines[2 * i];
        EXPECT_EQ(m[2], rows[i].level) << rows[i].name;
        EXPECT_EQ(m[3], rows[i].message) << rows[i].name;
        EXPECT_EQ(lines[2 * i + 1], rows[i].details) << rows[i].name;
    }
    // The last line must be a plain record, which shows that an info record without an exception
    // gets no detail line.
    EXPECT_TRUE(std::regex_match(lines.back(), LINE_RE));
}

// A record that would make client.log reach the limit rotates it first; one short of it does not.
TEST_F(LoggingTest, RotatesBeforeTheLineThatWouldReachTheLimit) {
    const std::string message(20, 'x');
    // With the 20-character message, one line is 23 + 6 + 15 + 20 + 1 = 65 bytes.
    const std::size_t line = info_line_bytes(message);
    struct Row {
        const char* name;
        std::size_t existing;
        bool rotated;
    };
    // Starting from LOG_MAX_BYTES - 65 bytes, the new line would end exactly at the limit, so the
    // file rotates first. Starting from LOG_MAX_BYTES - 66 bytes, it ends one byte below the limit
    // and the line is appended.
    const Row rows[] = {
        {"file_of_999990_bytes", 999990, true},
        {"exactly_reaches_limit", LOG_MAX_BYTES - line, true},
        {"one_byte_short_of_limit", LOG_MAX_BYTES - line - 1, false},
        {"small_file", 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts again from nothing but the file written below, with no logger left open
        // from the previous row.
        reset_logging();
        fs::remove_all(dir.path() / "logs");
        // The old file is exactly `existing` bytes and ends in a line feed, so it reads back as
        // whole lines.
        const std::string old_content = std::string(row.existing - 1, 'o') + "\n";
        dir.write("logs/client.log", old_content);

        setup_logging(dir.path());
        log::info(message);

        const auto lines = log_lines();
        if (row.rotated) {
            // Rotation moves the old file unchanged to client.log.1, and the new client.log holds
            // only the new line.
            EXPECT_EQ(log_text("client.log.1"), old_content);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(log_text().size(), line);
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / "logs/client.log.1"));
            EXPECT_EQ(log_text().size(), row.existing + line);
        }
        EXPECT_TRUE(std::regex_match(lines.back(), LINE_RE));
        EXPECT_EQ(lines.back().substr(lines.back().size() - message.size()), message);
        // In both branches client.log ends up below the limit.
        EXPECT_LT(fs::file_size(dir.path() / "logs/client.log"), LOG_MAX_BYTES);
    }
}

TEST_F(LoggingTest, KeepsThreeOldFilesNewestFirst) {
    // Records of 600000 bytes: every record after the first rotates the file.
    setup_logging(dir.path());
    for (int i = 1; i <= 5; ++i) log::info("record " + std::to_string(i) + " " + std::string(600000, 'p'));

    // Five records with three backups: record 1, which went into the oldest file, has been pushed
    // out, and each file holds one record.
    EXPECT_EQ(log_files(), (std::set<std::string>{"client.log", "client.log.1", "client.log.2", "client.log.3"}));
    const std::pair<const char*, const char*> holds[] = {
        {"client.log", "record 5 "}, {"client.log.1", "record 4 "},
        {"client.log.2", "record 3 "}, {"client.log.3", "record 2 "}};
    for (const auto& [file, record] : holds) {
        const auto lines = log_lines(file);
        ASSERT_EQ(lines.size(), 1u) << file;
        EXPECT_NE(lines[0].find(record), std::string::npos) << file;
    }
}

// Later calls to setup_logging, even with another base, add no output: one record gives one line,
// and no logs folder appears under the other base.
TEST_F(LoggingTest, SecondSetupAddsNoSecondOutput) {
    TempDir other;
    setup_logging(dir.path());
    setup_logging(dir.path());
    setup_logging(other.path());
    log::info("Client starting");
    EXPECT_EQ(log_lines().size(), 1u) << log_text();
    EXPECT_FALSE(fs::exists(other.path() / "logs"));
}

// A record written before setup is discarded, not held back and written once the file opens.
TEST_F(LoggingTest, LinesBeforeSetupAreDroppedQuietly) {
    log::info("too early");
    setup_logging(dir.path());
    log::info("Client starting");
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Client starting"), std::string::npos);
}

// Four threads write 200 lines each, every message ending in 300 copies of the thread's own
// letter. Each of the 800 lines must be a whole record, so writes from different threads never mix
// within a line.
TEST_F(LoggingTest, LinesFromSeveralThreadsStayWhole) {
    setup_logging(dir.path());
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                log::info("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(300, 'a' + t));
        });
    for (auto& th : threads) th.join();

    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    // The backreference \2{299} requires 300 copies of one letter in total, so any line spliced
    // from two threads fails to match.
    const std::regex body(R"(thread (\d) line \d+ ([a-d])\2{299})");
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, LINE_RE)) << line;
        const std::string msg = m[3];
        ASSERT_TRUE(std::regex_match(msg, body)) << line;
    }
}

// The log must never stop the till or write to a console.
TEST_F(LoggingTest, UnusableLogLocationIsSilent) {
    struct Row {
        const char* name;
        void (*prepare)(const TempDir&);
    };
    // Three ways the log file cannot be created: the base is a file, logs is a file, or client.log
    // is a directory.
    const Row rows[] = {
        {"base_is_a_file", [](const TempDir& d) { d.write("base", "not a directory"); }},
        {"logs_is_a_file", [](const TempDir& d) { d.write("base/logs", "not a directory"); }},
        {"client_log_is_a_directory",
         [](const TempDir& d) { fs::create_directories(d.path() / "base/logs/client.log"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset_logging();
        fs::remove_all(dir.path() / "base");
        row.prepare(dir);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // Neither setup nor writing may throw, even with the log file unusable.
        EXPECT_NO_THROW({
            setup_logging(dir.path() / "base");
            log::info("Client starting");
            log::error("Could not fetch store settings, using cached/default values", ApiError("x"));
        });
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

// On a usable location nothing reaches the console either; the warning with its exception gives
// two lines and the info gives one, for 3 in all.
TEST_F(LoggingTest, NothingGoesToTheConsole) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    setup_logging(dir.path());
    log::info("Client starting");
    log::warning("Server discovery failed", std::runtime_error("x"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log_lines().size(), 3u);
}

}  // namespace
}  // namespace kavoru
