/*
 * Finds store servers by sending a fixed UDP probe to broadcast addresses and gathering their JSON
 * replies, and checks a typed address by requesting its /health page through libcurl. A plain
 * find_servers() takes a copy of the test override, works out its targets through
 * broadcast_addresses() and host_ipv4_addresses(), and hands them to the three-argument
 * find_servers(), which passes each datagram through parse_reply(). check_server() and
 * normalise_url() are separate from discovery and share only the scheme and slash helpers. The
 * probe override is the only mutable state here, guarded by its own mutex. libcurl's global setup
 * runs once per process.
 */
#include "discovery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include <curl/curl.h>

#include "api/json.h"

namespace kavoru {

// Only the whole text as a decimal number from 1 to 65535 is accepted. "8080" gives 8080. These
// all give DEFAULT_DISCOVERY_PORT: "8080x" (text left over), "+80" and " 80" (from_chars takes no
// plus sign or space), "0" and "70000" (out of range), and an unset or empty variable.
int parse_discovery_port(const char* value) {
    if (!value || !*value) return DEFAULT_DISCOVERY_PORT;
    std::string_view text(value);
    int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return DEFAULT_DISCOVERY_PORT;
    return port;
}

// Set during static initialisation, so the environment is read once and later changes to
// KAVORU_DISCOVERY_PORT are not seen.
const int DISCOVERY_PORT = parse_discovery_port(std::getenv("KAVORU_DISCOVERY_PORT"));

namespace {

// Leaked on purpose: a discovery worker may still run while the process exits.
std::mutex& override_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::optional<ProbeOverride>& override_slot() {
    static auto* slot = new std::optional<ProbeOverride>;
    return *slot;
}
// Returns a copy taken under the lock, so callers use the targets and port without holding the
// mutex. A concurrent set_probe_override cannot change a probe that is already running.
std::optional<ProbeOverride> current_override() {
    std::lock_guard lock(override_mutex());
    return override_slot();
}

// Empty pieces are kept and at least one piece is always returned: "a..b" gives "a", "", "b", and
// "" gives one empty string. An odd address then fails the four-part check in broadcast_addresses.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto pos = text.find(sep, start);
        parts.emplace_back(text.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

// Checks for strict UTF-8 before the JSON parser sees the datagram, walking one encoded character
// at a time.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        unsigned char c = p[i];
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        // The lead byte sets how many continuation bytes follow (n) and which payload bits it
        // carries. A lone continuation byte, or a lead of 0xF8 or above, is rejected.
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        // All n continuation bytes must lie before the end. For example, a two-byte lead as the
        // last byte has i + 1 equal to size, so it is rejected.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += n + 1;
    }
    return true;
}

// Only A-Z change, byte by byte, so non-ASCII bytes in UTF-8 names stay as they are and sort by
// their byte values.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool starts_with_scheme(std::string_view text) {
    return text.starts_with("http://") || text.starts_with("https://");
}

std::string strip_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

// Replaces the whole override. Later calls to plain find_servers() and broadcast_addresses() see
// the new value; calls already running keep their copy.
void set_probe_override(std::optional<ProbeOverride> override_) {
    std::lock_guard lock(override_mutex());
    override_slot() = std::move(override_);
}

std::optional<std::vector<std::string>> host_ipv4_addresses() {
    char name[256] = {};
    // gethostname gets one byte less than the zeroed buffer, so a cut-off name still ends in NUL.
    if (gethostname(name, sizeof(name) - 1) != 0) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return std::nullopt;
    std::vector<std::string> addresses;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<sockaddr_in*>(ai->ai_addr);
        // Hints without a socket type can make getaddrinfo list the same address once per socket
        // type, so each text is added only once.
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof(text)))
            if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
                addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

std::vector<std::string> broadcast_addresses(const std::optional<std::vector<std::string>>& host_addresses) {
    std::set<std::string> result{"255.255.255.255"};
    if (host_addresses) {
        for (const auto& address : *host_addresses) {
            // A loopback address has no network to broadcast on, so it is skipped.
            if (address.starts_with("127.")) continue;
            auto parts = split(address, '.');
            if (parts.size() != 4) continue;
            result.insert(parts[0] + "." + parts[1] + "." + parts[2] + ".255");
        }
    }
    return {result.begin(), result.end()};
}

// A host_addresses function in the override replaces the real look-up. An empty std::function
// falls through to host_ipv4_addresses().
std::vector<std::string> broadcast_addresses() {
    auto o = current_override();
    if (o && o->host_addresses) return broadcast_addresses(o->host_addresses());
    return broadcast_addresses(host_ipv4_addresses());
}

