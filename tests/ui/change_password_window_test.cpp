// The change password window: its checks before anything is sent, then forced and normal mode
// against the real store server (and a test HTTP server for an expired session).
#include "ui/change_password_window.h"

#include <algorithm>
#include <string>

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "api/json.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "server_process.h"
#include "session.h"
#include "store_accounts.h"
#include "test_http_server.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::ChangePasswordWindow;

// Each test owns a fresh root widget as the window's parent; done_ and expired_ count calls of the
// two callbacks passed to the window, so a test can tell how the window was left and how often.
class ChangePasswordTest : public ::testing::Test {
protected:
    ChangePasswordTest() : root_(new QWidget) {}
    // Pending events get 50 ms first, so anything the window queued is handled before the root
    // widget is deleted.
    ~ChangePasswordTest() override {
        process_events_for(50);
        delete root_.data();
    }

    // The first callback counts a finished change, the second an expired session; forced selects
    // the mode with no cancel button and an ignored close.
    void open(bool forced) {
        window_ = new ChangePasswordWindow(
            root_, [this] { ++done_; }, forced, [this] { ++expired_; });
    }
    template <typename T>
    T* child(const char* name) {
        // window_ is a QPointer, so after the window is deleted this yields nullptr and a failed
        // expectation naming the child instead of a crash.
        T* w = window_ ? window_->findChild<T*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Qt Test types ASCII only; other characters are inserted as an input method would.
    void type(QLineEdit* entry, const QString& text) {
        // One character at or above 128, such as half of an emoji's surrogate pair, sends the
        // whole string through insert().
        bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
        if (ascii)
            QTest::keyClicks(entry, text);
        else
            entry->insert(text);
    }
    void type_in(const QString& current, const QString& replacement, const QString& confirmation) {
        type(child<QLineEdit>("currentPasswordLineEdit"), current);
        type(child<QLineEdit>("newPasswordLineEdit"), replacement);
        type(child<QLineEdit>("confirmPasswordLineEdit"), confirmation);
    }
    void click_change() { QTest::mouseClick(child<QPushButton>("changePasswordButton"), Qt::LeftButton); }
    // Becomes true once the window is deleted and the QPointer reads null; gives up after 3000 ms.
    bool window_gone() { return wait_until([this] { return window_.isNull(); }, 3000); }
    // Toasts are searched under root_ because they outlive the window: the normal-mode test reads
    // them after the window is gone.
    QList<QLabel*> toast_labels() { return root_->findChildren<QLabel*>("toastLabel"); }

    // Records each dialog shown (kind, title, text, owner); tests call answer_ok() before an
    // action that should raise one.
    DialogScript dialogs_;
    QPointer<QWidget> root_;
    QPointer<ChangePasswordWindow> window_;
    int done_ = 0;
    int expired_ = 0;
};

// ------------------------------------------------------------------ checks before sending

struct CheckCase {
    // Becomes the test's name suffix through the generator passed to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    QString current;
    QString replacement;
    QString confirmation;
    // The exact error text expected from the first check that fails.
    QString message;
};

class PasswordChecks : public ChangePasswordTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PasswordChecks, FirstFailingCheckIsShownAndNothingIsSent) {
    const CheckCase& c = GetParam();
    // No replies are registered, so an empty request list proves the window sent nothing.
    TestHttpServer server;
    TillEnvironment env(server.url());
    // A login set directly on the session, so the window has a user without a real server.
    session().set_login("token-1", Json{{"id", 1}, {"username", "ann"}, {"role", "cashier"}});
    open(true);
    type_in(c.current, c.replacement, c.confirmation);
    dialogs_.answer_ok();
    click_change();

    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs_.seen()[0].title, "Error");
    EXPECT_EQ(dialogs_.seen()[0].text, c.message);
    // The error dialog must be owned by the change password window, not by the root.
    EXPECT_EQ(dialogs_.seen()[0].owner, window_.data());
    EXPECT_TRUE(server.requests().empty());
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(child<QLineEdit>("newPasswordLineEdit")->text(), c.replacement);  // kept as typed
    EXPECT_EQ(done_, 0);
}

