#pragma once
// The program's shell: the one main window (hidden until the dashboard shows), the first
// screen at start, and the screen actions everything after it builds on.
#include <functional>

#include <QPointer>
#include <QWidget>

namespace kavoru::ui {

class App {
public:
    // Creates the main window, hidden. The theme is already on the application (theme::apply).
    // `on_end` runs when the main window is destroyed (default: quit the event loop).
    explicit App(std::function<void()> on_end = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Writes "Client starting" and opens the login window, or the connect window with "Quit"
    // when no server has been configured yet.
    void start();

    // Destroys every child widget of the main window, and so every window it owns.
    void clear_root();
    // Hides the main window and opens the login window.
    void show_login();
    // Hides the main window and opens the connect window; with `allow_cancel`, cancelling it
    // returns to the login window.
    void show_connect(bool allow_cancel = true);
    // The login window's success action: the sign-in sequence (ui/sign_in.h).
    void after_login();

    // The main window; null once it has been destroyed.
    QWidget* root() const { return root_; }

private:
    QPointer<QWidget> root_;
};

}  // namespace kavoru::ui
