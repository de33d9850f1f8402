/*
 * Owns the hidden main window and swaps the screens shown before it by destroying its children and
 * creating the next window with it as parent. The windows get callbacks bound to this App, so the
 * App must outlive them. The end of the program hangs on the main window's destroyed signal.
 */
#include "ui/app.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "config.h"
#include "session.h"
#include "ui/connect_window.h"
#include "ui/login_window.h"
#include "ui/sign_in.h"
#include "ui/theme.h"
#include "utils/logging.h"

namespace kavoru::ui {

App::App(std::function<void()> on_end) {
    root_ = new QWidget(nullptr);
    root_->setObjectName("mainWindow");
    root_->setWindowTitle("Kavoru");
    // Closing it by its frame destroys it, and that ends the program.
    root_->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(root_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    root_->hide();
    if (!on_end) on_end = [] { QCoreApplication::quit(); };
    // With qApp as context, the call is dropped if the application object is destroyed first.
    QObject::connect(root_, &QObject::destroyed, qApp, [on_end] { on_end(); });
}

// If the window already deleted itself on close, the QPointer is null and nothing is deleted.
App::~App() { delete root_.data(); }

void App::start() {
    log::info("Client starting");
    if (is_configured()) {
        show_login();
    } else {
        log::info("No server configured yet, showing connect screen");
        show_connect(false);
    }
}

void App::clear_root() {
    if (!root_) return;
    // Direct children only: deleting one takes its own children with it.
    const auto children = root_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) delete child;
}

void App::show_login() {
    if (!root_) return;
    clear_root();
    root_->hide();
    new LoginWindow(root_, [this] { after_login(); }, [this] { show_connect(true); });
}

void App::show_connect(bool allow_cancel) {
    if (!root_) return;
    clear_root();
    root_->hide();
    std::function<void()> back_to_login;
    if (allow_cancel) back_to_login = [this] { show_login(); };
    new ConnectWindow(root_, [this] { show_login(); }, allow_cancel, back_to_login);
}

void App::after_login() { ui::after_login(*this); }

}  // namespace kavoru::ui
