/*
 * Tests how ClientConfig loads settings from defaults, a config.json in a given directory and the
 * KAVORU_SERVER_URL variable, and how its save calls rewrite that file. Each test gets a fresh
 * temporary directory and a cleared environment variable from the fixture. Cases are tables run
 * under SCOPED_TRACE, and saved files are compared byte for byte, so key order, indentation and
 * escaping are all part of what is checked.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config.h"
#include "temp_dir.h"

namespace kavoru {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets or unsets KAVORU_SERVER_URL for one test and puts the old value back.
class ServerUrlEnv {
public:
    // Saves any current value and then clears it, so a test sees the variable unset unless it
    // calls set.
    ServerUrlEnv() {
        if (const char* v = std::getenv(kName)) saved_ = v;
        unsetenv(kName);
    }
    // Restores the saved value, or leaves the variable unset if there was none before.
    ~ServerUrlEnv() {
        if (saved_) setenv(kName, saved_->c_str(), 1);
        else unsetenv(kName);
    }
    void set(const std::optional<std::string>& value) {
        if (value) setenv(kName, value->c_str(), 1);
        else unsetenv(kName);
    }

private:
    static constexpr const char* kName = "KAVORU_SERVER_URL";
    std::optional<std::string> saved_;
};

// Members build in declaration order, so the variable is cleared before the directory exists and
// restored only after the directory is gone.
class ConfigTest : public ::testing::Test {
protected:
    // nullopt: no config.json at all.
    void write_file(const std::optional<std::string>& content) {
        // Removing first makes nullopt mean no file, while an empty string still writes an empty
        // file.
        fs::remove(dir.path() / "config.json");
        if (content) dir.write("config.json", *content);
    }
    std::string file_text() const { return dir.read("config.json"); }

    ServerUrlEnv env;
    TempDir dir;
};

// The expected default terminal name: the host name with surrounding whitespace trimmed, or
// Terminal when nothing is left.
std::string host_name() {
    char host[256] = {};
    // Passing one byte less than the buffer keeps its last zero, so the text is always terminated
    // even if the name is cut short.
    gethostname(host, sizeof host - 1);
    std::string name = host;
    auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "Terminal";
    return name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
}

// No escaping is done, so it suits only values without quotes, backslashes or non-ASCII text.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// ---------------------------------------------------------------- loading

TEST_F(ConfigTest, LoadsDefaultsFileAndEnvironmentInThatOrder) {
    struct Row {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> env;
        const char* server_url;
    };
    // Rows trace the precedence of defaults, then file, then environment. Trailing slashes are
    // stripped from either source, and an empty variable counts as unset. A file that fails to
    // parse or is not an object leaves the defaults.
    const Row rows[] = {
        {"defaults", std::nullopt, std::nullopt, "http://127.0.0.1:8000"},
        {"file", R"({"server_url": "http://10.0.0.5:8000"})", std::nullopt, "http://10.0.0.5:8000"},
        {"file_trailing_slashes", R"({"server_url": "http://10.0.0.5:8000///"})", std::nullopt,
         "http://10.0.0.5:8000"},
        {"env_over_file", R"({"server_url": "http://10.0.0.5:8000"})", "http://192.168.1.20:9000",
         "http://192.168.1.20:9000"},
        {"env_trailing_slashes", std::nullopt, "http://192.168.1.20:9000//", "http://192.168.1.20:9000"},
        {"empty_env_ignored", R"({"server_url": "http://10.0.0.5:8000/"})", "", "http://10.0.0.5:8000"},
        {"unparsable_file", R"({"server_url": "http://10.0.0.5:8000",)", std::nullopt, "http://127.0.0.1:8000"},
        {"file_not_an_object", R"(["http://10.0.0.5:8000"])", std::nullopt, "http://127.0.0.1:8000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(row.file);
        env.set(row.env);
        ClientConfig c(dir.path());
        EXPECT_EQ(c.server_url, row.server_url);
        // The environment never reaches the file by loading.
        EXPECT_EQ(file_text(), row.file.value_or(""));
    }
}

TEST_F(ConfigTest, LoadsEveryKeyWithItsType) {
    // The timeout is given as text to show it is converted to 15.0, and the terminal name's
    // padding is trimmed.
    write_file(R"({
  "server_url": "http://10.1.1.1:8000",
  "timeout_seconds": "15",
  "printer_type": "escpos_network",
  "printer_target": "192.168.1.50:9100",
  "open_cash_drawer": true,
  "terminal_name": "  Till 2  "
})");
    ClientConfig c(dir.path());
    EXPECT_EQ(c.server_url, "http://10.1.1.1:8000");
    EXPECT_EQ(c.timeout_seconds, 15.0);
    EXPECT_EQ(c.printer_type, "escpos_network");
    EXPECT_EQ(c.printer_target, "192.168.1.50:9100");
    EXPECT_TRUE(c.open_cash_drawer);
    EXPECT_EQ(c.terminal_name, "Till 2");
}

TEST_F(ConfigTest, DefaultsWithoutAFile) {
    ClientConfig c(dir.path());
    EXPECT_EQ(c.timeout_seconds, 10.0);
    EXPECT_EQ(c.printer_type, "none");
    EXPECT_EQ(c.printer_target, "");
    EXPECT_FALSE(c.open_cash_drawer);
    EXPECT_EQ(c.terminal_name, host_name());
    // Loading alone never creates the file.
    EXPECT_FALSE(fs::exists(dir.path() / "config.json"));
}

TEST_F(ConfigTest, TimeoutAcceptsNumbersAndNumericText) {
    const std::pair<const char*, double> rows[] = {
        {"7", 7.0}, {"2.5", 2.5}, {"\"15\"", 15.0}, {"\"0.5\"", 0.5}};
    for (const auto& [value, seconds] : rows) {
        write_file(std::string(R"({"timeout_seconds": )") + value + "}");
        EXPECT_EQ(ClientConfig(dir.path()).timeout_seconds, seconds) << value;
    }
}

TEST_F(ConfigTest, CashDrawerFlagIsATruthValue) {
    // Truthiness follows the JSON value: false, null, 0 and the empty string are off, while any
    // non-empty string is on, even "false".
    const std::pair<const char*, bool> rows[] = {
        {"false", false}, {"null", false}, {"0", false}, {"\"\"", false},
        {"true", true},   {"1", true},     {"\"yes\"", true}, {"\"false\"", true}};
    for (const auto& [value, on] : rows) {
        write_file(std::string(R"({"open_cash_drawer": )") + value + "}");
        EXPECT_EQ(ClientConfig(dir.path()).open_cash_drawer, on) << value;
    }
}

TEST_F(ConfigTest, TerminalNameIsTrimmedAndFallsBackToHostName) {
    EXPECT_FALSE(default_terminal_name().empty());
    EXPECT_EQ(default_terminal_name(), host_name());
    // A name that trims to nothing, or an absent or empty one, falls back to the host name.
    const std::pair<std::optional<std::string>, std::string> rows[] = {
        {std::nullopt, host_name()},
        {R"({"terminal_name": "  Front Till\t"})", "Front Till"},
        {R"({"terminal_name": "   "})", host_name()},
        {R"({"terminal_name": ""})", host_name()},
    };
    for (const auto& [file, name] : rows) {
        write_file(file);
        EXPECT_EQ(ClientConfig(dir.path()).terminal_name, name) << file.value_or("(no file)");
    }
}

TEST_F(ConfigTest, IsConfiguredReadsTheFileAnew) {
    struct Row {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> env;
        bool configured;
    };
    // Configured means a non-empty environment address or a file that parses to an object holding
    // a server_url key. The key counts even when its value is null, and other keys alone do not.
    const Row rows[] = {
        {"missing_file", std::nullopt, std::nullopt, false},
        {"env_set_no_file", std::nullopt, "http://10.0.0.2:8000", true},
        {"env_empty", std::nullopt, "", false},
        {"file_with_server_url", R"({"server_url": "http://10.0.0.5:8000"})", std::nullopt, true},
        {"file_with_null_server_url", R"({"server_url": null})", std::nullopt, true},
        {"only_printer_type", R"({"printer_type": "escpos_network"})", std::nullopt, false},
        {"unparsable", R"({"server_url": )", std::nullopt, false},
        {"not_an_object", R"("server_url")", std::nullopt, false},
        {"empty_file", "", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(std::nullopt);
        env.set(row.env);
        ClientConfig c(dir.path());
        write_file(row.file);  // written after loading: the check must look at the disk
        EXPECT_EQ(c.is_configured(), row.configured);
    }
}

// ---------------------------------------------------------------- saving

std::string five_keys(const std::string& url = "http://127.0.0.1:8000", const std::string& timeout = "10",
                      const std::string& type = "none", const std::string& target = "",
                      const std::string& drawer = "false") {
    // Builds the first five keys as a save writes them, in fixed order and indented two spaces.
    // Timeout and drawer go in raw, so callers pass JSON text such as "15" with its quotes. The
    // closing brace is left off so callers can append more keys or the final newline and brace.
    return "{\n  \"server_url\": " + quoted(url) + ",\n  \"timeout_seconds\": " + timeout +
           ",\n  \"printer_type\": " + quoted(type) + ",\n  \"printer_target\": " + quoted(target) +
           ",\n  \"open_cash_drawer\": " + drawer;
}

TEST_F(ConfigTest, SaveWritesTheFileByteForByte) {
    struct Row {
        const char* name;
        std::optional<std::string> file;
        std::function<void(ClientConfig&)> save;
        std::string expected;
    };
    const std::string host = host_name();
    const Row rows[] = {
        {"server_url_on_fresh_terminal", std::nullopt,
         [](ClientConfig& c) { c.save_server_url("http://10.0.0.5:8000//"); },
         five_keys("http://10.0.0.5:8000") + "\n}"},
        {"server_url_keeps_printer_type", R"({"printer_type": "escpos_network"})",
         [](ClientConfig& c) { c.save_server_url("http://10.0.0.5:8000"); },
         five_keys("http://10.0.0.5:8000", "10", "escpos_network") + "\n}"},
        {"values_written_back_as_read",
         R"({"timeout_seconds": "15", "open_cash_drawer": 0, "printer_target": "COM3", "server_url": "http://a:1"})",
         [](ClientConfig& c) { c.save_terminal_name("  Till 1 "); },
         five_keys("http://a:1", "\"15\"", "none", "COM3", "0") + ",\n  \"terminal_name\": \"Till 1\"\n}"},
        {"integer_and_float_kept", R"({"timeout_seconds": 12.5, "z_count": 10})",
         [](ClientConfig& c) { c.save_printer("escpos_usb", "0x04b8:0x0202", true); },
         five_keys("http://127.0.0.1:8000", "12.5", "escpos_usb", "0x04b8:0x0202", "true") +
             ",\n  \"z_count\": 10\n}"},
        {"unknown_keys_kept_in_file_order",
         R"({"zeta": 1, "terminal_name": "Bar", "alpha": {"a": [1, 2]}, "server_url": "http://b:2"})",
         [](ClientConfig& c) { c.save_printer("escpos_serial", "/dev/ttyUSB0", false); },
         five_keys("http://b:2", "10", "escpos_serial", "/dev/ttyUSB0") +
             ",\n  \"zeta\": 1,\n  \"terminal_name\": \"Bar\",\n  \"alpha\": {\n    \"a\": [\n      1,\n      2\n"
             "    ]\n  }\n}"},
        {"non_ascii_escaped", R"({"note": "Caf\u00e9 \ud83d\ude00"})",
         [](ClientConfig& c) { c.save_terminal_name("Caisse Été"); },
         five_keys() + ",\n  \"note\": \"Caf\\u00e9 \\ud83d\\ude00\",\n  \"terminal_name\": \"Caisse \\u00c9t\\u00e9\"\n}"},
        {"blank_name_writes_host_name", std::nullopt, [](ClientConfig& c) { c.save_terminal_name("   "); },
         five_keys() + ",\n  \"terminal_name\": " + quoted(host) + "\n}"},
        {"unparsable_file_replaced", R"({"server_url": "http://lost:1", "printer_type")",
         [](ClientConfig& c) { c.save_printer("escpos_network", "10.0.0.7:9100", true); },
         five_keys("http://127.0.0.1:8000", "10", "escpos_network", "10.0.0.7:9100", "true") + "\n}"},
        {"array_file_replaced", R"([1, 2, 3])", [](ClientConfig& c) { c.save_server_url("http://c:3/"); },
         five_keys("http://c:3") + "\n}"},
        {"printer_values_stored_unchanged", std::nullopt,
         [](ClientConfig& c) { c.save_printer(" escpos_network ", " 10.0.0.7:9100 ", false); },
         five_keys("http://127.0.0.1:8000", "10", " escpos_network ", " 10.0.0.7:9100 ") + "\n}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(row.file);
        ClientConfig c(dir.path());
        row.save(c);
        EXPECT_EQ(file_text(), row.expected);
        // Any successful save leaves the file in a state is_configured accepts.
        EXPECT_TRUE(c.is_configured());
    }
}

TEST_F(ConfigTest, SaveUpdatesMemoryAtOnce) {
    ClientConfig c(dir.path());
    c.save_server_url("http://10.0.0.5:8000/");
    c.save_terminal_name("  Till 9 ");
    c.save_printer("escpos_network", "10.0.0.7:9100", true);
    // Saved values are cleaned the same way as loaded ones: the URL loses its trailing slash and
    // the name its padding.
    EXPECT_EQ(c.server_url, "http://10.0.0.5:8000");
    EXPECT_EQ(c.terminal_name, "Till 9");
    EXPECT_EQ(c.printer_type, "escpos_network");
    EXPECT_EQ(c.printer_target, "10.0.0.7:9100");
    EXPECT_TRUE(c.open_cash_drawer);

    // Each save overlays the previous ones; a fresh load sees all of them.
    ClientConfig reloaded(dir.path());
    EXPECT_EQ(reloaded.server_url, "http://10.0.0.5:8000");
    EXPECT_EQ(reloaded.terminal_name, "Till 9");
    EXPECT_EQ(reloaded.printer_target, "10.0.0.7:9100");
    EXPECT_TRUE(reloaded.open_cash_drawer);
}

TEST_F(ConfigTest, SaveOverlaysWhatIsOnDiskNow) {
    // The file is changed after loading, so the save must reread the disk; the hand-edited
    // printer_target and extra key survive and the name is appended.
    write_file(R"({"server_url": "http://a:1"})");
    ClientConfig c(dir.path());
    write_file(R"({"server_url": "http://a:1", "printer_target": "edited by hand", "extra": true})");
    c.save_terminal_name("Till 4");
    EXPECT_EQ(file_text(), five_keys("http://a:1", "10", "none", "edited by hand") +
                               ",\n  \"extra\": true,\n  \"terminal_name\": \"Till 4\"\n}");
}

TEST_F(ConfigTest, EnvironmentAddressIsNotSavedWithPrinterSettings) {
    env.set("http://192.168.1.20:9000/");
    write_file(R"({"printer_type": "none"})");
    ClientConfig c(dir.path());
    ASSERT_EQ(c.server_url, "http://192.168.1.20:9000");
    c.save_printer("escpos_network", "10.0.0.7:9100", false);
    // The file gets the default URL, not the environment's, while the in-memory value keeps the
    // environment address.
    EXPECT_EQ(file_text(), five_keys("http://127.0.0.1:8000", "10", "escpos_network", "10.0.0.7:9100") + "\n}");
    EXPECT_EQ(c.server_url, "http://192.168.1.20:9000");
}

TEST_F(ConfigTest, UnwritableLocationLeavesTheProgramRunning) {
    struct Row {
        const char* name;
        std::function<fs::path(const TempDir&)> prepare;
    };
    // Each row gives a location where config.json cannot be written: the directory is a plain
    // file, does not exist, holds a directory named config.json, or holds one named
    // config.json.tmp.
    const Row rows[] = {
        {"directory_is_a_file", [](const TempDir& d) { return d.write("plain-file", "x"); }},
        {"directory_missing", [](const TempDir& d) { return d.path() / "no" / "such" / "dir"; }},
        {"config_json_is_a_directory",
         [](const TempDir& d) {
             fs::create_directories(d.path() / "odd" / "config.json" / "inner");
             return d.path() / "odd";
         }},
        // Whatever holds the replacement's name is not ours to delete.
        {"replacement_name_is_taken",
         [](const TempDir& d) {
             fs::create_directories(d.path() / "taken" / "config.json.tmp");
             return d.path() / "taken";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path where = row.prepare(dir);
        ClientConfig c(where);
        // Each save returns false when the file cannot be written, yet the in-memory fields still
        // take the new values. is_configured reads the disk, so it stays false.
        EXPECT_FALSE(c.save_server_url("http://10.0.0.5:8000"));
        EXPECT_FALSE(c.save_terminal_name("Till 1"));
        EXPECT_FALSE(c.save_printer("escpos_network", "10.0.0.7:9100", true));
        EXPECT_EQ(c.server_url, "http://10.0.0.5:8000");
        EXPECT_EQ(c.terminal_name, "Till 1");
        EXPECT_TRUE(c.open_cash_drawer);
        EXPECT_FALSE(c.is_configured());
    }
    // The directory in the way of the replacement file survived all three failed saves.
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken" / "config.json.tmp"));
}

}  // namespace
}  // namespace kavoru
