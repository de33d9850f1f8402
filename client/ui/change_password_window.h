#pragma once
// The window in which the signed-in user replaces their password: forced right after a login
// with a default password (no way round it), or normal from the dashboard (may be cancelled).
#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kavoru::ui {

inline constexpr int MIN_PASSWORD_LENGTH = 6;

// The first failing check of the three texts as typed, or nothing when they may be sent.
std::optional<QString> check_new_password(const QString& current, const QString& new_password,
                                          const QString& confirmation);

class ChangePasswordWindow : public QWidget {
    Q_OBJECT
public:
    // Opens at once, owned by `root`. `on_done` runs after a successful change, once this
    // window has gone. Forced: warning header, no "Cancel", close button ignored, input held.
    // `on_session_expired` (forced mode): the way out when the server no longer accepts the
    // session, so the password cannot be changed; it runs once the "Session Expired" dialog
    // has been dismissed and this window has gone.
    ChangePasswordWindow(QWidget* root, std::function<void()> on_done, bool forced,
                         std::function<void()> on_session_expired = {});

    bool forced() const { return forced_; }
    // "Change Password": the button, or Return in the confirmation entry.
    void submit();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void finish_and_then(const std::function<void()>& next);

    QPointer<QWidget> root_;
    std::function<void()> on_done_;
    std::function<void()> on_session_expired_;
    bool forced_;
    bool done_ = false;

    QLineEdit* current_ = nullptr;
    QLineEdit* new_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QPushButton* change_button_ = nullptr;
};

}  // namespace kavoru::ui
