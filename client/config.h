#pragma once
// The terminal's own settings, kept in config.json beside the executable.
// Precedence, lowest first: built-in defaults, the file, KAVORU_SERVER_URL.
#include <filesystem>
#include <string>

namespace kavoru {

// Directory of the running executable, absolute, symbolic links resolved.
std::filesystem::path base_directory();

// The computer's host name, trimmed; "Terminal" when it cannot be had or is empty.
std::string default_terminal_name();

class ClientConfig {
public:
    // Built from defaults, `dir`/config.json and the environment. Never throws.
    explicit ClientConfig(std::filesystem::path dir);

    std::string server_url = "http://127.0.0.1:8000";
    double timeout_seconds = 10.0;
    std::string printer_type = "none";
    std::string printer_target;
    bool open_cash_drawer = false;
    std::string terminal_name;

    const std::filesystem::path& directory() const { return dir_; }
    std::filesystem::path file_path() const { return dir_ / "config.json"; }

    // True when KAVORU_SERVER_URL is set and not empty, or the file (read anew) holds server_url.
    bool is_configured() const;

    // Each updates this object and rewrites config.json (defaults + file + the change).
    // Returns false when the file could not be written: the in-memory value is changed all
    // the same, so the setting holds until the program ends.
    bool save_server_url(const std::string& url);
    bool save_terminal_name(const std::string& name);
    bool save_printer(const std::string& type, const std::string& target, bool open_drawer);

private:
    std::filesystem::path dir_;
};

// The one configuration of the program, built from base_directory() on first use.
// Tests assign a ClientConfig built on a temporary directory.
ClientConfig& config();
bool is_configured();

}  // namespace kavoru
