// Start-up and the screens between connect and login, driven through the program's shell.
#include "ui/app.h"

#include <algorithm>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "config.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "server_process.h"
#include "session.h"
#include "test_http_server.h"
#include "ui/connect_window.h"
#include "ui/login_window.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::App;
using ui::ConnectWindow;
using ui::LoginWindow;

class Startup : public ::testing::Test {
protected:
    // Waits until no connect-window worker is running, then pumps events so their finished work
    // and any deferred deletions are handled before the next test.
    ~Startup() override {
        wait_until([] { return ConnectWindow::running_workers() == 0; });
        process_events_for(150);
    }

    // Returns the single visible direct child of the main window of type W. Zero or two visible
    // ones both give null, so a leftover window also fails the check.
    template <typename W>
    W* only_window(App& app) {
        if (!app.root()) return nullptr;
        auto found = app.root()->findChildren<W*>(QString(), Qt::FindDirectChildrenOnly);
        found.erase(std::remove_if(found.begin(), found.end(), [](W* w) { return !w->isVisible(); }), found.end());
        return found.size() == 1 ? found.front() : nullptr;
    }
    // A missing widget is reported by name through EXPECT, and null is returned, so the test goes
    // on to its next check.
    template <typename T>
    static T* child(QWidget* window, const char* name) {
        T* w = window ? window->findChild<T*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    DialogScript dialogs_;
    // Counts calls of the end callback given to App, so a test can check that the program ended
    // exactly once or not at all.
    int ended_ = 0;
};

TEST_F(Startup, UnconfiguredOpensTheConnectWindowWithQuit) {
    TillEnvironment env;  // no config.json, no KAVORU_SERVER_URL
    App app([this] { ++ended_; });
    app.start();

    EXPECT_FALSE(app.root()->isVisible());
    auto* connect = only_window<ConnectWindow>(app);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(only_window<LoginWindow>(app), nullptr);
    EXPECT_EQ(env.log_lines(), (std::vector<std::string>{"INFO Client starting",
                                                          "INFO No server configured yet, showing connect screen"}));

    QTest::mouseClick(child<QPushButton>(connect, "quitButton"), Qt::LeftButton);
    // The program has ended once app.root() turns null.
    ASSERT_TRUE(wait_until([&] { return app.root() == nullptr; }));
    EXPECT_EQ(ended_, 1);
}

TEST_F(Startup, ServerUrlFromTheEnvironmentOpensTheLoginWithoutAConfigFile) {
    // The trailing slashes in the environment value do not appear in the label, as the expected
    // text shows.
    TillEnvironment env(std::string("http://192.0.2.7:8000//"));
    App app([this] { ++ended_; });
    app.start();
    auto* login = only_window<LoginWindow>(app);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(only_window<ConnectWindow>(app), nullptr);
    EXPECT_EQ(child<QLabel>(login, "serverLabel")->text(), "http://192.0.2.7:8000");
    // The address from the environment is used without writing a config.json.
    EXPECT_FALSE(std::filesystem::exists(env.dir().path() / "config.json"));
    EXPECT_EQ(env.log_lines(), std::vector<std::string>{"INFO Client starting"});

    login->close();  // the close button ends the program
    ASSERT_TRUE(wait_until([&] { return app.root() == nullptr; }));
    EXPECT_EQ(ended_, 1);
}

TEST_F(Startup, ChangeOfServerCancelledReturnsToTheLoginWithTheOldAddress) {
    TillEnvironment env(std::nullopt, R"({"server_url": "http://198.51.100.4:8000"})");
    App app([this] { ++ended_; });
    app.start();
    auto* login = only_window<LoginWindow>(app);
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(child<QPushButton>(login, "changeButton"), Qt::LeftButton);

    ConnectWindow* connect = nullptr;
    ASSERT_TRUE(wait_until([&] { return (connect = only_window<ConnectWindow>(app)) != nullptr; }));
    EXPECT_EQ(only_window<LoginWindow>(app), nullptr);
    // The connect window starts with the address that is already configured.
    EXPECT_EQ(child<QLineEdit>(connect, "addressLineEdit")->text(), "http://198.51.100.4:8000");
    QTest::mouseClick(child<QPushButton>(connect, "cancelButton"), Qt::LeftButton);

    ASSERT_TRUE(wait_until([&] { return (login = only_window<LoginWindow>(app)) != nullptr; }));
    EXPECT_EQ(child<QLabel>(login, "serverLabel")->text(), "http://198.51.100.4:8000");
    // Cancelling returns to the login without ending the program.
    EXPECT_EQ(ended_, 0);
}

TEST_F(Startup, ConnectedServerIsSavedAndTheNewLoginShowsIt) {
    TestHttpServer server;
    // The test server answers GET /health with status ok, which is the reply the connect attempt
    // is expected to get.
    server.reply("GET", "/health", HttpReply::json(R"({"status":"ok"})"));
    TillEnvironment env;
    App app([this] { ++ended_; });
    app.start();
    auto* connect = only_window<ConnectWindow>(app);
    ASSERT_NE(connect, nullptr);
    // The address is set only after searching() turns false, once the connect window has stopped
    // searching.
    ASSERT_TRUE(wait_until([&] { return !connect->searching(); }));
    child<QLineEdit>(connect, "addressLineEdit")->setText(QString::fromStdString(server.url()));
    QTest::mouseClick(child<QPushButton>(connect, "connectButton"), Qt::LeftButton);

    LoginWindow* login = nullptr;
    ASSERT_TRUE(wait_until([&] { return (login = only_window<LoginWindow>(app)) != nullptr; }));
    EXPECT_EQ(only_window<ConnectWindow>(app), nullptr);
    EXPECT_EQ(child<QLabel>(login, "serverLabel")->text(), QString::fromStdString(server.url()));
    // is_configured() returning true shows that the chosen address was saved.
    EXPECT_TRUE(is_configured());
}

TEST_F(Startup, SignInAgainstTheRealServerHandsOverToTheSignInSequence) {
    ServerProcess server;
    TillEnvironment env(server.url());
    App app([this] { ++ended_; });
    app.start();
    auto* login = only_window<LoginWindow>(app);
    ASSERT_NE(login, nullptr);
    QTest::keyClicks(child<QLineEdit>(login, "usernameLineEdit"), "admin");
    QTest::keyClicks(child<QLineEdit>(login, "passwordLineEdit"), "admin-pass-1");
    QTest::mouseClick(child<QPushButton>(login, "loginButton"), Qt::LeftButton);

    // What follows the login (password change, setup, dashboard) is the sign-in sequence's.
    ASSERT_TRUE(wait_until([&] { return only_window<LoginWindow>(app) == nullptr; }));
    EXPECT_TRUE(session().is_authenticated());
    EXPECT_EQ(session().username(), "admin");
    const auto lines = env.log_lines();
    // The first two log lines must be the start line and the login line, in that order.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "INFO Client starting");
    EXPECT_EQ(lines[1], "INFO Logged in as admin (role=admin)");
    EXPECT_EQ(ended_, 0);
}

}  // namespace
}  // namespace kavoru
