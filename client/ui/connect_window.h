#pragma once
// The window that binds this terminal to its store server: a LAN search as it opens, a list of
// the servers that answered, a typed address as the alternative, and a health check before the
// address is saved. The two blocking network calls run on worker threads ("kavoru-discovery",
// "kavoru-connect") that never touch a widget; they hand their results back through a queue
// that the GUI thread empties every 100 ms while the window exists.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "discovery.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace kavoru::ui {

class ActionQueue;

class ConnectWindow : public QWidget {
    Q_OBJECT
public:
    // Opens the window, starts polling the queue and starts the first search, in that order.
    // `root` owns the window. `on_connected` runs once, on the GUI thread, after the chosen
    // server passed the check and its address was saved. With `allow_cancel`, "Cancel" (or the
    // close button) closes only this window and runs `on_cancel`; without it the button reads
    // "Quit" and destroys `root`, which ends the program. Both callbacks run from the event loop
    // once this window has gone, so they may clear `root`.
    ConnectWindow(QWidget* root, std::function<void()> on_connected, bool allow_cancel = false,
                  std::function<void()> on_cancel = {});
    ~ConnectWindow() override;

    // Starts a LAN search unless one is running.
    void search();
    // Checks the chosen address (the selected row's server, else the typed address).
    void connect_server();

    bool searching() const { return searching_; }
    // The address connect_server would check now ("" when there is none).
    std::string chosen_address() const;

    // Worker threads of any connect window still running (tests wait for them to end).
    static int running_workers();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void poll();
    void show_results(std::vector<DiscoveredServer> servers);
    void finish(bool ok, const std::string& message, const std::string& url);
    void cancel();
    void set_status(const QString& text, bool error);
    // Leaves the screen now and is deleted from the event loop; no queued action runs after it.
    void destroy_window();

    // Callbacks are posted with the root as context, so they die with it.
    QObject* context() const;

    QPointer<QWidget> root_;
    std::function<void()> on_connected_;
    std::function<void()> on_cancel_;
    bool allow_cancel_ = false;

    std::vector<DiscoveredServer> servers_;
    bool searching_ = false;
    std::shared_ptr<ActionQueue> queue_;
    std::shared_ptr<bool> alive_;

    QTimer* poll_timer_ = nullptr;
    QTreeWidget* results_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* connect_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace kavoru::ui
