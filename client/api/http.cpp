/*
 * Sends the client's HTTP requests with libcurl and turns the replies into ApiResult values or
 * thrown errors. get, post, patch and delete_ all go through request, which wraps perform so that
 * any other std::exception becomes an ApiError. perform builds the address from
 * config().server_url, the sanitized path and the form-encoded query, and adds the session token
 * when one is held. It drives one easy handle through a multi handle so it can apply its own
 * inactivity timeout, then maps curl failures and statuses of 400 and up to ConnectionFailedError,
 * UnauthorizedError or ApiError. A JSON reply is parsed into the result; any other body is kept as
 * bytes, which value() refuses.
 */
#include "api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>

#include "config.h"
#include "session.h"
#include "utils/errors.h"

namespace kavoru {

namespace {

using Clock = std::chrono::steady_clock;

// Upper-case digits, so escapes come out as "%2F", never "%2f".
constexpr char kHex[] = "0123456789ABCDEF";

// The RFC 3986 unreserved set: letters, digits and - . _ ~ never need escaping in a path or a
// query.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Writes one byte as %XX: a blank (0x20) gives "%20", and the UTF-8 bytes C3 A9 give "%C3%A9", one
// escape per byte.
void append_escaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

// Form encoding of one name or value: unreserved characters stay, a blank becomes "+".
std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c)) out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else append_escaped(out, c);
    }
    return out;
}

// Makes a path safe to stand in an address: characters allowed in a path stay (so segments
// already encoded by encode_path_segment pass unchanged), a "%" that does not start an
// escape and everything else (blanks, controls, non-ASCII, "#", ...) is percent-encoded.
std::string sanitize_path(std::string_view path) {
    static constexpr std::string_view kAllowed = "!$&'()*+,;=:@/?";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto c = static_cast<unsigned char>(path[i]);
        // A valid escape needs two characters after the "%"; i + 2 < size checks that both exist
        // before they are read.
        if (c == '%' && i + 2 < path.size() && is_hex(path[i + 1]) && is_hex(path[i + 2]))
            out += '%';
        else if (is_unreserved(c) || (c < 0x80 && c != 0 && kAllowed.find(static_cast<char>(c)) != std::string_view::npos))
            out += static_cast<char>(c);
        else append_escaped(out, c);
    }
    return out;
}

// Renders a query value as text. Booleans become "True" and "False", and doubles use to_chars'
// shortest round-trip form (0.1 gives "0.1", not "0.100000"). The empty alternative gives "", but
// encode_query skips it before it gets here.
std::string query_text(const QueryValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(double d) const {
            char buf[64];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
            return ec == std::errc() ? std::string(buf, end) : std::to_string(d);
        }
    };
    return std::visit(Visitor{}, value);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A string of only blanks, tabs or line breaks gives an empty result.
std::string trim(std::string_view text) {
    const char* ws = " \t\r\n";
    auto first = text.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(ws);
    return std::string(text.substr(first, last - first + 1));
}

// The charset parameter of a content type, lower case, or "" when none is declared.
std::string declared_charset(std::string_view content_type) {
    std::string ct = lower(content_type);
    auto pos = ct.find("charset=");
    if (pos == std::string::npos) return {};
    std::string value = ct.substr(pos + 8);
    auto end = value.find(';');
    if (end != std::string::npos) value.resize(end);
    value = trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// Each Latin-1 byte is its own code point: bytes of 0x80 and up become two bytes, so 0xE9 gives C3
// A9.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Valid UTF-8 stays; each byte of a broken sequence becomes U+FFFD, so the text can be
// shown and logged safely.
std::string utf8_or_replacement(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= bytes.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (ok && len > 1) {
            // Reject overlong forms, surrogates and values beyond U+10FFFF.
            std::uint32_t cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append(kReplacement);
            // Only one byte is skipped, so a valid sequence that starts inside a broken one is
            // still kept.
            ++i;
        }
    }
    return out;
}

// The body as text in the character set the reply declares (UTF-8 when it declares none).
std::string body_text(const std::string& body, std::string_view content_type) {
    std::string charset = declared_charset(content_type);
    if (charset == "iso-8859-1" || charset == "latin-1" || charset == "latin1" || charset == "l1" ||
        charset == "iso_8859-1" || charset == "cp819")
        return latin1_to_utf8(body);
    return utf8_or_replacement(body);
}

