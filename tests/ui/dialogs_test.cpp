/*
 * Checks the application's dialog helpers in two modes. While a DialogScript is alive, each helper
 * call is recorded as a DialogRequest (kind, title, text, initial value, owner) and answered from
 * the script's queue. Without a script, real QMessageBox windows appear. The table-driven tests
 * build a fresh DialogScript per row, so recorded requests and queued answers never carry over
 * between rows. The failure tests run inside gtest's non-fatal-failure catcher to prove that a
 * script reports unexpected dialogs, answers of the wrong kind and unused answers, and the last
 * test drives real boxes by polling for the active modal widget.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "gui_dialog_script.h"
#include "ui/dialogs.h"
#include "utils/errors.h"

namespace kavoru {
namespace {

using testing::DialogScript;

// One case for show_api_error: the exception to pass, the caller's title if any, and the title and
// text the recorded Error dialog must carry.
struct ApiErrorRow {
    const char* name;
    // Held through a pointer to const std::exception so rows of different exception types fit in
    // one array, while show_api_error still sees each dynamic type when it picks the title.
    std::shared_ptr<const std::exception> error;
    std::optional<QString> title;  // nullopt: the default title
    QString shown_title;
    QString shown_text;
};

// The rows fix the title rules. ConnectionFailedError and UnauthorizedError replace the caller's
// title with "Connection Error" and "Session Expired". An ApiError keeps the caller's title
// whatever its status, 400, 409 or none. Any other exception keeps the title but gets "Unexpected
// error: " before its what() text. With no title the dialog is titled "Error". The last row
// expects the message bytes decoded as UTF-8, so the accents survive.
TEST(ShowApiError, TitleAndTextByKindOfFailure) {
    const ApiErrorRow rows[] = {
        {"connection_failed_replaces_title",
         std::make_shared<ConnectionFailedError>("Cannot connect to server at http://127.0.0.1:8000"),
         "Login Failed", "Connection Error", "Cannot connect to server at http://127.0.0.1:8000"},
        {"unauthorized_replaces_title", std::make_shared<UnauthorizedError>(), "Checkout Failed",
         "Session Expired", "Session expired or invalid, please log in again"},
        {"api_error_keeps_callers_title", std::make_shared<ApiError>("Insufficient stock for Milk 1L", 400),
         "Checkout Failed", "Checkout Failed", "Insufficient stock for Milk 1L"},
        {"own_check_with_default_title", std::make_shared<ApiError>("No product with barcode 123"), std::nullopt,
         "Error", "No product with barcode 123"},
        {"other_failure_is_unexpected", std::make_shared<std::runtime_error>("disk full"), "Refund Failed",
         "Refund Failed", "Unexpected error: disk full"},
        {"non_ascii_message", std::make_shared<ApiError>("Produit \"Café\" épuisé", 409), "Checkout Failed",
         "Checkout Failed", QString::fromUtf8("Produit \"Café\" épuisé")},
    };
    // One owner serves every row, and each recorded request must point back at it, which proves
    // the helper passes its parent through.
    QWidget owner;
    for (const ApiErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new script per row means seen() holds only this row's dialog and the queue starts with
        // exactly one OK answer.
        DialogScript dialogs;
        dialogs.answer_ok();
        // Two call forms, because the nullopt row must exercise the overload without a title
        // argument.
        if (row.title) show_api_error(&owner, *row.error, *row.title);
        else show_api_error(&owner, *row.error);
        // ASSERT rather than EXPECT, so the element below is never read from an empty list.
        ASSERT_EQ(dialogs.seen().size(), 1u);
        const DialogRequest& seen = dialogs.seen()[0];
        EXPECT_EQ(seen.kind, DialogKind::Error);
        EXPECT_EQ(seen.title, row.shown_title);
        EXPECT_EQ(seen.text, row.shown_text);
        EXPECT_EQ(seen.owner, &owner);
    }
}

// One case for the scripted helpers: queue loads the answer, show calls a helper, and the
// remaining fields are the expected request and the value the caller receives, rendered as text.
struct ScriptRow {
    const char* name;
    std::function<void(DialogScript&)> queue;
    // Shows the dialog and returns what the caller got back, as text.
    std::function<QString(QWidget*)> show;
    DialogKind kind;
    // initial is the default answer text for a TextPrompt and the suggested file name for a
    // SaveFile. It stays empty for message boxes, and a SaveFile's text stays empty too.
    QString title, text, initial;
    QString result;
};

TEST(DialogScriptTest, RecordsEachDialogAndAnswersFromTheQueue) {
    const ScriptRow rows[] = {
        {"error", [](DialogScript& d) { d.answer_ok(); },
         [](QWidget* o) { show_error(o, "Error", "Quantity must be a whole number"); return QString("shown"); },
         DialogKind::Error, "Error", "Quantity must be a whole number", "", "shown"},
        {"warning", [](DialogScript& d) { d.expect(DialogKind::Warning); },
         [](QWidget* o) { show_warning(o, "Low Stock", "Only 2 left"); return QString("shown"); },
         DialogKind::Warning, "Low Stock", "Only 2 left", "", "shown"},
        {"information", [](DialogScript& d) { d.answer_ok(); },
         [](QWidget* o) { show_info(o, "Backup", "Backup created"); return QString("shown"); },
         DialogKind::Information, "Backup", "Backup created", "", "shown"},
        {"question_yes", [](DialogScript& d) { d.answer_yes(); },
         [](QWidget* o) { return QString(ask_yes_no(o, "Confirm Refund", "Refund 2 items?") ? "yes" : "no"); },
         DialogKind::Question, "Confirm Refund", "Refund 2 items?", "", "yes"},
        {"question_no", [](DialogScript& d) { d.answer_no(); },
         [](QWidget* o) { return QString(ask_yes_no(o, "Log Out", "Log out now?") ? "yes" : "no"); },
         DialogKind::Question, "Log Out", "Log out now?", "", "no"},
        {"text_answered", [](DialogScript& d) { d.answer_text("Table 4"); },
         [](QWidget* o) { return ask_text(o, "New Order", "Table:", "T").value_or("<cancelled>"); },
         DialogKind::TextPrompt, "New Order", "Table:", "T", "Table 4"},
        {"text_cancelled", [](DialogScript& d) { d.cancel_text(); },
         [](QWidget* o) { return ask_text(o, "New Order", "Table:").value_or("<cancelled>"); },
         DialogKind::TextPrompt, "New Order", "Table:", "", "<cancelled>"},
        {"save_chosen", [](DialogScript& d) { d.answer_save_path("/tmp/out.csv"); },
         [](QWidget* o) {
             // The suggested name becomes the request's initial value. value_or turns a cancelled
             // dialog (an empty optional) into "<cancelled>", so both outcomes compare as plain
             // text.
             return ask_save_file(o, "Export", "top_products.csv", "CSV files (*.csv)").value_or("<cancelled>");
         },
         DialogKind::SaveFile, "Export", "", "top_products.csv", "/tmp/out.csv"},
        {"save_cancelled", [](DialogScript& d) { d.cancel_save(); },
         [](QWidget* o) {
             // cancel_save makes ask_save_file return an empty optional, which shows up here as
             // "<cancelled>".
             return ask_save_file(o, "Export", "top_products.csv", "CSV files (*.csv)").value_or("<cancelled>");
         },
         DialogKind::SaveFile, "Export", "", "top_products.csv", "<cancelled>"},
    };
    QWidget owner;
    for (const ScriptRow& row : rows) {
        SCOPED_TRACE(row.name);
        DialogScript dialogs;
        row.queue(dialogs);
        // The dialog is shown before seen() is inspected, so the returned value is the answer this
        // call just consumed.
        EXPECT_EQ(row.show(&owner), row.result);
        ASSERT_EQ(dialogs.seen().size(), 1u);
        const DialogRequest& seen = dialogs.seen()[0];
        EXPECT_EQ(seen.kind, row.kind);
        EXPECT_EQ(seen.title, row.title);
        EXPECT_EQ(seen.text, row.text);
        EXPECT_EQ(seen.initial, row.initial);
        EXPECT_EQ(seen.owner, &owner);
        // A pending count of zero proves the single queued answer went to exactly this dialog.
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// The statements below run inside gtest's failure catcher, which allows no local captures.
bool g_answer = true;

// With nothing queued, the yes/no question must raise a non-fatal failure whose message names its
// kind and title. It must also return false, which shows the dialog was refused rather than
// answered with yes.
TEST(DialogScriptTest, UnexpectedDialogFailsAndIsRefused) {
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript dialogs;
            g_answer = ask_yes_no(nullptr, "Void Sale", "Void this sale?");
        },
        "Unexpected Question dialog \"Void Sale\"");
    EXPECT_FALSE(g_answer);
}

TEST(DialogScriptTest, DialogOfAnotherKindFailsAndIsRefused) {
    // Reset to true so that the false checked at the end can only have come from this call.
    g_answer = true;
    // A queued text answer does not fit a Question. The failure names both kinds, and the question
    // is refused.
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript dialogs;
            dialogs.answer_text("ignored");
            g_answer = ask_yes_no(nullptr, "Void Sale", "Void this sale?");
        },
        "Expected a TextPrompt dialog, got Question dialog");
    EXPECT_FALSE(g_answer);
}

TEST(DialogScriptTest, UnusedAnswersFailAtTheEnd) {
    // show_info takes the OK answer and leaves the yes answer queued. The script reports the
    // leftover when it is destroyed at the closing brace, which is still inside the catcher.
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript dialogs;
            dialogs.answer_ok().answer_yes();
            show_info(nullptr, "Saved", "Settings saved");
        },
        "1 queued answer(s) unused");
}

// Scripts nest. While inner is alive it takes every dialog and outer records nothing. Once inner
// is destroyed, outer handles dialogs again, as the single "Outer" entry shows.
TEST(DialogScriptTest, InnerScriptHandsBackToTheOuterOne) {
    DialogScript outer;
    {
        DialogScript inner;
        inner.answer_ok();
        show_info(nullptr, "Inner", "first");
        EXPECT_EQ(inner.seen().size(), 1u);
    }
    // This answer is queued only after inner is gone, so the inner dialog could not have consumed
    // it.
    outer.answer_yes();
    EXPECT_TRUE(ask_yes_no(nullptr, "Outer", "second"));
    ASSERT_EQ(outer.seen().size(), 1u);
    EXPECT_EQ(outer.seen()[0].title, "Outer");
}

// Without a script the real Qt dialogs appear, owned by the window that asked.
struct QtBoxRow {
    const char* name;
    // Returns the helper's result. Message-only helpers return true so that every row shares one
    // check, and the question row yields true because the poll clicks Yes.
    std::function<bool(QWidget*)> show;
    QMessageBox::Icon icon;
    bool expected;
};

// With no DialogScript alive the helpers run real modal boxes, which block inside their own event
// loop. A repeating timer therefore finds the box, copies what it shows and clicks it closed.
TEST(DefaultDialogs, AreQtMessageBoxesOwnedByTheCaller) {
    const QtBoxRow rows[] = {
        {"error", [](QWidget* o) { show_error(o, "Checkout Failed", "Out of stock"); return true; },
         QMessageBox::Critical, true},
        {"warning", [](QWidget* o) { show_warning(o, "Checkout Failed", "Out of stock"); return true; },
         QMessageBox::Warning, true},
        {"information", [](QWidget* o) { show_info(o, "Checkout Failed", "Out of stock"); return true; },
         QMessageBox::Information, true},
        {"question", [](QWidget* o) { return ask_yes_no(o, "Checkout Failed", "Out of stock"); },
         QMessageBox::Question, true},
    };
    QWidget owner;
    // Shown so that the boxes have a real window as their parent.
    owner.show();
    for (const QtBoxRow& row : rows) {
        SCOPED_TRACE(row.name);
        QString title, text;
        QWidget* parent = nullptr;
        std::optional<QMessageBox::Icon> icon;
        int polls = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // activeModalWidget is the box while its loop runs, and null before the box opens.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                // 500 polls at 10 ms each give up after about five seconds.
                if (++polls > 500) poll.stop();  // never block the run for ever
                return;
            }
            // Stopped before clicking, so no further timeout fires while this box closes or after
            // the row ends.
            poll.stop();
            title = box->windowTitle();
            text = box->text();
            parent = box->parentWidget();
            icon = box->icon();
            // Yes is preferred so that the question returns true. The other boxes offer only OK.
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            if (yes) yes->click();
            else box->button(QMessageBox::Ok)->click();
        });
        poll.start(10);
        // show blocks in the modal loop while the timer fires, and it returns only after the
        // click. The captured values are therefore filled in for the checks below.
        EXPECT_EQ(row.show(&owner), row.expected);
        EXPECT_EQ(title, "Checkout Failed");
        EXPECT_EQ(text, "Out of stock");
        EXPECT_EQ(parent, &owner);
        // icon stays nullopt if no box ever appeared, and the comparison then fails.
        EXPECT_EQ(icon, row.icon);
    }
}

}  // namespace
}  // namespace kavoru
