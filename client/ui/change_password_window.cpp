/*
 * Checks a new password locally, sends it with the current one through auth_api, and on success
 * stores the returned user record in the session. The mode is fixed at construction. Forced mode
 * blocks every other window and refuses close; normal mode offers Cancel and shows a toast after a
 * successful change. Every exit goes through finish_and_then, which sets done_ once, hides the
 * window, schedules its deletion and runs the chosen next step from the event loop. Once done_ is
 * set, submit and further exits do nothing.
 */
#include "ui/change_password_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "api/auth_api.h"
#include "session.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/theme.h"
#include "ui/window_frame.h"
#include "utils/errors.h"

namespace kavoru::ui {

namespace {

struct WaitCursor {
    // The cursor is restored when the scope ends, even if the request throws. Because the try
    // block ends before its handler runs, any error dialog already shows the normal cursor.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

QLineEdit* password_entry(QWidget* parent, const char* name) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(name);
    entry->setFont(theme::ui_font(12));
    entry->setEchoMode(QLineEdit::Password);
    entry->setStyleSheet("lineedit-password-character: 8226;");  // "•"
    return entry;
}

}  // namespace

std::optional<QString> check_new_password(const QString& current, const QString& new_password,
                                          const QString& confirmation) {
    // The checks run in this order, and the first failure is the answer. An empty confirmation
    // with a filled new password reads as a mismatch, not as a missing field.
    if (current.isEmpty() || new_password.isEmpty()) return QString("All fields are required");
    if (new_password != confirmation) return QString("New passwords do not match");
    // Characters, not UTF-16 units: a password of emoji counts each one once.
    if (new_password.toUcs4().size() < MIN_PASSWORD_LENGTH)
        return QString("New password must be at least %1 characters").arg(MIN_PASSWORD_LENGTH);
    if (new_password == current) return QString("The new password must be different from the current one");
    return std::nullopt;
}

ChangePasswordWindow::ChangePasswordWindow(QWidget* root, std::function<void()> on_done, bool forced,
                                           std::function<void()> on_session_expired)
    : QWidget(root, Qt::Window),
      root_(root),
      on_done_(std::move(on_done)),
      on_session_expired_(std::move(on_session_expired)),
      forced_(forced) {
    setObjectName("changePasswordWindow");
    build();
    // Forced: no other window of the program takes input until the password is changed.
    if (forced_) setWindowModality(Qt::ApplicationModal);
    show();
    activateWindow();
    current_->setFocus();
}

void ChangePasswordWindow::build() {
    using theme::Role;
    using theme::Variant;
    setWindowTitle("Change Password");
    setFixedSize(430, 430);

    FrameOptions options;
    options.title = "Change Password";
    options.subtitle = forced_ ? "This account still uses its default password. Choose a new one to continue."
                               : "Choose a new password for your account.";
    options.header_role = forced_ ? Role::Warning : Role::Primary;
    WindowFrame frame = build_window_frame(this, options);
    frame.subtitle->setWordWrap(true);
    // Wrapped at 380 px; the band grows to the wrapped height (an aligned label would not).
    frame.subtitle->setFixedWidth(380);
    frame.subtitle->setMinimumHeight(frame.subtitle->heightForWidth(380));

    auto* body = new QVBoxLayout(frame.body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto add_field = [&](const QString& text, const char* name, bool first) {
        if (!first) body->addSpacing(12);
        auto* label = new QLabel(text, frame.body);
        label->setFont(theme::ui_font(10));
        body->addWidget(label);
        body->addSpacing(4);
        QLineEdit* entry = password_entry(frame.body, name);
        body->addWidget(entry);
        return entry;
    };
    current_ = add_field("Current password", "currentPasswordLineEdit", true);
    new_ = add_field("New password", "newPasswordLineEdit", false);
    confirm_ = add_field("Confirm new password", "confirmPasswordLineEdit", false);

    body->addSpacing(6);
    auto* hint = new QLabel(QString("At least %1 characters.").arg(MIN_PASSWORD_LENGTH), frame.body);
    hint->setObjectName("hintLabel");
    hint->setFont(HINT_FONT);
    theme::set_style(hint, Role::Secondary);
    body->addWidget(hint);
    body->addStretch(1);

    change_button_ = new QPushButton("Change Password", frame.footer);
    change_button_->setObjectName("changePasswordButton");
    change_button_->setAutoDefault(false);
    theme::set_style(change_button_, Role::Primary);
    change_button_->setStyleSheet("padding-top: 7px; padding-bottom: 7px;");  // 2 px above the theme's
    add_footer_button(frame, change_button_);
    QObject::connect(change_button_, &QPushButton::clicked, this, &ChangePasswordWindow::submit);
    QObject::connect(confirm_, &QLineEdit::returnPressed, this, &ChangePasswordWindow::submit);

    if (!forced_) {
        auto* cancel = new QPushButton("Cancel", frame.footer);
        cancel->setObjectName("cancelButton");
        cancel->setAutoDefault(false);
        theme::set_style(cancel, Role::Secondary, Variant::Outline);
        add_footer_button(frame, cancel);
        // Cancel leaves with no next step; the session and its user record stay as they were.
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { finish_and_then({}); });
    }
}

void ChangePasswordWindow::submit() {
    // A press that arrives after the window has finished, such as a queued Return, is ignored.
    if (done_) return;
    // Passwords are taken exactly as typed.
    const QString current = current_->text();
    const QString replacement = new_->text();
    if (auto problem = check_new_password(current, replacement, confirm_->text())) {
        show_error(this, "Error", *problem);
        return;
    }

    Json user;
    try {
        WaitCursor wait;
        user = auth_api::change_password(current.toStdString(), replacement.toStdString());
    } catch (const UnauthorizedError& e) {
        // The session is gone (the request cleared it): no attempt can succeed from here.
        show_api_error(this, e, "Change Password Failed");
        // This handler is listed before the std::exception one, so it matches first. Only forced
        // mode with on_session_expired_ closes the window here; otherwise the window stays open
        // after the message.
        if (forced_ && on_session_expired_) finish_and_then(on_session_expired_);
        return;
    } catch (const std::exception& e) {
        // Any other failure leaves the window and the typed fields as they are, so the user can
        // try again.
        show_api_error(this, e, "Change Password Failed");
        return;
    }

    // A reply that is not an object leaves the previous user record in the session.
    if (user.is_object()) session().replace_user(user);
    // Read before finishing, because finish_and_then schedules this window's deletion.
    QPointer<QWidget> root = root_;
    const bool forced = forced_;
    finish_and_then(on_done_);
    // The toast appears only while the main window still exists; forced mode shows none.
    if (!forced && root) show_toast(root, "Password changed");
}

void ChangePasswordWindow::finish_and_then(const std::function<void()>& next) {
    if (done_) return;
    // Set before anything else, so every later submit, cancel or close finds the window already
    // finished.
    done_ = true;
    // Hidden while still modal, so the toolkit unblocks the other windows; changing the
    // modality first would leave them blocked for good.
    hide();
    deleteLater();
    // Run from the event loop, with the root as context so nothing runs once it is gone.
    if (next) QTimer::singleShot(0, root_ ? static_cast<QObject*>(root_.data()) : qApp, next);
}

void ChangePasswordWindow::closeEvent(QCloseEvent* event) {
    // Until done_, forced mode refuses the title-bar close and every other close request.
    if (forced_ && !done_) {
        event->ignore();
        return;
    }
    event->accept();
    // A close in normal mode takes the same path as Cancel, with no next step.
    if (!done_) finish_and_then({});
}

}  // namespace kavoru::ui