// Picks the text an error shows. A body that is not JSON gives its text, or "HTTP 500" style when
// it is empty. A string "detail" field is returned as it is. Any other non-null detail, such as a
// list of field errors, is dumped compactly with bad UTF-8 replaced. Otherwise the body text is
// returned, so a JSON string reply keeps its quotes.
std::string error_detail(const std::string& body, std::string_view content_type, long status) {
    std::string text = body_text(body, content_type);
    Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return text.empty() ? "HTTP " + std::to_string(status) : text;
    if (parsed.is_object()) {
        auto it = parsed.find("detail");
        if (it != parsed.end() && it->is_string()) return it->get<std::string>();
        if (it != parsed.end() && !it->is_null())
            return it->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return text;
}

// Constructed once, as a function-local static on the first call to perform, so curl_global_init
// runs before any handle is made.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Per-request state shared with the curl callbacks through the WRITEDATA, HEADERDATA and
// PREREQDATA pointers; it lives on perform's stack for the whole transfer.
struct Transfer {
    std::string body;
    std::size_t received = 0;  // header and body bytes, for the wait-for-data clock
    bool connected = false;    // a connection was set up (TLS included) and the request is going out
};

// curl calls this once a connection is ready and before the request is sent. Setting connected
// starts the inactivity clock and separates "cannot reach" from "timed out"; returning OK lets the
// request proceed.
int on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// Returning the full byte count is required: any other value makes curl abort the transfer with a
// write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->body.append(data, size * count);
    t->received += size * count;
    return size * count;
}

// Header bytes are only counted, so that slow headers also keep the inactivity clock from running
// out.
std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->received += size * count;
    return size * count;
}

