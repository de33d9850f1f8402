// The request function against a real HTTP server on loopback.
#include "api/http.h"

#include <gtest/gtest.h>

#include <functional>

#include "config.h"
#include "session.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "utils/errors.h"

namespace kavoru {
namespace {

using testing::HttpReply;
using testing::RawTcpListener;
using testing::TempDir;
using testing::TestHttpServer;

// Each test starts with a fresh configuration in its own temp dir, pointed at its own loopback
// server with a 5 s timeout, and with an empty session. get, post and delete_ read config() and
// session() for each request.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        config() = ClientConfig(dir.path());
        config().server_url = server.url();
        config().timeout_seconds = 5.0;
        session().clear();
    }
    void TearDown() override { session().clear(); }

    TempDir dir;
    TestHttpServer server;
};

enum class Kind { Api, Unauthorized };

// One error reply and what the caller must see: message, status, error class, and whether the
// stored login is dropped.
struct ErrorCase {
    const char* name;
    std::optional<std::string> token;  // session token at the time of the request
    HttpReply reply;
    Kind kind;
    std::string message;
    int status;
    bool session_cleared;
};

// A 401 ends the session only when a non-empty token was sent, and then the message is replaced by
// fixed text. Otherwise the message is a string "detail" as is, any other non-null detail as JSON
// text, or else the whole body. An empty body gives "HTTP <status>", and a latin-1 body arrives
// re-encoded as UTF-8.
TEST_F(HttpTest, ErrorRepliesBecomeErrorsWithTheServersDetail) {
    const Json user = {{"id", 1}, {"username", "anna"}, {"role", "cashier"}};
    const std::vector<ErrorCase> cases = {
        {"login refused without token", std::nullopt,
         HttpReply::json(R"({"detail":"Invalid username or password"})", 401), Kind::Api,
         "Invalid username or password", 401, false},
        {"empty token counts as none", std::string(""), HttpReply::json(R"({"detail":"Not authenticated"})", 401),
         Kind::Api, "Not authenticated", 401, false},
        {"token rejected ends the session", std::string("tok-1"),
         HttpReply::json(R"({"detail":"Token expired"})", 401), Kind::Unauthorized,
         "Session expired or invalid, please log in again", 401, true},
        {"500 with empty body", std::string("tok-1"), HttpReply::text("", 500, ""), Kind::Api, "HTTP 500", 500,
         false},
        {"502 plain text", std::nullopt, HttpReply::text("Bad gateway: upstream down", 502), Kind::Api,
         "Bad gateway: upstream down", 502, false},
        {"422 detail list written out", std::nullopt,
         HttpReply::json(R"({"detail":[{"loc":["body","price"],"msg":"must be positive"}]})", 422), Kind::Api,
         R"([{"loc":["body","price"],"msg":"must be positive"}])", 422, false},
        {"detail number written out", std::nullopt, HttpReply::json(R"({"detail":42})", 400), Kind::Api, "42", 400,
         false},
        {"null detail gives the body", std::nullopt, HttpReply::json(R"({"detail":null})", 409), Kind::Api,
         R"({"detail":null})", 409, false},
        {"object without detail gives the body", std::nullopt, HttpReply::json(R"({"error":"gone"})", 410),
         Kind::Api, R"({"error":"gone"})", 410, false},
        {"array body gives the body", std::nullopt, HttpReply::json(R"(["x"])", 400), Kind::Api, R"(["x"])", 400,
         false},
        {"detail read whatever the content type", std::nullopt,
         HttpReply::text(R"({"detail":"Out of stock"})", 409, "text/html"), Kind::Api, "Out of stock", 409, false},
        {"latin-1 body decoded", std::nullopt,
         HttpReply::text("Caf\xE9 ferm\xE9", 503, "text/plain; charset=iso-8859-1"), Kind::Api,
         "Caf\xC3\xA9 ferm\xC3\xA9", 503, false},
    };
    // Each case starts from a cleared session, so a login set by the previous case cannot leak in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session().clear();
        if (c.token) session().set_login(*c.token, user);
        server.reply("GET", "/thing", c.reply);

        try {
            get("/thing");
            ADD_FAILURE() << "no error raised";
        } catch (const ApiError& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.status_code(), c.status);
            // Only the token-rejected case must be UnauthorizedError; no case here may be a
            // ConnectionFailedError, which the timeout and closed-port tests expect instead.
            EXPECT_EQ(dynamic_cast<const UnauthorizedError*>(&e) != nullptr, c.kind == Kind::Unauthorized);
            EXPECT_EQ(dynamic_cast<const ConnectionFailedError*>(&e), nullptr);
        }
        // After a rejected token both token and user are gone; otherwise the session is untouched,
        // so the empty-token case keeps "" as its token.
        if (c.session_cleared) {
            EXPECT_FALSE(session().token);
            EXPECT_FALSE(session().user);
        } else {
            EXPECT_EQ(session().token, c.token);
            EXPECT_EQ(session().user.has_value(), c.token.has_value());
        }
    }
}

