#pragma once
// Finding the store server on the local network (a UDP broadcast probe and its JSON replies)
// and checking an address before the terminal stores it. Nothing here raises, logs, or touches
// the configuration, the session or the GUI; any thread may call it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavoru {

struct DiscoveredServer {
    std::string url;         // "{scheme}://{source_ip}:{port}"
    std::string store_name;  // as shown in the list of servers
    std::string address;     // the reply's source IPv4 address, dotted decimal

    bool operator==(const DiscoveredServer&) const = default;
};

inline constexpr int PROTO_VERSION = 1;
inline constexpr std::string_view PROBE = "KAVORU_DISCOVER_V1";
inline constexpr double DEFAULT_TIMEOUT = 2.0;        // listening time of find_servers
inline constexpr double HEALTH_TIMEOUT = 4.0;         // check_server, per phase
inline constexpr double RECEIVE_TIMEOUT = 0.3;        // one receive
inline constexpr std::size_t REPLY_BUFFER_SIZE = 2048;
inline constexpr int DEFAULT_DISCOVERY_PORT = 8765;
inline constexpr const char* SERVICE_TAG = "kavoru";
inline constexpr const char* DEFAULT_STORE_NAME = "Kavoru Server";

// KAVORU_DISCOVERY_PORT, read once at program start; 8765 when it is not set, and also when it
// is not a whole number from 1 to 65535 (a typo must not silently probe port 0).
extern const int DISCOVERY_PORT;
int parse_discovery_port(const char* value);

// The IPv4 addresses of this computer's host name, or nothing when the look-up fails.
std::optional<std::vector<std::string>> host_ipv4_addresses();

// "255.255.255.255" plus the /24 broadcast of every non-loopback address given, without
// duplicates, sorted as text.
std::vector<std::string> broadcast_addresses(const std::optional<std::vector<std::string>>& host_addresses);
// The same from the host look-up (or the test override below).
std::vector<std::string> broadcast_addresses();

// One reply datagram checked against the reply rules; nothing when it is to be dropped.
std::optional<DiscoveredServer> parse_reply(std::string_view payload, const std::string& source_ip);

// Probes port `port` of each address in turn and listens for `timeout` seconds after the last
// send. Entries are keyed by url (a later reply replaces the name, the first place is kept) and
// returned sorted by lower-cased store name, ties in first-seen order. Never fails.
std::vector<DiscoveredServer> find_servers(double timeout, const std::vector<std::string>& addresses,
                                           int port);
// The probe sent to broadcast_addresses() on DISCOVERY_PORT (or to the test override).
std::vector<DiscoveredServer> find_servers(double timeout = DEFAULT_TIMEOUT);

// Where a plain find_servers() sends its probe, for tests that must stay on this machine.
struct ProbeOverride {
    std::function<std::optional<std::vector<std::string>>()> host_addresses;  // empty: real look-up
    std::optional<std::vector<std::string>> targets;  // replaces the broadcast list
    std::optional<int> port;                          // replaces DISCOVERY_PORT
    std::optional<double> listen_seconds;             // replaces the default listening time
};
// Pass nothing to go back to the real network.
void set_probe_override(std::optional<ProbeOverride> override_);

struct CheckResult {
    bool ok = false;
    std::string message;
};
// GET {url}/health (no default port added; "http://" put in front when no scheme is given).
// Never fails: every failure is (false, message for the user).
CheckResult check_server(const std::string& url, double timeout = HEALTH_TIMEOUT);

// A typed address (bare IPv4, with a port, or a full URL) as a base URL with a port (8000 when
// none is given); "" when nothing was typed.
std::string normalise_url(std::string_view raw);

}  // namespace kavoru
