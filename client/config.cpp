/*
 * Loads and saves the client's settings file under the base directory. The constructor starts from
 * the fields' initial values, overlays whatever keys the file holds, and then lets
 * KAVORU_SERVER_URL override the server URL. config() builds one instance on first use and returns
 * it to every later caller. The save_ methods change the in-memory fields first and then rewrite
 * the whole file through save_keys. save_keys merges defaults, the file on disk and the changed
 * keys, so keys it was not asked to change survive.
 */
#include "config.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "api/json.h"
#include "utils/logging.h"

namespace kavoru {

namespace fs = std::filesystem;

namespace {

// Returns an empty string when the text is empty or all whitespace, otherwise the span from the
// first to the last non-blank character.
std::string trim(std::string_view text) {
    const char* ws = " \t\r\n\f\v";
    auto first = text.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(ws);
    return std::string(text.substr(first, last - first + 1));
}

std::string strip_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The file's keys, or nothing when it is missing, unreadable, not JSON, or not an object.
std::optional<Json> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Only a stream read error rejects the file here; an empty file fails at parsing below
    // instead.
    if (in.bad()) return std::nullopt;
    // Parsing without exceptions turns malformed text into a discarded value rather than a throw.
    Json parsed = Json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Non-string values keep their JSON text, so 8000 becomes "8000" and true becomes "true".
std::string as_text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::optional<double> as_seconds(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        std::string s = trim(v.get<std::string>());
        if (s.empty()) return std::nullopt;
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        // The whole trimmed string must be a number. " 12.5 " gives 12.5, while "12s" gives
        // nothing and the current timeout is kept.
        if (end && *end == '\0') return d;
    }
    return std::nullopt;
}

std::optional<std::string> env_server_url() {
    const char* v = std::getenv("KAVORU_SERVER_URL");
    // An unset variable and an empty one both count as absent.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

Json default_keys() {
    Json d = Json::object();
    d["server_url"] = "http://127.0.0.1:8000";
    d["timeout_seconds"] = 10;
    d["printer_type"] = "none";
    d["printer_target"] = "";
    d["open_cash_drawer"] = false;
    return d;
}

// Defaults, then the file on disk, then `changes`; written whole, pure ASCII, no final line end.
bool save_keys(const fs::path& file, const Json& changes) {
    Json merged = default_keys();
    // Keys on disk, including ones this code never reads, overwrite the defaults and so survive
    // the save.
    if (auto on_disk = read_file(file))
        for (auto& [key, value] : on_disk->items()) merged[key] = value;
    // Changes are applied last, so they win over both the defaults and the file.
    for (auto& [key, value] : changes.items()) merged[key] = value;

    // Output is indented by two spaces. Non-ASCII is escaped, and invalid UTF-8 is replaced
    // instead of throwing.
    const std::string text = merged.dump(2, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
    // Write beside and rename, so a crash never leaves a half-written file.
    fs::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            // Nothing of ours is there to clean up; whatever holds the name is left alone.
            log::warning("Could not write " + file.string());
            return false;
        }
        out << text;
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            log::warning("Could not write " + file.string());
            return false;
        }
    }
    std::error_code ec;
    // On the same filesystem the rename replaces the file in one step, so a reader sees either the
    // old content or the new.
    fs::rename(tmp, file, ec);
    if (ec) {
        // ec is reused here, and a failure of the remove itself is ignored.
        fs::remove(tmp, ec);
        log::warning("Could not write " + file.string());
        return false;
    }
    return true;
}

}  // namespace

fs::path base_directory() {
    std::error_code ec;
    // When /proc/self/exe cannot be resolved the current directory is used instead, and if that
    // also fails the result is an empty path.
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

std::string default_terminal_name() {
    char host[256] = {};
    // One byte is held back so the buffer stays terminated even if gethostname truncates the name
    // without a terminator.
    if (gethostname(host, sizeof host - 1) != 0) return "Terminal";
    std::string name = trim(host);
    return name.empty() ? "Terminal" : name;
}

ClientConfig::ClientConfig(fs::path dir) : dir_(std::move(dir)) {
    std::optional<std::string> name;
    // A missing or invalid file leaves every field at its initial value.
    if (auto file = read_file(file_path())) {
        const Json& f = *file;
        if (auto it = f.find("server_url"); it != f.end()) server_url = as_text(*it);
        if (auto it = f.find("timeout_seconds"); it != f.end())
            if (auto s = as_seconds(*it)) timeout_seconds = *s;
        if (auto it = f.find("printer_type"); it != f.end()) printer_type = as_text(*it);
        if (auto it = f.find("printer_target"); it != f.end()) printer_target = as_text(*it);
        // Uses loose truth, so true, 1 and any non-empty string enable the drawer, while false, 0,
        // "" and null do not.
        if (auto it = f.find("open_cash_drawer"); it != f.end()) open_cash_drawer = truthy(*it);
        // A null terminal_name is treated as absent. A blank one trims to empty and falls back
        // below.
        if (auto it = f.find("terminal_name"); it != f.end() && !it->is_null()) name = trim(as_text(*it));
    }
    // The environment variable wins over the file, and the slash stripping below applies to either
    // source.
    if (auto env = env_server_url()) server_url = *env;
    server_url = strip_trailing_slashes(server_url);
    // Example: a file value of "  " trims to empty, so the host name is used, or "Terminal" if
    // there is none.
    terminal_name = (name && !name->empty()) ? *name : default_terminal_name();
}

bool ClientConfig::is_configured() const {
    // Configured means the server URL was set explicitly, in the environment or in the file; the
    // default alone does not count.
    if (env_server_url()) return true;
    auto file = read_file(file_path());
    // The file is read anew on each call instead of being judged from the loaded fields.
    return file && file->contains("server_url");
}

bool ClientConfig::save_server_url(const std::string& url) {
    // The field changes even when the write below fails; the return value reports only the write.
    server_url = strip_trailing_slashes(url);
    Json changes = Json::object();
    changes["server_url"] = server_url;
    return save_keys(file_path(), changes);
}

bool ClientConfig::save_terminal_name(const std::string& name) {
    std::string trimmed = trim(name);
    // A blank name saves the host name explicitly, so later loads keep that name even if the host
    // is renamed.
    terminal_name = trimmed.empty() ? default_terminal_name() : trimmed;
    Json changes = Json::object();
    changes["terminal_name"] = terminal_name;
    return save_keys(file_path(), changes);
}

bool ClientConfig::save_printer(const std::string& type, const std::string& target, bool open_drawer) {
    printer_type = type;
    printer_target = target;
    open_cash_drawer = open_drawer;
    Json changes = Json::object();
    changes["printer_type"] = type;
    changes["printer_target"] = target;
    changes["open_cash_drawer"] = open_drawer;
    // All three printer keys are written together in one save.
    return save_keys(file_path(), changes);
}

ClientConfig& config() {
    // The function-local static is built on the first call and shared by every later caller for
    // the rest of the run.
    static ClientConfig instance(base_directory());
    return instance;
}

bool is_configured() { return config().is_configured(); }

}  // namespace kavoru