// Name resolution, connect and TLS setup failures are all reported as "Cannot reach server".
bool connection_failed(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// Any option the linked libcurl rejects stops the request with an ApiError before anything is
// sent.
template <typename T>
void set(CURL* h, CURLoption option, T value) {
    CURLcode rc = curl_easy_setopt(h, option, value);
    if (rc != CURLE_OK) throw ApiError(std::string("Could not prepare the request: ") + curl_easy_strerror(rc));
}

ApiResult perform(std::string_view method, std::string_view path, const Query& query,
                  const std::optional<Json>& body) {
    static CurlGlobal global;

    // Read anew for every request: a newly saved server or a new login takes effect at once.
    const std::string server_url = config().server_url;
    // A non-finite or non-positive timeout falls back to 0.001 s. Example: 2.5 s gives 2500 ms;
    // 0.0004 s rounds to 0 ms and is raised to 1.
    const double timeout = std::isfinite(config().timeout_seconds) && config().timeout_seconds > 0.0
                               ? config().timeout_seconds
                               : 0.001;
    const auto timeout_ms = std::max<long>(1, std::lround(timeout * 1000.0));
    // The token is copied once, so a session cleared during the transfer does not change this
    // request.
    const std::optional<std::string> token = session().token;
    const bool with_token = token && !token->empty();

    std::string url = server_url + sanitize_path(path);
    std::string encoded = encode_query(query);
    if (!encoded.empty()) url += "?" + encoded;

    // Fresh handles for each request; the unique_ptrs free them on every return or throw.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) throw ApiError("Could not prepare the request to " + server_url);
    CURL* h = easy.get();

    // curl writes its error text here during the transfer, so the buffer must outlive the loop
    // below.
    char error_buffer[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    // The payload is serialized once and must stay alive until the transfer ends, because
    // CURLOPT_POSTFIELDS points at it without copying.
    std::string payload = body ? body->dump(-1, ' ', false, Json::error_handler_t::replace) : std::string();

    // curl_slist_append returns null on failure and leaves the old list alone, so raw_headers is
    // only replaced on success.
    curl_slist* raw_headers = nullptr;
    auto add_header = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(raw_headers, line.c_str());
        if (!next) throw ApiError("Could not prepare the request to " + server_url);
        raw_headers = next;
    };
    std::unique_ptr<curl_slist, SlistDeleter> headers_guard;
    add_header("Accept: application/json");
    add_header("Expect:");  // no 100-continue round trip for larger bodies
    if (with_token) add_header("Authorization: Bearer " + *token);
    // Without a body, curl would label an empty POST as a form; send no content type then.
    add_header(body ? "Content-Type: application/json" : "Content-Type:");
    // The guard owns the finished list, which must outlive the transfer because CURLOPT_HTTPHEADER
    // keeps a pointer to it.
    headers_guard.reset(raw_headers);

    set(h, CURLOPT_URL, url.c_str());
    set(h, CURLOPT_ERRORBUFFER, error_buffer);
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_FOLLOWLOCATION, 1L);
    set(h, CURLOPT_MAXREDIRS, 30L);
    set(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    set(h, CURLOPT_USERAGENT, "kavoru-till");
    // gzip only: a server offered "br" may compress at a level that costs far more than the
    // bytes it saves on a shop's network.
    set(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    set(h, CURLOPT_HTTPHEADER, raw_headers);
    set(h, CURLOPT_WRITEFUNCTION, on_body);
    set(h, CURLOPT_WRITEDATA, &transfer);
    set(h, CURLOPT_HEADERFUNCTION, on_header);
    set(h, CURLOPT_HEADERDATA, &transfer);
    set(h, CURLOPT_PREREQFUNCTION, on_connected);
    set(h, CURLOPT_PREREQDATA, &transfer);

    // A body, or a POST without one, is sent as post fields: a body-less POST sends zero bytes,
    // and PATCH or DELETE with a body keep their own verb through CUSTOMREQUEST. GET is set
    // explicitly, and any other body-less verb is sent as a custom request.
    const std::string method_name(method);
    if (body || method_name == "POST") {
        set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        set(h, CURLOPT_POSTFIELDS, payload.c_str());
        if (method_name != "POST") set(h, CURLOPT_CUSTOMREQUEST, method_name.c_str());
    } else if (method_name == "GET") {
        set(h, CURLOPT_HTTPGET, 1L);
    } else {
        set(h, CURLOPT_CUSTOMREQUEST, method_name.c_str());
    }

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        throw ApiError("Could not prepare the request to " + server_url);

    // Driven by hand so that the wait for data is bounded with sub-second precision; the
    // clock starts once the connection is set up and restarts whenever bytes move.
    bool timed_out = false;
    // Empty until the connection is ready; before that, only CURLOPT_CONNECTTIMEOUT_MS bounds the
    // wait.
    std::optional<Clock::time_point> last_activity;
    std::size_t last_received = 0;
    curl_off_t last_sent = 0;
    int running = 1;
    CURLcode result = CURLE_OK;
    // On each pass curl advances the transfer. Once connected, any change in received or sent
    // bytes restarts the clock, and timeout_ms with no change ends the loop as timed out.
    while (true) {
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        // The handle is detached from the multi handle before throwing; both handles are then
        // freed by their owners.
        if (mc != CURLM_OK) {
            curl_multi_remove_handle(multi.get(), h);
            throw ApiError(std::string("Request to server at ") + server_url + " failed: " + curl_multi_strerror(mc));
        }
        if (!running) break;

        curl_off_t sent = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
        const auto now = Clock::now();
        if (transfer.connected) {
            if (!last_activity || transfer.received != last_received || sent != last_sent) {
                last_activity = now;
                last_received = transfer.received;
                last_sent = sent;
            } else if (now - *last_activity >= std::chrono::milliseconds(timeout_ms)) {
                timed_out = true;
                break;
            }
        }
        // The poll waits at most 50 ms, and less when the deadline is closer. Example: a 2000 ms
        // timeout with the last activity 1980 ms ago leaves 20, so the poll waits 21 ms.
        int wait_ms = 50;
        if (last_activity) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            *last_activity + std::chrono::milliseconds(timeout_ms) - now)
                            .count();
            wait_ms = static_cast<int>(std::clamp<long long>(left + 1, 1, 50));
        }
        curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
    }
    // A timed-out transfer has no completion message; otherwise result takes curl's final code for
    // this handle, and stays CURLE_OK if none is found.
    if (!timed_out) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
    }

    // Status and content type are read before the handle is detached. A status of 0 means no reply
    // arrived, and a null content type becomes "".
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* content_type_raw = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type_raw);
    const std::string content_type = content_type_raw ? content_type_raw : "";
    curl_multi_remove_handle(multi.get(), h);

    if (timed_out) throw ConnectionFailedError("Server at " + server_url + " timed out");
    if (result != CURLE_OK) {
        // A curl timeout before the connection was ready counts as "cannot reach"; after it, as
        // "timed out".
        if (connection_failed(result) || (result == CURLE_OPERATION_TIMEDOUT && !transfer.connected))
            throw ConnectionFailedError("Cannot reach server at " + server_url);
        if (result == CURLE_OPERATION_TIMEDOUT) throw ConnectionFailedError("Server at " + server_url + " timed out");
        if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL)
            throw ApiError("Invalid server address: " + server_url);
        std::string reason = error_buffer[0] ? error_buffer : curl_easy_strerror(result);
        throw ApiError("Request to server at " + server_url + " failed: " + reason);
    }

    // When a token was sent, a 401 clears the stored session and throws UnauthorizedError,
    // dropping the server's detail. Without a token, as on a failed login, the server's detail is
    // passed on with the 401 status.
    if (status == 401) {
        std::string detail = error_detail(transfer.body, content_type, status);
        if (with_token) {
            session().clear();
            throw UnauthorizedError();
        }
        throw ApiError(detail, 401);
    }
    if (status >= 400) throw ApiError(error_detail(transfer.body, content_type, status), static_cast<int>(status));

    ApiResult out;
    // JSON only when the body is not empty and the content type starts with "application/json" in
    // any case, such as "Application/JSON; charset=utf-8". An empty reply, such as a 204, gives
    // empty bytes, and value() then throws.
    if (!transfer.body.empty() && lower(content_type).rfind("application/json", 0) == 0) {
        Json parsed = Json::parse(transfer.body, nullptr, /*allow_exceptions=*/false);
        if (parsed.is_discarded())
            throw ApiError("The server at " + server_url + " sent a reply that could not be read");
        out.is_json = true;
        out.json = std::move(parsed);
    } else {
        out.bytes = std::move(transfer.body);
    }
    return out;
}

}  // namespace

