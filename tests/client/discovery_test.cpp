// Server discovery: the reply rules, the broadcast list, the probe and listening on real UDP
// sockets of this machine, the health check against a real HTTP server, and address typing.
#include "discovery.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "test_http_server.h"
#include "udp_responder.h"

namespace kavoru {
namespace {

using testing::HttpReply;
using testing::TestHttpServer;
using testing::UdpResponder;

// ------------------------------------------------------------------ reply rules

struct ReplyCase {
    const char* name;
    std::string payload;
    std::optional<DiscoveredServer> expected;
};

DiscoveredServer at(const std::string& url, const std::string& name) {
    return {url, name, "192.168.1.5"};
}

// These are the three members every accepted reply needs. Cases wrap them in braces and append
// further members after a comma, so a lone kBase is not valid JSON by itself.
const std::string kBase = R"("service":"kavoru","proto":1,"port":8000)";

// The accepted cases pin these rules. Scheme becomes https only for the exact lower-case string. A
// store_name that is empty, null, false, zero or an empty container falls back to "Kavoru Server",
// and a number such as 42 becomes its text. proto may be 1.0, but port must be a plain integer:
// 8000.0 and 8e3 are rejected, while 70000 passes.
std::vector<ReplyCase> reply_cases() {
    return {
        {"Minimal", "{" + kBase + "}", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"HttpsScheme", "{" + kBase + R"(,"scheme":"https"})", at("https://192.168.1.5:8000", "Kavoru Server")},
        {"UpperCaseSchemeMeansHttp", "{" + kBase + R"(,"scheme":"HTTPS"})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"OtherSchemeMeansHttp", "{" + kBase + R"(,"scheme":"ftp"})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"NonStringSchemeMeansHttp", "{" + kBase + R"(,"scheme":1})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"StoreName", "{" + kBase + R"(,"store_name":"Corner Shop"})", at("http://192.168.1.5:8000", "Corner Shop")},
        {"NonAsciiStoreName", "{" + kBase + R"(,"store_name":"Caf\u00e9 Zo\u00eb"})", at("http://192.168.1.5:8000", "Caf\xC3\xA9 Zo\xC3\xAB")},
        {"EmptyStoreName", "{" + kBase + R"(,"store_name":""})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"NullStoreName", "{" + kBase + R"(,"store_name":null})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"FalseStoreName", "{" + kBase + R"(,"store_name":false})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"ZeroStoreName", "{" + kBase + R"(,"store_name":0})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"EmptyArrayStoreName", "{" + kBase + R"(,"store_name":[]})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"EmptyObjectStoreName", "{" + kBase + R"(,"store_name":{}})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"NumberStoreNameAsText", "{" + kBase + R"(,"store_name":42})", at("http://192.168.1.5:8000", "42")},
        {"AddressInPayloadIgnored", "{" + kBase + R"(,"address":"10.9.9.9","host":"10.9.9.9"})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"ProtoAsFloatPasses", R"({"service":"kavoru","proto":1.0,"port":8000})", at("http://192.168.1.5:8000", "Kavoru Server")},
        {"PortWithoutRangeCheck", R"({"service":"kavoru","proto":1,"port":70000})", at("http://192.168.1.5:70000", "Kavoru Server")},
        {"ProtoTwo", R"({"service":"kavoru","proto":2,"port":8000})", std::nullopt},
        {"ProtoAsString", R"({"service":"kavoru","proto":"1","port":8000})", std::nullopt},
        {"ProtoMissing", R"({"service":"kavoru","port":8000})", std::nullopt},
        {"ProtoTrue", R"({"service":"kavoru","proto":true,"port":8000})", std::nullopt},
        {"ServiceUpperCase", R"({"service":"KAVORU","proto":1,"port":8000})", std::nullopt},
        {"ServiceMissing", R"({"proto":1,"port":8000})", std::nullopt},
        {"PortAsString", R"({"service":"kavoru","proto":1,"port":"8000"})", std::nullopt},
        {"PortMissing", R"({"service":"kavoru","proto":1})", std::nullopt},
        {"PortWithFraction", R"({"service":"kavoru","proto":1,"port":8000.0})", std::nullopt},
        {"PortWithExponent", R"({"service":"kavoru","proto":1,"port":8e3})", std::nullopt},
        {"PortTrue", R"({"service":"kavoru","proto":1,"port":true})", std::nullopt},
        {"JsonArray", "[{" + kBase + "}]", std::nullopt},
        {"NotJson", "KAVORU_DISCOVER_V1", std::nullopt},
        {"Empty", "", std::nullopt},
        {"InvalidUtf8", "{" + kBase + ",\"store_name\":\"\xFF\"}", std::nullopt},
        {"TrailingGarbage", "{" + kBase + "} x", std::nullopt},
    };
}

class ReplyRules : public ::testing::TestWithParam<ReplyCase> {};

// parse_reply is given the raw datagram text plus the sender's address, and yields a
// DiscoveredServer or nothing.
TEST_P(ReplyRules, ParseReply) {
    const auto& c = GetParam();
    auto got = parse_reply(c.payload, "192.168.1.5");
    // This is an ASSERT so the test stops before dereferencing an empty expected value when
    // parse_reply accepted a payload it should have rejected.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.payload;
    if (got) {
        EXPECT_EQ(*got, *c.expected);
    }
}

// The case name becomes the gtest parameter name, so each name must stay a unique identifier made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Discovery, ReplyRules, ::testing::ValuesIn(reply_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ broadcast list

struct BroadcastCase {
    const char* name;
    // nullopt stands for a failed host address lookup, which is different from a lookup that found
    // no usable address.
    std::optional<std::vector<std::string>> host;
    std::vector<std::string> expected;
};

class BroadcastList : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(BroadcastList, FromHostAddresses) {
    EXPECT_EQ(broadcast_addresses(GetParam().host), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Discovery, BroadcastList,
    ::testing::Values(
        BroadcastCase{"LookupFailed", std::nullopt, {"255.255.255.255"}},
        BroadcastCase{"LoopbackOnly", std::vector<std::string>{"127.0.1.1"}, {"255.255.255.255"}},
        BroadcastCase{"OneAddress", std::vector<std::string>{"192.168.1.23"}, {"192.168.1.255", "255.255.255.255"}},
        BroadcastCase{"SortedAsTextWithoutDuplicates",
                      std::vector<std::string>{"192.168.1.23", "10.0.0.5", "192.168.1.40", "127.0.0.1"},
                      {"10.0.0.255", "192.168.1.255", "255.255.255.255"}},
        BroadcastCase{"NotFourPartsSkipped", std::vector<std::string>{"10.0.5", "1.2.3.4.5"}, {"255.255.255.255"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no argument, broadcast_addresses asks the override's host_addresses hook instead of the
// machine. The override is cleared straight after the call so later tests see the real lookup.
TEST(Discovery, BroadcastListUsesReplaceableHostLookup) {
    ProbeOverride o;
    o.host_addresses = [] { return std::optional<std::vector<std::string>>({"172.16.4.9"}); };
    set_probe_override(o);
    auto list = broadcast_addresses();
    set_probe_override(std::nullopt);
    EXPECT_EQ(list, (std::vector<std::string>{"172.16.4.255", "255.255.255.255"}));
}

// ------------------------------------------------------------------ find_servers on 127.0.0.1

std::string reply(int port, const std::string& name) {
    // The name is pasted in without JSON escaping, so callers pass only names with no quotes or
    // backslashes.
    return R"({"service":"kavoru","proto":1,"port":)" + std::to_string(port) + R"(,"store_name":")" + name + "\"}";
}

// Each server is joined into one "name@url" string, so a single vector comparison checks names,
// URLs and order together.
std::vector<std::string> names(const std::vector<DiscoveredServer>& servers) {
    std::vector<std::string> out;
    for (const auto& s : servers) out.push_back(s.store_name + "@" + s.url);
    return out;
}

// The 0.5 is the listening time in seconds, compared against DEFAULT_TIMEOUT below. The probe goes
// to the responder's ephemeral port on loopback, and the responder records every datagram it
// receives.
TEST(FindServers, SendsTheProbeBytesOnceAndRecordsTheSourceAddress) {
    UdpResponder responder({reply(8123, "Main Street")});
    auto found = find_servers(0.5, {"127.0.0.1"}, responder.port());
    EXPECT_EQ(responder.received(), std::vector<std::string>{"KAVORU_DISCOVER_V1"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (DiscoveredServer{"http://127.0.0.1:8123", "Main Street", "127.0.0.1"}));
}

// Replies are keyed by URL, so a second reply for port 8000 replaces the stored name rather than
// adding an entry.
TEST(FindServers, SameUrlTwiceKeepsOneEntryWithTheLaterName) {
    UdpResponder responder({reply(8000, "Old Name"), reply(8000, "New Name")});
    auto found = find_servers(0.5, {"127.0.0.1"}, responder.port());
    EXPECT_EQ(names(found), std::vector<std::string>{"New Name@http://127.0.0.1:8000"});
}

TEST(FindServers, SortedByLowerCasedNameTiesInFirstSeenOrder) {
    // Port 8001 is seen first as "same" and renamed "SAME" later: it keeps its first place,
    // so among the equal lower-cased names it stays ahead of 8002.
    UdpResponder responder({reply(8003, "beta"), reply(8001, "same"), reply(8002, "Same"),
                            reply(8004, "Alpha"), reply(8001, "SAME")});
    // After lower-casing, the names are beta, same, same, alpha, same. Sorting gives alpha, beta,
    // then the two "same" entries in first-seen order: 8001 before 8002. 8001 carries its latest
    // name, SAME.
    auto found = find_servers(0.5, {"127.0.0.1"}, responder.port());
    EXPECT_EQ(names(found), (std::vector<std::string>{"Alpha@http://127.0.0.1:8004", "beta@http://127.0.0.1:8003",
                                                      "SAME@http://127.0.0.1:8001", "Same@http://127.0.0.1:8002"}));
}

TEST(FindServers, BadRepliesAreDroppedAndListeningGoesOn) {
    // This reply is built from valid fields but carries a 3000-character name. The expected result
    // shows it is dropped like the malformed ones.
    std::string oversize = R"({"service":"kavoru","proto":1,"port":9000,"store_name":")" + std::string(3000, 'x') + "\"}";
    // Listing bad replies before, between and after the good ones shows that one rejected datagram
    // does not end the listening loop.
    UdpResponder responder({"[1,2]", R"({"service":"kavoru","proto":2,"port":8000})", reply(8001, "First"),
                            R"({"service":"kavoru","proto":1,"port":"8000"})", oversize, "\xFF\xFE",
                            reply(8002, "Second")});
    auto found = find_servers(0.5, {"127.0.0.1"}, responder.port());
    EXPECT_EQ(names(found), (std::vector<std::string>{"First@http://127.0.0.1:8001", "Second@http://127.0.0.1:8002"}));
}

TEST(FindServers, AnUnusableTargetIsSkippedAndTheOthersAreProbed) {
    UdpResponder responder({reply(8000, "Shop")});
    auto found = find_servers(0.5, {"not-an-address", "127.0.0.1"}, responder.port());
    EXPECT_EQ(responder.received().size(), 1u);
    EXPECT_EQ(found.size(), 1u);
}

// With no arguments, find_servers takes its targets and port from the override and listens for
// DEFAULT_TIMEOUT. The elapsed time is measured around the call.
TEST(FindServers, NoReplyGivesAnEmptyListAfterTheDefaultListeningTime) {
    UdpResponder silent({});
    ProbeOverride o;
    o.targets = std::vector<std::string>{"127.0.0.1"};
    o.port = silent.port();
    set_probe_override(o);
    auto start = std::chrono::steady_clock::now();
    auto found = find_servers();
    auto listened = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The override is cleared before the expectations run so it cannot leak into later tests.
    set_probe_override(std::nullopt);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(silent.received().size(), 1u);  // the override's target and port were used
    EXPECT_GE(listened, DEFAULT_TIMEOUT);     // it listens the whole time, not just until a lull
}

// ------------------------------------------------------------------ a real broadcast between namespaces

struct Netns {
    // These are the two namespace names. They are suffixed with the process id modulo 100000, so
    // concurrent runs on one machine pick different names.
    std::string a, b;
    bool ok = false;
    Netns() {
        const std::string tag = std::to_string(getpid() % 100000);
        a = "kvdisc-a" + tag;
        b = "kvdisc-b" + tag;
        // The first "ip netns add" doubles as a permission check. When it fails, ok stays false
        // and the test skips instead of failing.
        ok = std::system(("ip netns add " + a + " 2>/dev/null").c_str()) == 0;
        if (!ok) return;
        const std::string setup =
            "ip netns add " + b + " && ip link add kvva" + tag + " netns " + a + " type veth peer name kvvb" +
            tag + " netns " + b + " && ip -n " + a + " addr add 10.213.77.1/24 dev kvva" + tag + " && ip -n " +
            b + " addr add 10.213.77.2/24 dev kvvb" + tag + " && ip -n " + a + " link set kvva" + tag +
            " up && ip -n " + b + " link set kvvb" + tag + " up && ip -n " + a + " link set lo up && ip -n " + b +
            " link set lo up";
        ok = std::system((setup + " 2>/dev/null").c_str()) == 0;
    }
    // Both deletes run even when setup failed part way. Errors are silenced, so deleting a
    // namespace that was never created does no harm.
    ~Netns() {
        std::system(("ip netns del " + a + " 2>/dev/null").c_str());
        std::system(("ip netns del " + b + " 2>/dev/null").c_str());
    }
};

// Moves the calling thread into a named network namespace.
bool enter(const std::string& name) {
    // The namespace is opened through the /run/netns path that "ip netns add" creates.
    int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // setns with CLONE_NEWNET moves only the calling thread, which is why each side of the
    // broadcast test runs on its own thread while the test thread stays where it was.
    bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

TEST(FindServers, RealBroadcastBetweenTwoNetworkNamespaces) {
    Netns ns;
    if (!ns.ok) GTEST_SKIP() << "ip netns add is not permitted here; the broadcast test needs two namespaces";

    // The port is fixed because the responder binds inside another namespace and both threads must
    // agree on it in advance.
    const std::uint16_t port = 38765;
    std::promise<void> listening;
    std::promise<void> done;
    std::thread server([&] {
        // The server's side lives in namespace b at 10.213.77.2.
        if (!enter(ns.b)) { listening.set_value(); return; }
        // Binding to the wildcard address lets the responder receive datagrams sent to the subnet
        // broadcast address, not just its unicast one.
        UdpResponder responder({reply(8000, "Back Office")}, "0.0.0.0", port);
        listening.set_value();
        // The responder is kept alive until the client thread has finished listening. done is set
        // only after till.join().
        done.get_future().wait();
    });
    listening.get_future().wait();

    std::vector<DiscoveredServer> found;
    std::vector<std::string> targets;
    // The client runs in namespace a at 10.213.77.1. Its host address is passed in directly, so
    // the broadcast list does not depend on this machine's lookup.
    std::thread till([&] {
        if (!enter(ns.a)) return;
        targets = broadcast_addresses(std::vector<std::string>{"10.213.77.1"});
        found = find_servers(1.0, targets, port);
    });
    till.join();
    done.set_value();
    server.join();

    EXPECT_EQ(targets, (std::vector<std::string>{"10.213.77.255", "255.255.255.255"}));
    ASSERT_EQ(found.size(), 1u);
    // The server's address comes from the datagram's source in namespace b, confirming the reply
    // really crossed the veth link.
    EXPECT_EQ(found[0], (DiscoveredServer{"http://10.213.77.2:8000", "Back Office", "10.213.77.2"}));
}

// ------------------------------------------------------------------ check_server

struct HealthCase {
    const char* name;
    int status;
    std::string body;
    bool ok;
    // When ok is true this field is unused, because the expected message is then "Connected to"
    // followed by the URL.
    std::string message_after_url;  // the message with {url} cut off the front
};

class HealthAnswers : public ::testing::TestWithParam<HealthCase> {};

TEST_P(HealthAnswers, CheckServer) {
    const auto& c = GetParam();
    TestHttpServer server;
    // The server answers GET /health with the case's body and status as a JSON reply.
    server.reply("GET", "/health", HttpReply::json(c.body, c.status));
    auto result = check_server(server.url());
    EXPECT_EQ(result.ok, c.ok);
    // Failure messages start with the URL the caller passed, so only the tail is stored per case.
    const std::string expected = c.ok ? "Connected to " + server.url() : server.url() + c.message_after_url;
    EXPECT_EQ(result.message, expected);
}

const std::string kNotKavoru = " responded, but does not look like a Kavoru server.";

// Success needs status 200 and a JSON object whose status member is exactly the string "ok". A 404
// or 500 is reported by its code even with an ok body. Any other 200 answer, including an empty or
// non-JSON body, counts as not a Kavoru server.
INSTANTIATE_TEST_SUITE_P(
    Discovery, HealthAnswers,
    ::testing::Values(HealthCase{"Ok", 200, R"({"status":"ok","version":"1"})", true, ""},
                      HealthCase{"NotFound", 404, R"({"detail":"Not Found"})", false, " answered with HTTP 404."},
                      HealthCase{"ServerErrorEvenWithOkBody", 500, R"({"status":"ok"})", false, " answered with HTTP 500."},
                      HealthCase{"OtherStatusText", 200, R"({"status":"OK"})", false, kNotKavoru},
                      HealthCase{"StatusNotText", 200, R"({"status":true})", false, kNotKavoru},
                      HealthCase{"NoStatus", 200, R"({"healthy":true})", false, kNotKavoru},
                      HealthCase{"JsonArray", 200, R"(["ok"])", false, kNotKavoru},
                      HealthCase{"NotJson", 200, "<html>ok</html>", false, kNotKavoru},
                      HealthCase{"EmptyBody", 200, "", false, kNotKavoru}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckServer, TypedAddressGetsSchemeAndLosesTrailingSlashesButNoPort) {
    TestHttpServer server;
    server.reply("GET", "/health", HttpReply::json(R"({"status":"ok"})"));
    const std::string bare = server.url().substr(std::string("http://").size());  // 127.0.0.1:port
    // Two trailing slashes are added to check that all of them are stripped before /health is
    // appended.
    auto result = check_server(bare + "//");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Connected to http://" + bare);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/health");
    // The health check must go out as a plain GET with no credentials and no body.
    EXPECT_FALSE(seen[0].header("Authorization").has_value());
    EXPECT_EQ(seen[0].body, "");
}

TEST(CheckServer, FollowsRedirects) {
    TestHttpServer server;
    server.reply("GET", "/health", HttpReply::redirect("/v2/health"));
    server.reply("GET", "/v2/health", HttpReply::json(R"({"status":"ok"})"));
    auto result = check_server(server.url());
    EXPECT_TRUE(result.ok) << result.message;
    // Two requests reached the server: the first to /health, which redirects, and the second to
    // /v2/health.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(CheckServer, NothingListening) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    auto result = check_server(url);
    // When the connection is refused, the message names the URL and, on a second line, tells the
    // user to check the server and network.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Nothing answered at " + url + ".\nCheck the server is running and on this network.");
}

TEST(CheckServer, TlsHandshakeFailureCountsAsNothingAnswered) {
    TestHttpServer plain;  // speaks plain HTTP, so the TLS handshake fails
    const std::string url = "https://" + plain.url().substr(7);
    auto result = check_server(url);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Nothing answered at " + url + ".\nCheck the server is running and on this network.");
}

TEST(CheckServer, ConnectedButSilentPastTheTimeout) {
    testing::RawTcpListener server;  // accepts and never answers
    // The second argument is a 1-second timeout. The listener accepts the connection but never
    // replies, so the timeout message is produced rather than the nothing-answered one.
    auto result = check_server(server.url(), 1.0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, server.url() + " did not respond in time.");
}

TEST(CheckServer, MalformedAddressReportsTheClientsDescription) {
    // Port 99999 is out of range. The client reports "Could not reach", and the test checks only
    // that some description follows the prefix.
    auto result = check_server("http://127.0.0.1:99999");
    EXPECT_FALSE(result.ok);
    const std::string prefix = "Could not reach http://127.0.0.1:99999: ";
    ASSERT_TRUE(result.message.starts_with(prefix)) << result.message;
    EXPECT_GT(result.message.size(), prefix.size());
}

// ------------------------------------------------------------------ normalise_url

TEST(Discovery, NormaliseUrl) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"192.168.1.10", "http://192.168.1.10:8000"},
        {"  192.168.1.10:8000/  ", "http://192.168.1.10:8000"},
        {"https://10.0.0.5", "https://10.0.0.5:8000"},
        {"10.0.0.5/pos", "http://10.0.0.5:8000/pos"},
        {"10.0.0.5/pos/", "http://10.0.0.5:8000/pos"},
        {"http://shop.local:9000/api", "http://shop.local:9000/api"},
        {"HTTP://10.0.0.5", "http://HTTP://10.0.0.5"},  // the scheme test is case-sensitive
        {"\t10.0.0.5\n", "http://10.0.0.5:8000"},
        {"", ""},
        {"   ", ""},
        {"/", ""},
        {" /// ", ""},
    };
    for (const auto& [raw, expected] : rows) EXPECT_EQ(normalise_url(raw), expected) << "input: '" << raw << "'";
}

// Only a whole decimal string in port range is used. Unset, empty, non-numeric, partly numeric,
// zero and 70000 all fall back to 8765.
TEST(Discovery, DiscoveryPortFromTheEnvironment) {
    const std::vector<std::pair<const char*, int>> rows = {
        {nullptr, 8765}, {"", 8765}, {"9999", 9999}, {"abc", 8765}, {"12x", 8765}, {"0", 8765}, {"70000", 8765},
    };
    for (const auto& [value, expected] : rows) EXPECT_EQ(parse_discovery_port(value), expected) << (value ? value : "unset");
}

}  // namespace
}  // namespace kavoru
