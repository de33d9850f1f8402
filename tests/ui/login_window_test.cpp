// The login window against the real store server (and a test HTTP server where a test must see
// exactly what was sent, or that nothing was).
#include "ui/login_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "api/json.h"
#include "config.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "server_process.h"
#include "session.h"
#include "test_http_server.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::LoginWindow;

// Fixture around one LoginWindow built under root_. Two counters record how often the success and
// change callbacks run.
class LoginWindowTest : public ::testing::Test {
protected:
    LoginWindowTest() : root_(new QWidget) {}
    ~LoginWindowTest() override {
        // Pending events, such as the window's deferred deletion, get to run before root_ is
        // destroyed.
        process_events_for(50);
        delete root_.data();
    }

    // Passing false leaves the change action empty, and the window is then built without its
    // footer.
    void open(bool with_change = true) {
        std::function<void()> change;
        if (with_change) change = [this] { ++changed_; };
        window_ = new LoginWindow(root_, [this] { ++succeeded_; }, change);
    }
    template <typename T>
    T* child(const char* name) {
        // A missing child is reported with its name and returned as null.
        T* w = window_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void type_in(const QString& username, const QString& password) {
        QTest::keyClicks(child<QLineEdit>("usernameLineEdit"), username);
        QTest::keyClicks(child<QLineEdit>("passwordLineEdit"), password);
    }
    void click_login() { QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton); }
    // rfind(prefix, 0) == 0 is a starts-with test.
    int count_lines_starting(const std::string& prefix) {
        const auto lines = env_.log_lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    TillEnvironment env_;
    DialogScript dialogs_;
    QPointer<QWidget> root_;
    // Becomes null once the window deletes itself after a success or a change of server.
    QPointer<LoginWindow> window_;
    int succeeded_ = 0;
    int changed_ = 0;
};

// ------------------------------------------------------------------ checked before sending

struct EmptyCase {
    const char* name;
    QString username;
    QString password;
};

class EmptyFields : public LoginWindowTest, public ::testing::WithParamInterface<EmptyCase> {};

// The test server records every request, so an empty list proves the check happens before anything
// is sent. A username of spaces counts as empty.
TEST_P(EmptyFields, AreRefusedBeforeAnyRequest) {
    TestHttpServer server;
    // Set before open, because the window takes the address when it is built, as its server label
    // shows.
    config().server_url = server.url();
    open();
    type_in(GetParam().username, GetParam().password);
    dialogs_.answer_ok();
    click_login();
    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs_.seen()[0].title, "Login");
    EXPECT_EQ(dialogs_.seen()[0].text, "Username and password are required");
    EXPECT_EQ(dialogs_.seen()[0].owner, window_.data());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(session().is_authenticated());
}