// Checks run in this order: strict UTF-8, then a JSON object, then service equal to SERVICE_TAG,
// then proto equal to PROTO_VERSION, then an integer port. Any failure drops the datagram.
std::optional<DiscoveredServer> parse_reply(std::string_view payload, const std::string& source_ip) {
    if (!valid_utf8(payload)) return std::nullopt;
    Json data = Json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
    if (data.is_discarded() || !data.is_object()) return std::nullopt;

    auto service = data.find("service");
    if (service == data.end() || !service->is_string() || service->get<std::string>() != SERVICE_TAG)
        return std::nullopt;
    auto proto = data.find("proto");
    // proto is compared as a double, so both 1 and 1.0 pass.
    if (proto == data.end() || !proto->is_number() || proto->get<double>() != PROTO_VERSION)
        return std::nullopt;
    auto port = data.find("port");
    if (port == data.end() || !port->is_number_integer()) return std::nullopt;

    // A scheme that is missing, not a string, or neither "http" nor "https" falls back to http.
    std::string scheme = "http";
    if (auto s = data.find("scheme"); s != data.end() && s->is_string()) {
        const auto& text = s->get_ref<const std::string&>();
        if (text == "http" || text == "https") scheme = text;
    }

    std::string store_name = DEFAULT_STORE_NAME;
    // A store_name that truthy() accepts is used. A non-string one is used as its JSON text, so 42
    // becomes "42". Otherwise the default name is kept.
    if (auto n = data.find("store_name"); n != data.end() && truthy(*n))
        store_name = n->is_string() ? n->get<std::string>() : n->dump();

    return DiscoveredServer{scheme + "://" + source_ip + ":" + port->dump(), store_name, source_ip};
}

std::vector<DiscoveredServer> find_servers(double timeout, const std::vector<std::string>& addresses,
                                           int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    // Closer closes the socket on every return below, the early failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    int on = 1;
    timeval tv{};
    tv.tv_sec = 0;
    tv.tv_usec = static_cast<suseconds_t>(RECEIVE_TIMEOUT * 1'000'000);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    // SO_BROADCAST allows sending to broadcast addresses. SO_RCVTIMEO of RECEIVE_TIMEOUT (0.3 ×
    // 1,000,000 = 300000 µs) makes each recvfrom give up, so the deadline is checked again.
    // Binding to port 0 lets the kernel choose the local port that replies return to.
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return {};

    // Addresses that are not dotted IPv4 are skipped and send errors are ignored, so one bad
    // target does not stop the rest.
    for (const auto& address : addresses) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) continue;
        ::sendto(fd, PROBE.data(), PROBE.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }

    std::vector<DiscoveredServer> found;  // in first-seen order of url
    using Clock = std::chrono::steady_clock;
    // The deadline starts after the last send. A receive can wait up to RECEIVE_TIMEOUT past it,
    // so a 2 s listen can last about 2.3 s.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout));
    char buffer[REPLY_BUFFER_SIZE];
    while (Clock::now() < deadline) {
        sockaddr_in from{};
        socklen_t from_len = sizeof(from);
        // MSG_TRUNC makes recvfrom return the datagram's full length even when it is longer than
        // the buffer; the size check below relies on that.
        ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) {
            // Receive time-outs and interrupts return to the deadline check. Any other error stops
            // listening and keeps what was found.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            break;
        }
        // A datagram longer than the buffer is outside the protocol; its cut-off JSON is dropped.
        if (static_cast<std::size_t>(n) > sizeof(buffer)) continue;
        char source[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &from.sin_addr, source, sizeof(source))) continue;
        auto server = parse_reply(std::string_view(buffer, static_cast<std::size_t>(n)), source);
        if (!server) continue;
        // Entries are matched by url. A repeat overwrites the entry where it stands, so a later
        // store name wins but the first position is kept.
        auto same = std::find_if(found.begin(), found.end(),
                                 [&](const DiscoveredServer& s) { return s.url == server->url; });
        if (same != found.end())
            *same = std::move(*server);
        else
            found.push_back(std::move(*server));
    }

    // stable_sort keeps entries with equal names in first-seen order. Each comparison lower-cases
    // fresh copies of both names.
    std::stable_sort(found.begin(), found.end(), [](const DiscoveredServer& a, const DiscoveredServer& b) {
        return lower_ascii(a.store_name) < lower_ascii(b.store_name);
    });
    return found;
}