// The cases fix the order of the checks: a missing current or new password fails first, then a
// mismatch, then the six-character minimum, then equality with the current one. For example
// ConfirmationEmpty reports a mismatch, not a missing field, and abcde against abcdf reports the
// mismatch although both are short.
INSTANTIATE_TEST_SUITE_P(
    ChangePassword, PasswordChecks,
    ::testing::Values(
        CheckCase{"AllEmpty", "", "", "", "All fields are required"},
        CheckCase{"CurrentEmpty", "", "secret99", "secret99", "All fields are required"},
        CheckCase{"NewEmptyConfirmationFilled", "old-pass", "", "secret99", "All fields are required"},
        CheckCase{"ConfirmationEmpty", "old-pass", "secret99", "", "New passwords do not match"},
        CheckCase{"FiveCharactersConfirmed", "old-pass", "abcde", "abcde", "New password must be at least 6 characters"},
        CheckCase{"MismatchComesBeforeLength", "old-pass", "abcde", "abcdf", "New passwords do not match"},
        // Counted in characters: five emoji are ten UTF-16 units and twenty bytes.
        CheckCase{"FiveEmojiAreFiveCharacters", "old-pass", "😀😀😀😀😀", "😀😀😀😀😀",
                  "New password must be at least 6 characters"},
        // Not trimmed: the blank makes them differ.
        CheckCase{"TrailingBlankIsPartOfThePassword", "secret99", "secret99 ", "secret99",
                  "New passwords do not match"},
        CheckCase{"SameAsCurrent", "secret99", "secret99", "secret99",
                  "The new password must be different from the current one"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ the two modes

TEST_F(ChangePasswordTest, ForcedModeHoldsTheInputUntilTheServerAcceptsTheChange) {
    // A real store server whose admin still has its default password, so signing in leaves
    // must_reset_password set.
    ServerProcess server;
    TillEnvironment env(server.url());
    sign_in("admin", "admin-pass-1");
    ASSERT_TRUE(session().must_reset_password());
    // Kept to show later that changing the password does not replace the token.
    const auto token = session().token;
    open(true);

    EXPECT_TRUE(window_->isWindow());
    EXPECT_EQ(window_->windowTitle(), "Change Password");
    EXPECT_EQ(window_->size(), QSize(430, 430));
    EXPECT_EQ(window_->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window_->findChild<QPushButton*>("cancelButton"), nullptr);
    EXPECT_EQ(child<QWidget>("headerFrame")->property("kvRole").toString(), "warning");
    EXPECT_EQ(child<QLabel>("subtitleLabel")->text(),
              "This account still uses its default password. Choose a new one to continue.");
    // The cursor starts in the current password entry.
    EXPECT_EQ(window_->focusWidget(), child<QLineEdit>("currentPasswordLineEdit"));

    // The close button does nothing.
    window_->close();
    // The close event is refused; the window must still exist and be shown afterwards.
    process_events_for(50);
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(window_->isVisible());

    // A wrong current password: the server's detail, and everything stays.
    dialogs_.answer_ok();
    type_in("not-the-password", "brand-new-1", "brand-new-1");
    click_change();
    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].title, "Change Password Failed");
    // The text is the server's detail for the rejected request.
    EXPECT_EQ(dialogs_.seen()[0].text, "The current password is incorrect.");
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(session().must_reset_password());

    // Return in the confirmation entry submits.
    child<QLineEdit>("currentPasswordLineEdit")->clear();
    QTest::keyClicks(child<QLineEdit>("currentPasswordLineEdit"), "admin-pass-1");
    QTest::keyClick(child<QLineEdit>("confirmPasswordLineEdit"), Qt::Key_Return);

    // A success closes the window without any further dialog, checked below by the count staying
    // at one.
    ASSERT_TRUE(window_gone());
    ASSERT_TRUE(wait_until([this] { return done_ == 1; }, 2000));
    EXPECT_EQ(expired_, 0);
    EXPECT_FALSE(session().must_reset_password());  // the user record is the server's reply
    EXPECT_EQ(session().username(), "admin");
    EXPECT_EQ(session().token, token);
    EXPECT_TRUE(toast_labels().isEmpty());
    EXPECT_EQ(dialogs_.seen().size(), 1u);

    // The server took the new password.
    sign_in("admin", "brand-new-1");
    EXPECT_FALSE(session().must_reset_password());
}

TEST_F(ChangePasswordTest, NormalModeReplacesTheUserAndConfirmsWithAToast) {
    ServerProcess server;
    TillEnvironment env(server.url());
    prepare_admin();
    sign_in_admin();
    // A stale record: the reply must replace it whole.
    Json stale = *session().user;
    stale["must_reset_password"] = true;
    stale["username"] = "stale-name";
    // Had the reply been merged into this record, the username would stay stale-name and the flag
    // true; the checks after closing catch that.
    session().replace_user(stale);
    open(false);

    // Normal mode is not application modal and offers a Cancel button.
    EXPECT_NE(window_->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(child<QWidget>("headerFrame")->property("kvRole").toString(), "primary");
    EXPECT_EQ(child<QLabel>("subtitleLabel")->text(), "Choose a new password for your account.");
    EXPECT_EQ(child<QPushButton>("cancelButton")->text(), "Cancel");

    type_in(kAdminNewPassword, "another-pass-3", "another-pass-3");
    click_change();

    ASSERT_TRUE(window_gone());
    ASSERT_TRUE(wait_until([this] { return done_ == 1; }, 2000));
    EXPECT_EQ(session().username(), "admin");
    EXPECT_FALSE(session().must_reset_password());
    const auto toasts = toast_labels();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0]->text(), "Password changed");
    EXPECT_EQ(toasts[0]->property("kvRole").toString(), "success");
    // Success in normal mode is reported only by the toast, never by a dialog.
    EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_F(ChangePasswordTest, NormalModeCancelAndCloseButtonLeaveWithoutAnAction) {
    TestHttpServer server;
    TillEnvironment env(server.url());
    session().set_login("token-1", Json{{"id", 1}, {"username", "ann"}, {"role", "cashier"}});
    // The window is opened afresh on each pass; done_ accumulates over both, so the final check
    // covers both ways out.
    for (const char* how : {"cancel", "close"}) {
        SCOPED_TRACE(how);
        open(false);
        type_in("old-pass", "secret99", "secret99");
        if (std::string(how) == "cancel")
            QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
        else
            window_->close();
        ASSERT_TRUE(window_gone());
    }
    // Lets any late event run before checking that nothing was sent and no toast appeared.
    process_events_for(50);
    EXPECT_EQ(done_, 0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(toast_labels().isEmpty());
}

// ------------------------------------------------------------------ an expired session

TEST_F(ChangePasswordTest, ExpiredSessionInForcedModeReturnsToTheWayOut) {
    TestHttpServer server;
    // Every change request gets a 401 with a token-expired detail.
    server.reply("POST", "/auth/change-password", HttpReply::json(R"({"detail":"Token expired"})", 401));
    TillEnvironment env(server.url());
    // The user still has to reset, as in forced mode.
    session().set_login("token-1", Json{{"id", 1}, {"username", "ann"}, {"role", "cashier"},
                                        {"must_reset_password", true}});
    open(true);
    type_in("old-pass", "secret99", "secret99");
    dialogs_.answer_ok();
    click_change();

    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].title, "Session Expired");
    EXPECT_EQ(dialogs_.seen()[0].text, "Session expired or invalid, please log in again");
    ASSERT_TRUE(window_gone());
    // Forced mode leaves through the expired callback, not the done one.
    ASSERT_TRUE(wait_until([this] { return expired_ == 1; }, 2000));
    EXPECT_EQ(done_, 0);
    // The session is logged out after the expired reply.
    EXPECT_FALSE(session().is_authenticated());
}

