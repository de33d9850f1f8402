#pragma once
// The window in which a user signs in on this till. It checks that both fields are filled,
// calls the server's login, stores the token and user in the session and hands over; when the
// server cannot be reached it offers to choose another one.
#include <functional>

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kavoru::ui {

class LoginWindow : public QWidget {
    Q_OBJECT
public:
    // Opens at once, placed on the screen, with the focus in the user name. `root` owns it.
    // `on_success` runs once after a successful login; `on_change_server` (optional: without it
    // there is no footer) after "Change" or a Yes to "Cannot Reach Server". Both run from the
    // event loop once this window has gone, so they may clear `root`.
    LoginWindow(QWidget* root, std::function<void()> on_success, std::function<void()> on_change_server = {});

    // "Login": the button, or Return in the password entry.
    void login();

protected:
    // The close button ends the program: it destroys the root window.
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void change_server();
    // Leaves the screen now and is deleted from the event loop, then runs `next`.
    void close_and_then(const std::function<void()>& next);

    // Callbacks are posted with the root as context, so they die with it.
    QObject* context() const;

    QPointer<QWidget> root_;
    std::function<void()> on_success_;
    std::function<void()> on_change_server_;
    bool done_ = false;

    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* login_button_ = nullptr;
};

}  // namespace kavoru::ui
