// The real binary, started as a shop would start it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "server_process.h"

namespace kavoru::testing {
namespace {

TEST(ServerProcess, StartsAnnouncesItselfSignsInAndStopsCleanlyOnSigterm) {
    // ServerProcess starts the real binary; the password here is configured, not generated.
    ServerProcess server({.admin_password = "given-pass"});
    EXPECT_NE(server.output().find("Kavoru store server listening on http://127.0.0.1:" + std::to_string(server.port())),
              std::string::npos)
        << server.output();
    // A configured password is never printed.
    EXPECT_EQ(server.output().find("given-pass"), std::string::npos);

    httplib::Client client("127.0.0.1", server.port());
    auto res = client.Post("/auth/login", R"({"username": "admin", "password": "given-pass"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Even a configured password must be changed at first sign-in.
    EXPECT_EQ(nlohmann::json::parse(res->body)["user"]["must_reset_password"], true);

    // stop() gives the exit status, which must be 0; the request log line and "Stopped" are
    // checked after it.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server.output().find("POST /auth/login 200"), std::string::npos) << server.output();
    EXPECT_NE(server.output().find("Stopped"), std::string::npos) << server.output();
}

TEST(ServerProcess, WithoutAPasswordPrintsTheGeneratedOneOnce) {
    // An empty password makes the server generate one, write it to initial-admin-password.txt in
    // the data directory and print it.
    ServerProcess server({.admin_password = ""});
    std::string output = server.output();
    std::ifstream file(server.data_dir() / "initial-admin-password.txt");
    std::string password;
    // Only the first line of the file is read as the password.
    std::getline(file, password);
    ASSERT_FALSE(password.empty());
    EXPECT_NE(output.find(password), std::string::npos) << output;

    httplib::Client client("127.0.0.1", server.port());
    auto res = client.Post("/auth/login", nlohmann::json{{"username", "admin"}, {"password", password}}.dump(),
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST(ServerProcess, RefusesBadOptions) {
    for (const char* arg : {"--port=notaport", "--bogus"}) {
        // Output is discarded; exit code 2 is expected for both a malformed value and an unknown
        // option, and a death by signal fails WIFEXITED.
        std::string command = std::string(KAVORU_SERVER_BINARY) + " " + arg + " >/dev/null 2>&1";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arg;
    }
}

}  // namespace
}  // namespace kavoru::testing
