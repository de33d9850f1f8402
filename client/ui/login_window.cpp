/*
 * The constructor builds and shows the sign-in form. login checks the fields, calls
 * auth_api::login under a wait cursor, checks the reply, fills the session and hands over through
 * close_and_then. done_ is shared by both paths: once a handover has begun, further logins and
 * handovers do nothing, and close events are simply accepted. Callbacks are posted on a zero timer
 * with the root, or the application, as context. They run after the current call returns, and only
 * while that context lives. Any other close deletes the root.
 */
#include "ui/login_window.h"

#include <stdexcept>
#include <string>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "api/auth_api.h"
#include "config.h"
#include "session.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "ui/window_frame.h"
#include "utils/errors.h"
#include "utils/logging.h"

namespace kavoru::ui {

namespace {

// The call blocks the GUI thread; the cursor says so.
struct WaitCursor {
    // Declared inside the try, so the destructor restores the cursor before any catch block opens
    // its dialog.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

LoginWindow::LoginWindow(QWidget* root, std::function<void()> on_success, std::function<void()> on_change_server)
    : QWidget(root, Qt::Window),
      root_(root),
      on_success_(std::move(on_success)),
      on_change_server_(std::move(on_change_server)) {
    setObjectName("loginWindow");
    build();
    show();
    place_on_screen(this);
    activateWindow();
    username_->setFocus();
}

void LoginWindow::build() {
    using theme::Role;
    using theme::Variant;
    setWindowTitle("Kavoru Login");
    setFixedSize(400, 430);

    FrameOptions options;
    options.title = "Kavoru";
    options.subtitle = "Sign in to this till";
    options.title_point_size = 18;
    options.header_left = options.header_right = 24;
    options.header_top = 20;
    options.subtitle_gap = 16;
    options.header_bottom = 18;
    options.body_margins = QMargins(24, 22, 24, 22);
    options.footer = static_cast<bool>(on_change_server_);
    options.footer_margins = QMargins(24, 12, 24, 12);
    WindowFrame frame = build_window_frame(this, options);

    auto* body = new QVBoxLayout(frame.body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    auto* user_label = new QLabel("Username", frame.body);
    user_label->setFont(theme::ui_font(10));
    body->addWidget(user_label);
    body->addSpacing(4);
    username_ = new QLineEdit(frame.body);
    username_->setObjectName("usernameLineEdit");
    username_->setFont(theme::ui_font(12));
    body->addWidget(username_);

    body->addSpacing(14);
    auto* password_label = new QLabel("Password", frame.body);
    password_label->setFont(theme::ui_font(10));
    body->addWidget(password_label);
    body->addSpacing(4);
    password_ = new QLineEdit(frame.body);
    password_->setObjectName("passwordLineEdit");
    password_->setFont(theme::ui_font(12));
    password_->setEchoMode(QLineEdit::Password);
    password_->setStyleSheet("lineedit-password-character: 8226;");  // "•"
    body->addWidget(password_);

    body->addSpacing(22);
    login_button_ = new QPushButton("Login", frame.body);
    login_button_->setObjectName("loginButton");
    theme::set_style(login_button_, Role::Primary);
    login_button_->setAutoDefault(false);
    login_button_->setStyleSheet("padding-top: 9px; padding-bottom: 9px;");  // 4 px above the theme's
    body->addWidget(login_button_);
    body->addStretch(1);

    // Return in the name field only moves the focus; Return in the password field signs in.
    QObject::connect(username_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    QObject::connect(password_, &QLineEdit::returnPressed, this, &LoginWindow::login);
    QObject::connect(login_button_, &QPushButton::clicked, this, &LoginWindow::login);

    if (frame.footer) {
        auto* server = new QLabel(QString::fromStdString(config().server_url), frame.footer);
        server->setObjectName("serverLabel");
        server->setFont(theme::ui_font(8));
        theme::set_style(server, Role::Secondary);
        frame.footer_layout->insertWidget(0, server);  // left of the stretch

        auto* change = new QPushButton("Change", frame.footer);
        change->setObjectName("changeButton");
        change->setAutoDefault(false);
        theme::set_style(change, Role::Secondary, Variant::Link);
        QObject::connect(change, &QPushButton::clicked, this, &LoginWindow::change_server);
        add_footer_button(frame, change);
    }
}

void LoginWindow::login() {
    // After a handover has begun, for example through a second queued Return, login does nothing.
    if (done_) return;
    // Surrounding spaces are dropped, so " bob " is sent as "bob".
    const std::string username = username_->text().trimmed().toStdString();
    const std::string password = password_->text().toStdString();  // passwords are not trimmed
    if (username.empty() || password.empty()) {
        show_error(this, "Login", "Username and password are required");
        return;
    }

    Json reply;
    try {
        WaitCursor wait;
        reply = auth_api::login(username, password);
    } catch (const ConnectionFailedError& e) {
        log::info("Login could not reach server: " + e.message());
        // Without a change-server callback, this failure is reported like any other. With one, a
        // No leaves the window open for another try.
        if (!on_change_server_) {
            show_api_error(this, e, "Login Failed");
            return;
        }
        if (ask_yes_no(this, "Cannot Reach Server",
                       QString::fromStdString(e.message()) + "\n\nWould you like to choose a different server?"))
            change_server();
        return;
    } catch (const ApiError& e) {
        // Only the user name and the server's message are logged, never the password.
        log::info("Login attempt failed for " + username + ": " + e.message());
        show_api_error(this, e, "Login Failed");
        return;
    } catch (const std::exception& e) {
        show_api_error(this, e, "Login Failed");
        return;
    }

    // A reply without a token or a user record is no login; the session must stay empty.
    const auto token = opt_string(reply, "access_token");
    const Json* user = member(reply, "user");
    if (!token || token->empty() || !user || !user->is_object()) {
        show_api_error(this, std::runtime_error("the server's login reply has no token or user"), "Login Failed");
        return;
    }
    // The session is filled only after the reply has passed the check above.
    session().set_login(*token, *user);
    log::info("Logged in as " + session().username().value_or("") + " (role=" + session().role().value_or("") + ")");
    close_and_then(on_success_);
}

void LoginWindow::change_server() { close_and_then(on_change_server_); }

void LoginWindow::close_and_then(const std::function<void()>& next) {
    if (done_) return;
    done_ = true;
    // Deleting through the event loop keeps the object alive until the slot that called this has
    // returned, since that slot runs from this window's own widgets.
    hide();
    deleteLater();
    // The zero timer runs next after the current stack unwinds. If the context object is destroyed
    // first, the callback is dropped.
    if (next) QTimer::singleShot(0, context(), next);
}

QObject* LoginWindow::context() const {
    // root_ is a QPointer, so it becomes null once the root is destroyed; the application is then
    // the context.
    return root_ ? static_cast<QObject*>(root_.data()) : static_cast<QObject*>(qApp);
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    // After a handover, or with no root left, the close goes ahead normally.
    if (done_ || !root_) {
        event->accept();
        return;
    }
    // Otherwise the close itself is refused. The window hides, and the root's deferred deletion
    // takes this child window with it.
    event->ignore();
    hide();
    root_->deleteLater();
}

}  // namespace kavoru::ui