// A 401 in normal mode and an unreachable server in forced mode both keep the window open with its
// entries, and call neither callback.
TEST_F(ChangePasswordTest, FailuresThatLeaveTheWindowOpen) {
    struct Case {
        const char* name;
        bool forced;
        bool unreachable;
        const char* title;
    };
    for (const Case& c : {Case{"ExpiredInNormalMode", false, false, "Session Expired"},
                          Case{"UnreachableInForcedMode", true, true, "Connection Error"}}) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        // Both cases register the 401; the unreachable case never reaches it because the till
        // points at closed_port() instead.
        server.reply("POST", "/auth/change-password", HttpReply::json(R"({"detail":"Token expired"})", 401));
        TillEnvironment env(c.unreachable ? "http://127.0.0.1:" + std::to_string(closed_port()) : server.url());
        session().set_login("token-1", Json{{"id", 1}, {"username", "ann"}, {"role", "cashier"}});
        open(c.forced);
        type_in("old-pass", "secret99", "secret99");
        dialogs_.answer_ok();
        click_change();
        // Only the last dialog's title is checked.
        ASSERT_FALSE(dialogs_.seen().empty());
        EXPECT_EQ(dialogs_.seen().back().title, c.title);
        process_events_for(50);
        ASSERT_FALSE(window_.isNull());
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(child<QLineEdit>("confirmPasswordLineEdit")->text(), "secret99");
        EXPECT_EQ(done_ + expired_, 0);
        // Deleted by hand so the next pass opens a new window; window_ then reads null.
        delete window_.data();
    }
}

}  // namespace
}  // namespace kavoru