struct SuccessCase {
    const char* name;
    HttpReply reply;
    bool is_json;
    Json json;
    std::string bytes;
};

// A result is JSON only when the Content-Type, whose header name is matched ignoring case, is
// application/json with or without a charset, and the body is not empty. Anything else, even
// JSON-looking text, comes back as the exact bytes, and value() then throws ApiError.
TEST_F(HttpTest, SuccessRepliesGiveJsonOrRawBytes) {
    // The explicit length keeps the string from stopping at the embedded \x00.
    const std::string pdf("%PDF-1.4\n\x00\x01\xFF binary\n%%EOF", 27);
    // The header is given in lower case in the extra-header list, with the content type field left
    // empty, to show that header names are matched ignoring case.
    HttpReply lower_case_header{200, R"({"ok":true})", "", {{"content-type", "application/json"}}};
    const std::vector<SuccessCase> cases = {
        {"json with charset, null body", HttpReply{200, "null", "application/json; charset=utf-8", {}}, true, Json(nullptr), ""},
        {"json object keeps member order", HttpReply::json(R"({"b":1,"a":[2.5,"x"]})"), true,
         Json::parse(R"({"b":1,"a":[2.5,"x"]})"), ""},
        {"json array", HttpReply::json(R"([1,2])", 201), true, Json::array({1, 2}), ""},
        {"content-type header name in lower case", lower_case_header, true, Json{{"ok", true}}, ""},
        {"empty json reply gives empty bytes", HttpReply::json(""), false, Json(), ""},
        {"pdf gives its bytes unchanged", HttpReply::text(pdf, 200, "application/pdf"), false, Json(), pdf},
        {"json-looking text stays text", HttpReply::text(R"({"a":1})", 200, "text/plain"), false, Json(),
         R"({"a":1})"},
        {"no content type", HttpReply::text("abc", 200, ""), false, Json(), "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "/thing", c.reply);
        ApiResult result = get("/thing");
        EXPECT_EQ(result.is_json, c.is_json);
        if (c.is_json) {
            // Comparing dump() output means two values match only if they serialize identically.
            EXPECT_EQ(result.value().dump(), c.json.dump());
        } else {
            EXPECT_EQ(result.bytes, c.bytes);
            EXPECT_THROW(result.value(), ApiError);
        }
    }
}

// Malformed JSON, a body cut short, a closed connection and bad addresses all raise ApiError with
// no status and never ConnectionFailedError.
TEST_F(HttpTest, TransportFailuresReachTheCallerAsPlainApiErrors) {
    // Promises 100 body bytes but sends only a few, so reading the body fails part of the way
    // through.
    RawTcpListener broken_body(std::string(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"id\":"));
    RawTcpListener no_reply(std::string(""));

    struct Case {
        const char* name;
        std::string server_url;
        std::function<void(TestHttpServer&)> arrange;
    };
    const std::vector<Case> cases = {
        {"reply marked json that does not parse", server.url(),
         [](TestHttpServer& s) { s.reply("GET", "/thing", HttpReply::json("{not json")); }},
        {"body breaks off", broken_body.url(), nullptr},
        {"connection closed without a reply", no_reply.url(), nullptr},
        {"address that cannot be parsed", "http://127.0.0.1:99999", nullptr},
        {"address with a blank", "http://till server:8000", nullptr},
        {"address of another protocol", "ftp://127.0.0.1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange) c.arrange(server);
        // Each case points the client at its own address; SetUp restores the main server for the
        // next test.
        config().server_url = c.server_url;
        try {
            get("/thing");
            ADD_FAILURE() << "no error raised";
        } catch (const ConnectionFailedError& e) {
            ADD_FAILURE() << "reported as a connection failure: " << e.message();
        } catch (const ApiError& e) {
            EXPECT_FALSE(e.message().empty());
            // A failure of this kind has no HTTP status, so status_code() must be empty.
            EXPECT_FALSE(e.status_code().has_value());
        }
    }
}

// Query pairs keep the given order and monostate values are left out. Booleans are written False
// and True, numbers in short form, and text is form-encoded with space as +.
TEST_F(HttpTest, QueryIsFormEncodedInOrderWithoutAbsentPairs) {
    server.reply("GET", "/q", HttpReply::json("{}"));
    get("/q", {{"low_stock", false},
               {"skipped", std::monostate{}},
               {"search", std::string("tea bags & co=1")},
               {"limit", std::int64_t{200}},
               {"flag", true},
               {"ratio", 2.5},
               {"tenth", 0.1},
               {"name", std::string("caf\xC3\xA9/+")}});
    // Example: "tea bags & co=1" becomes tea+bags+%26+co%3D1, and é (UTF-8 C3 A9) becomes %C3%A9,
    // while / and + become %2F and %2B.
    EXPECT_EQ(server.last_request().query,
              "low_stock=False&search=tea+bags+%26+co%3D1&limit=200&flag=True&ratio=2.5&tenth=0.1&"
              "name=caf%C3%A9%2F%2B");

    get("/q", {{"skipped", std::monostate{}}});
    // When every pair is left out, the target is the bare path, with no "?" added, exactly as with
    // no query at all.
    EXPECT_EQ(server.last_request().target, "/q");
    get("/q");
    EXPECT_EQ(server.last_request().target, "/q");
}

TEST_F(HttpTest, PathParametersArePercentEncoded) {
    server.reply("GET", "/admin/backups/kavoru%202024%2F01%20%C3%A9%23%3F.db", HttpReply::text("DB", 200, ""));
    // Encoding keeps the file name one segment: unencoded, the / would split it, and # or ? would
    // end the path early.
    ApiResult encoded = get("/admin/backups/" + encode_path_segment("kavoru 2024/01 \xC3\xA9#?.db"));
    EXPECT_EQ(encoded.bytes, "DB");
    EXPECT_EQ(server.last_request().decoded_path, "/admin/backups/kavoru 2024/01 \xC3\xA9#?.db");

    // A path given with raw blanks or non-ASCII letters still makes a valid address.
    server.reply("GET", "/products/tea%20bags/%C3%A9", HttpReply::json("[]"));
    get("/products/tea bags/\xC3\xA9");
    // get encodes blanks and non-ASCII bytes itself, but keeps / as a segment separator.
    EXPECT_EQ(server.last_request().path, "/products/tea%20bags/%C3%A9");
}

// A redirect is followed to its target, which shows up as a second request to the server.
TEST_F(HttpTest, RedirectsAreFollowed) {
    server.reply("GET", "/old", HttpReply::redirect("/new"));
    server.reply("GET", "/new", HttpReply::json(R"({"moved":true})"));
    EXPECT_EQ(get("/old").value(), Json({{"moved", true}}));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/new");
}

// JSON bodies go out compact with Content-Type application/json. Authorization is "Bearer <token>"
// only while logged in, and a request without a body sends neither the content header nor a body.
TEST_F(HttpTest, HeadersCarryTheTokenAndTheJsonBody) {
    server.reply("POST", "/things", HttpReply::json("{}"));
    server.reply("DELETE", "/things/1", HttpReply::json("{}"));

    post("/things", {}, Json{{"name", "Milk"}, {"price", 60.0}, {"barcode", nullptr}});
    auto sent = server.last_request();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_FALSE(sent.header("Authorization"));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // 60.0 stays a floating value, keys keep their given order, and the null barcode is sent, not
    // dropped.
    EXPECT_EQ(sent.body, R"({"name":"Milk","price":60.0,"barcode":null})");
    EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");  // never Brotli: too slow to make per reply

    session().set_login("tok-abc", Json{{"id", 1}});
    delete_("/things/1");
    sent = server.last_request();
    EXPECT_EQ(sent.method, "DELETE");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok-abc");
    EXPECT_FALSE(sent.header("Content-Type"));
    EXPECT_EQ(sent.body, "");

    post("/things", {}, Json::array({1, 2}));
    EXPECT_EQ(server.last_request().body, "[1,2]");
}

// Changes to config().server_url and to the session take effect on the very next call.
TEST_F(HttpTest, ServerAddressAndTokenAreReadAnewForEachRequest) {
    TestHttpServer other;
    server.reply("GET", "/settings", HttpReply::json(R"({"from":"first"})"));
    other.reply("GET", "/settings", HttpReply::json(R"({"from":"second"})"));

    session().set_login("tok-1", Json{{"id", 1}});
    EXPECT_EQ(get("/settings").value()["from"], "first");

    config().server_url = other.url();
    session().set_login("tok-2", Json{{"id", 2}});
    EXPECT_EQ(get("/settings").value()["from"], "second");
    EXPECT_EQ(other.last_request().header("Authorization"), "Bearer tok-2");
    // The first server saw only the first request.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A listener that accepts but never answers makes get fail after timeout_seconds with a
// ConnectionFailedError that names the address and has no status.
TEST_F(HttpTest, ServerThatNeverAnswersTimesOut) {
    RawTcpListener silent;
    config().server_url = silent.url();
    config().timeout_seconds = 0.5;
    try {
        get("/settings");
        FAIL() << "no error raised";
    } catch (const ConnectionFailedError& e) {
        EXPECT_EQ(e.message(), "Server at " + silent.url() + " timed out");
        EXPECT_FALSE(e.status_code());
    }
    // At least one accept shows the connection was made, so the failure came from the wait for a
    // reply.
    EXPECT_GE(silent.accepted(), 1);
}

// A port where nothing listens gives the "Cannot reach server" ConnectionFailedError without a
// status.
TEST_F(HttpTest, ClosedPortCannotBeReached) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    config().server_url = url;
    try {
        get("/settings");
        FAIL() << "no error raised";
    } catch (const ConnectionFailedError& e) {
        EXPECT_EQ(e.message(), "Cannot reach server at " + url);
        EXPECT_FALSE(e.status_code());
    }
}

}  // namespace
}  // namespace kavoru