// Used by every endpoint that expects JSON; byte replies and empty replies throw here.
const Json& ApiResult::value() const {
    if (!is_json) throw ApiError("The server sent a reply that is not JSON");
    return json;
}

// ApiError and the errors derived from it pass through unchanged; any other std::exception, such
// as a JSON or allocation failure, is rewrapped so callers need to catch only ApiError.
ApiResult request(std::string_view method, std::string_view path, const Query& query,
                  const std::optional<Json>& body) {
    try {
        return perform(method, path, query, body);
    } catch (const ApiError&) {
        throw;
    } catch (const std::exception& e) {
        throw ApiError(std::string("Request to the server failed: ") + e.what());
    }
}

ApiResult get(std::string_view path, const Query& query, const std::optional<Json>& body) {
    return request("GET", path, query, body);
}
ApiResult post(std::string_view path, const Query& query, const std::optional<Json>& body) {
    return request("POST", path, query, body);
}
ApiResult patch(std::string_view path, const Query& query, const std::optional<Json>& body) {
    return request("PATCH", path, query, body);
}
ApiResult delete_(std::string_view path, const Query& query, const std::optional<Json>& body) {
    return request("DELETE", path, query, body);
}

// Pairs keep their order and are joined with "&"; empty values are left out. Example: limit 200
// with action "sale void" gives "limit=200&action=sale+void", and with an empty action gives
// "limit=200".
std::string encode_query(const Query& query) {
    std::string out;
    for (const auto& [name, value] : query) {
        if (std::holds_alternative<std::monostate>(value)) continue;
        if (!out.empty()) out += '&';
        out += form_encode(name);
        out += '=';
        out += form_encode(query_text(value));
    }
    return out;
}

// Unlike form_encode, a blank becomes "%20" and "/" is escaped, so "a b/c" gives "a%20b%2Fc".
// sanitize_path then leaves these escapes as they are.
std::string encode_path_segment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c)) out += static_cast<char>(c);
        else append_escaped(out, c);
    }
    return out;
}

}  // namespace kavoru
