// What any client may send: broken bodies, unknown routes, odd paths; and the request log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "server_fixture.h"
#include "server_process.h"

namespace kavoru::testing {
namespace {

TEST(ServerHttp, HealthNeedsNoTokenAndRepliesAreJson) {
    InProcessServer server;
    Reply r = server.call("GET", "/health");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json["status"], "ok");
    // rfind at position 0 is a starts-with test, so a charset suffix on the content type still
    // passes.
    EXPECT_EQ(r.content_type.rfind("application/json", 0), 0u);
    Reply missing = server.call("GET", "/no/such/route");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.json["detail"].is_string());
    EXPECT_EQ(missing.content_type.rfind("application/json", 0), 0u);
    // A non-numeric id and one too large for a 64-bit integer both count as no such product rather
    // than a bad request.
    EXPECT_EQ(server.call("GET", "/products/abc", server.admin_token()).status, 404);
    EXPECT_EQ(server.call("GET", "/products/99999999999999999999999", server.admin_token()).status, 404);
}

// Brotli at the library's level costs over a second for a large catalogue; gzip is offered instead.
TEST(ServerHttp, RepliesAreNeverBrotliCompressed) {
    InProcessServer server;
    const std::string admin = server.admin_token();
    server.create_product(Json{{"name", "Soap"}, {"price", 1.5}, {"stock", 10}});
    struct Row {
        const char* accept;
        const char* encoding;  // Content-Encoding of the reply
    };
    // Each row pairs the Accept-Encoding sent with the Content-Encoding expected: br alone gets an
    // uncompressed reply, and the empty row sends no header at all.
    const Row rows[] = {{"br, gzip, deflate", "gzip"}, {"br", ""}, {"gzip", "gzip"}, {"", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.accept);
        httplib::Client client("127.0.0.1", server.app().port());
        httplib::Headers headers{{"Authorization", "Bearer " + admin}};
        if (*row.accept) headers.emplace("Accept-Encoding", row.accept);
        auto res = client.Get("/products", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), row.encoding);
        // Whatever the encoding, the body must still hold the single product created above.
        const Json list = Json::parse(res->body, nullptr, false);
        ASSERT_TRUE(list.is_array());
        EXPECT_EQ(list.size(), 1u);
    }
}

TEST(ServerHttp, GarbageBodiesGet422WithADetail) {
    InProcessServer server;
    const std::string admin = server.admin_token();
    // A product is created so the product routes in the table have a row to act on.
    server.create_product(Json{{"name", "Tea"}, {"price", 1}, {"stock", 1}});
    struct Case { const char* name; const char* method; const char* path; std::string body; };
    // raw() sends each body as written; every case must get 422 with a string detail, from
    // unparsable text through wrong types, invalid UTF-8, an integer beyond 64 bits and 5000
    // unclosed brackets.
    const std::vector<Case> cases = {
        {"empty login body", "POST", "/auth/login", ""},
        {"truncated JSON", "POST", "/auth/login", "{\"username\": \"admin\""},
        {"array instead of object", "POST", "/auth/login", "[1,2]"},
        {"plain text", "POST", "/auth/login", "hello"},
        {"missing password", "POST", "/auth/login", "{\"username\": \"admin\"}"},
        {"password as number", "POST", "/auth/login", "{\"username\": \"admin\", \"password\": 5}"},
        {"invalid UTF-8", "POST", "/auth/login", "{\"username\": \"\xff\xfe\", \"password\": \"x\"}"},
        {"huge integer", "POST", "/products/1/stock-adjust", "{\"delta\": 99999999999999999999999, \"reason\": \"x\"}"},
        {"null body", "PATCH", "/settings", "null"},
        {"users without role", "POST", "/users", "{\"username\": \"a\", \"password\": \"123456\"}"},
        {"change password broken", "POST", "/auth/change-password", "{\"current_password\": "},
        {"deep nesting", "PATCH", "/products/1", std::string(5000, '[')},
    };
    for (const Case& c : cases) {
        Reply r = server.raw(c.method, c.path, admin, c.body);
        EXPECT_EQ(r.status, 422) << c.name << ": " << r.body;
        EXPECT_TRUE(r.json.is_object() && r.json["detail"].is_string()) << c.name << ": " << r.body;
    }
    // The server must still answer after all of the above.
    EXPECT_EQ(server.call("GET", "/health").status, 200);  // still standing
}

TEST(ServerHttp, OneLogLinePerRequestWithoutSecrets) {
    InProcessServer server;
    // This login skips the forced password change, so the next request is refused with 403 and
    // both requests reach the log.
    std::string token = server.login("admin", kAdminPassword);
    server.call("GET", "/products?search=secret-query", token);
    std::string log = server.log();
    // Lines take the form method, path, status; the query string is left out of the path, which
    // keeps secret-query out of the log.
    EXPECT_NE(log.find("POST /auth/login 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /products 403"), std::string::npos) << log;
    EXPECT_EQ(log.find(kAdminPassword), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("secret-query"), std::string::npos);
}

class UdpProbe {
public:
    UdpProbe() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // A half-second receive timeout: recv() then fails with -1 and receive() returns nullopt
        // instead of blocking.
        timeval timeout{0, 500000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~UdpProbe() { ::close(fd_); }
    void send(int port, const std::string& payload) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        // Always the loopback address; only the port varies.
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram within half a second, or nullopt.
    std::optional<std::string> receive() {
        // A longer datagram is cut to 4096 bytes.
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

private:
    int fd_;
};

TEST(ServerDiscovery, AnswersTheProbeAndIgnoresEverythingElse) {
    // The default config sets discovery_port to 0, so a free UDP port is given through tweak.
    InProcessServer server([](server::ServerConfig& c) { c.discovery_port = free_port(SOCK_DGRAM); });
    // The store name set here must come back in the discovery answer.
    ASSERT_EQ(server.call("PATCH", "/settings", server.admin_token(), Json{{"store_name", "Mama's Shop"}}).status, 200);
    const int port = server.app().discovery_port();
    ASSERT_NE(port, 0);

    UdpProbe probe;
    // Near misses of the probe: another version, a trailing newline, lower case, an empty
    // datagram, a prefix, and JSON. None may be answered.
    for (const std::string noise : {"KAVORU_DISCOVER_V2", "KAVORU_DISCOVER_V1\n", "kavoru_discover_v1", "",
                                    "KAVORU_DISCOVER_V", "{\"service\": \"kavoru\"}"}) {
        probe.send(port, noise);
    }
    // The noise goes out first, so the first datagram received must be the answer to this probe.
    probe.send(port, "KAVORU_DISCOVER_V1");
    auto reply = probe.receive();
    ASSERT_TRUE(reply.has_value());
    Json json = Json::parse(*reply);
    EXPECT_EQ(json["service"], "kavoru");
    EXPECT_EQ(json["proto"], 1);
    EXPECT_TRUE(json["port"].is_number_integer());
    EXPECT_EQ(json["port"], server.app().port());
    EXPECT_EQ(json["scheme"], "http");
    EXPECT_EQ(json["store_name"], "Mama's Shop");
    // A second receive waits out the half-second timeout; any datagram here would be an answer to
    // noise or a duplicate.
    EXPECT_FALSE(probe.receive().has_value()) << "one answer only, none for the noise";
}

}  // namespace
}  // namespace kavoru::testing