INSTANTIATE_TEST_SUITE_P(LoginWindow, EmptyFields,
                         ::testing::Values(EmptyCase{"BothEmpty", "", ""}, EmptyCase{"NoPassword", "admin", ""},
                                           EmptyCase{"NoUsername", "", "secret"},
                                           EmptyCase{"BlankUsername", "   ", "secret"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the username is trimmed: "  clerk " is sent as "clerk", while a password of three spaces is
// not treated as empty and is sent unchanged.
TEST_F(LoginWindowTest, UsernameIsTrimmedAndABlankPasswordIsSentAsTyped) {
    TestHttpServer server;
    server.reply("POST", "/auth/login", HttpReply::json(R"({"detail":"Incorrect username or password"})", 401));
    config().server_url = server.url();
    open();
    type_in("  clerk ", "   ");
    dialogs_.answer_ok();
    click_login();
    ASSERT_EQ(server.requests().size(), 1u);
    const Json body = Json::parse(server.requests()[0].body);
    EXPECT_EQ(body["username"], "clerk");
    EXPECT_EQ(body["password"], "   ");
    EXPECT_EQ(dialogs_.seen().at(0).title, "Login Failed");
    EXPECT_EQ(count_lines_starting("INFO Login attempt failed for clerk: "), 1);
}

// ------------------------------------------------------------------ against the real server

class RealServerLogin : public LoginWindowTest {
protected:
    // One server process serves the whole suite. It is started in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static void SetUpTestSuite() { server_ = new ServerProcess(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { config().server_url = server_->url(); }
    static ServerProcess* server_;
};
ServerProcess* RealServerLogin::server_ = nullptr;

// A wrong password shows the server's own detail, not the "Unexpected error" form. It writes
// exactly one log line, whose text equals the dialog's, and it leaves the fields, the window and
// the empty session as they were.
TEST_F(RealServerLogin, WrongPasswordShowsTheServersDetailAndLogsOneLine) {
    open();
    type_in("admin", "not-the-password");
    dialogs_.answer_ok();
    click_login();

    ASSERT_EQ(dialogs_.seen().size(), 1u);
    const auto& d = dialogs_.seen()[0];
    EXPECT_EQ(d.kind, DialogKind::Error);
    EXPECT_EQ(d.title, "Login Failed");
    EXPECT_FALSE(d.text.isEmpty());
    EXPECT_FALSE(d.text.startsWith("Unexpected error"));
    EXPECT_EQ(d.owner, window_.data());
    const auto lines = env_.log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO Login attempt failed for admin: " + d.text.toStdString()), 1);
    // The prefix count rules out a second, differently worded failure line.
    EXPECT_EQ(count_lines_starting("INFO Login attempt failed"), 1);

    EXPECT_FALSE(session().is_authenticated());
    EXPECT_FALSE(session().user.has_value());
    EXPECT_EQ(succeeded_, 0);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(child<QLineEdit>("usernameLineEdit")->text(), "admin");
    EXPECT_EQ(child<QLineEdit>("passwordLineEdit")->text(), "not-the-password");
}

// Return in the username field moves focus to the password field, and Return there submits. The
// leading space in " admin" is trimmed before sending.
TEST_F(RealServerLogin, SuccessSetsTheSessionAndCallsBackOnce) {
    open();
    QTest::keyClicks(child<QLineEdit>("usernameLineEdit"), " admin");
    QTest::keyClick(child<QLineEdit>("usernameLineEdit"), Qt::Key_Return);
    EXPECT_EQ(window_->focusWidget(), child<QLineEdit>("passwordLineEdit"));
    QTest::keyClicks(child<QLineEdit>("passwordLineEdit"), "admin-pass-1");
    QTest::keyClick(child<QLineEdit>("passwordLineEdit"), Qt::Key_Return);

    EXPECT_TRUE(session().is_authenticated());
    EXPECT_EQ(session().username(), "admin");
    EXPECT_EQ(session().role(), "admin");
    EXPECT_TRUE(dialogs_.seen().empty());
    // The window deletes itself only after the callback, so the test waits. The extra event
    // processing then shows that the callback does not run a second time.
    ASSERT_TRUE(wait_until([&] { return succeeded_ == 1 && window_.isNull(); }));
    process_events_for(100);
    EXPECT_EQ(succeeded_, 1);
    EXPECT_EQ(changed_, 0);
    EXPECT_EQ(count_lines_starting("INFO Logged in as admin (role=admin)"), 1);
}

// ------------------------------------------------------------------ unreachable server

class Unreachable : public LoginWindowTest {
protected:
    // closed_port gives a port with nothing listening, so every login attempt fails to connect.
    void SetUp() override { config().server_url = "http://127.0.0.1:" + std::to_string(closed_port()); }
    // The message of the connection failure, as logged.
    std::string logged_message() {
        for (const auto& l : env_.log_lines())
            if (l.rfind("INFO Login could not reach server: ", 0) == 0) return l.substr(35);
        return {};
    }
};

// With a change action available, an unreachable server raises a Question whose text is the logged
// message followed by an offer to switch servers. Answering no leaves the window, its fields and
// the change counter untouched.
TEST_F(Unreachable, NoLeavesTheWindowAsItWas) {
    open();
    type_in("admin", "pw");
    dialogs_.answer_no();
    click_login();
    ASSERT_EQ(dialogs_.seen().size(), 1u);  // no second dialog
    const auto& q = dialogs_.seen()[0];
    EXPECT_EQ(q.kind, DialogKind::Question);
    EXPECT_EQ(q.title, "Cannot Reach Server");
    EXPECT_EQ(q.owner, window_.data());
    const std::string message = logged_message();
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(q.text.toStdString(), message + "\n\nWould you like to choose a different server?");
    process_events_for(100);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(changed_, 0);
    EXPECT_EQ(child<QLineEdit>("passwordLineEdit")->text(), "pw");
}

// Answering yes closes and deletes the window and calls the change action once.
TEST_F(Unreachable, YesClosesAndAsksForAnotherServer) {
    open();
    type_in("admin", "pw");
    dialogs_.answer_yes();
    click_login();
    ASSERT_TRUE(wait_until([&] { return changed_ == 1 && window_.isNull(); }));
    EXPECT_EQ(succeeded_, 0);
    EXPECT_FALSE(session().is_authenticated());
}

// With no change action there is no footer, and the failure is a plain "Connection Error" carrying
// the logged message.
TEST_F(Unreachable, WithoutAChangeActionItIsAConnectionError) {
    open(false);
    EXPECT_EQ(window_->findChild<QWidget*>("footerFrame"), nullptr);
    type_in("admin", "pw");
    dialogs_.answer_ok();
    click_login();
    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs_.seen()[0].title, "Connection Error");
    EXPECT_EQ(dialogs_.seen()[0].text.toStdString(), logged_message());
}

// ------------------------------------------------------------------ the window itself

TEST_F(LoginWindowTest, LayoutPlacementAndFocus) {
    config().server_url = "http://10.1.2.3:8000";
    open();
    EXPECT_EQ(window_->windowTitle(), "Kavoru Login");
    // Fixed at 400×430, since the minimum and maximum sizes match.
    EXPECT_EQ(window_->size(), QSize(400, 430));
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
    EXPECT_EQ(child<QLabel>("titleLabel")->text(), "Kavoru");
    EXPECT_EQ(child<QLabel>("titleLabel")->font().pointSize(), 18);
    EXPECT_TRUE(child<QLabel>("titleLabel")->font().bold());
    EXPECT_EQ(child<QLabel>("subtitleLabel")->text(), "Sign in to this till");
    EXPECT_EQ(child<QLabel>("serverLabel")->text(), "http://10.1.2.3:8000");
    auto* change = child<QPushButton>("changeButton");
    auto* footer = window_->findChild<QWidget*>("footerFrame");
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(change->property("kvVariant").toString(), "link");
    EXPECT_EQ(change->property("kvRole").toString(), "secondary");
    // The address at the left, "Change" against the right padding.
    EXPECT_EQ(child<QLabel>("serverLabel")->geometry().left(), 24);
    // The right edge is inclusive, hence the −1 against the 24 px padding.
    EXPECT_EQ(change->geometry().right(), footer->width() - 24 - 1);
    EXPECT_EQ(child<QLineEdit>("passwordLineEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window_->focusWidget(), child<QLineEdit>("usernameLineEdit"));

    const QRect screen = window_->screen()->geometry();
    // The window is centred horizontally and placed one third down the screen. On a 1920×1080
    // screen at the origin that is (760, 216), since 650 / 3 = 216.67 rounds down.
    EXPECT_EQ(window_->pos(), QPoint(screen.x() + (screen.width() - 400) / 2, screen.y() + (screen.height() - 430) / 3));
}

// "Change" closes the window and calls the change action, while the root survives.
TEST_F(LoginWindowTest, ChangeClosesAndCallsTheChangeAction) {
    open();
    QTest::mouseClick(child<QPushButton>("changeButton"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return changed_ == 1 && window_.isNull(); }));
    EXPECT_FALSE(root_.isNull());
}

// Closing the window by other means destroys the root, and neither callback runs.
TEST_F(LoginWindowTest, CloseButtonDestroysTheRoot) {
    open();
    window_->close();
    ASSERT_TRUE(wait_until([&] { return root_.isNull(); }));
    EXPECT_EQ(succeeded_, 0);
    EXPECT_EQ(changed_, 0);
}

}  // namespace
}  // namespace kavoru