std::vector<DiscoveredServer> find_servers(double timeout) {
    auto o = current_override();
    // Each override field applies on its own: targets, port and listening time replace their
    // defaults only when they are set.
    std::vector<std::string> targets = (o && o->targets) ? *o->targets : broadcast_addresses();
    int port = (o && o->port) ? *o->port : DISCOVERY_PORT;
    if (o && o->listen_seconds) timeout = *o->listen_seconds;
    return find_servers(timeout, targets, port);
}

namespace {

// curl_global_init must not run concurrently, so call_once makes the first check_server on any
// thread run it exactly once.
void curl_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Appends each chunk to the std::string given through CURLOPT_WRITEDATA. Returning any count other
// than size * count would make curl abort the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// These codes mean no usable connection was made, failures in name resolution or the TLS handshake
// included. They are all reported as "nothing answered".
bool failed_to_connect(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

}  // namespace

CheckResult check_server(const std::string& url_in, double timeout) {
    std::string url = strip_trailing_slashes(url_in);
    if (!starts_with_scheme(url)) url = "http://" + url;

    curl_init_once();
    CURL* curl = curl_easy_init();
    if (!curl) return {false, "Could not reach " + url + ": out of memory"};

    const std::string target = url + "/health";
    std::string body;
    char error_text[CURL_ERROR_SIZE] = {};
    // The time-out is rounded to milliseconds, with a minimum of 1: 4.0 s gives 4000, and 0.0004 s
    // gives 1 rather than 0.
    const long timeout_ms = std::max(1L, static_cast<long>(std::lround(timeout * 1000)));
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Redirects are followed, but the first request and every redirect are limited to http and
    // https.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker thread: no SIGALRM for resolving
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    // Waiting for the answer: nothing received for the time-out ends the request.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounded up to whole seconds, with a minimum of 1. For 2.5 s, curl ends the request after 3 s
    // with under 1 byte per second, and reports CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(timeout))));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t connected_at = 0, handshake_done_at = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected_at);
    curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &handshake_done_at);
    // The effective URL string belongs to the handle, so it is read before curl_easy_cleanup.
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    // The scheme after any redirects decides which timing shows that a connection was made.
    const bool https = effective && std::string_view(effective).starts_with("https://");
    curl_easy_cleanup(curl);

    const std::string nothing_answered =
        "Nothing answered at " + url + ".\nCheck the server is running and on this network.";
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // A time-out before the connection (and its TLS handshake) stood counts as nothing there.
        const bool connected = https ? handshake_done_at > 0 : connected_at > 0;
        if (!connected) return {false, nothing_answered};
        return {false, url + " did not respond in time."};
    }
    if (failed_to_connect(code)) return {false, nothing_answered};
    if (code != CURLE_OK) {
        // curl's detailed error buffer is used when it has text; otherwise the generic text for
        // the code is used.
        std::string error = error_text[0] ? error_text : curl_easy_strerror(code);
        return {false, "Could not reach " + url + ": " + error};
    }
    // Any 4xx or 5xx status fails here, before the body is looked at.
    if (status >= 400) return {false, url + " answered with HTTP " + std::to_string(status) + "."};

    // The body must be a JSON object whose status is the string "ok". A body that does not parse
    // is discarded, is not an object, and gets the same message.
    Json data = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    auto s = data.is_object() ? data.find("status") : data.end();
    if (!data.is_object() || s == data.end() || !s->is_string() || s->get<std::string>() != "ok")
        return {false, url + " responded, but does not look like a Kavoru server."};
    return {true, "Connected to " + url};
}

std::string normalise_url(std::string_view raw) {
    const char* ws = " \t\n\r\f\v";
    auto first = raw.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    auto last = raw.find_last_not_of(ws);
    std::string text = strip_trailing_slashes(std::string(raw.substr(first, last - first + 1)));
    // Input made only of slashes, such as "///", also gives "".
    if (text.empty()) return {};
    if (!starts_with_scheme(text)) text = "http://" + text;

    // find("://") always succeeds because a scheme was ensured above. The host part runs to the
    // next "/" or to the end.
    const std::size_t host_start = text.find("://") + 3;
    std::size_t host_end = text.find('/', host_start);
    if (host_end == std::string::npos) host_end = text.size();
    // Any ':' in the host part counts as a port already given, so nothing is inserted.
    if (text.substr(host_start, host_end - host_start).find(':') == std::string::npos)
        text.insert(host_end, ":8000");
    return text;
}

}  // namespace kavoru
