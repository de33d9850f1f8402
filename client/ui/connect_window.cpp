/*
 * Finds servers on the network and checks a chosen address without blocking the GUI thread. Each
 * job runs on a detached worker thread, which hands its result to a shared ActionQueue as a
 * closure. A single-shot timer polls that queue every 100 ms and runs the closures on the GUI
 * thread, so widgets are touched only there. The queue and an alive flag are held by shared
 * pointers, so a late worker can still push, and poll skips whatever is queued once the flag is
 * false. A passed check saves the address and hands over to on_connected_. Cancelling goes back
 * through on_cancel_ or ends the program by destroying the main window.
 */
#include "ui/connect_window.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config.h"
#include "ui/theme.h"
#include "ui/window_frame.h"
#include "utils/logging.h"

namespace kavoru::ui {

// First in, first out; workers push, the GUI thread takes everything at once.
class ActionQueue {
public:
    void push(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        actions_.push_back(std::move(action));
    }
    std::deque<std::function<void()>> take_all() {
        std::lock_guard lock(mutex_);
        // Swaps the whole deque out under the lock, so the actions run without the lock held and
        // workers can keep pushing meanwhile.
        return std::exchange(actions_, {});
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> actions_;
};

namespace {

constexpr int kPollMs = 100;
std::atomic<int> g_running_workers{0};

// A detached (background) thread: quitting while it runs simply abandons it. Linux keeps 15
// characters of a thread's name, so "kavoru-discovery" shows as "kavoru-discover".
void start_worker(const char* name, std::function<void()> body) {
    // Counted before the thread exists, so running_workers never misses a job that is starting.
    ++g_running_workers;
    try {
        std::thread([name, body = std::move(body)] {
            char short_name[16] = {};
            std::snprintf(short_name, sizeof(short_name), "%s", name);
            pthread_setname_np(pthread_self(), short_name);
            body();
            --g_running_workers;
        }).detach();
    } catch (...) {
        // std::thread throws std::system_error when it cannot start a thread. The count is put
        // back, and the error goes to the caller, whose catch reports it.
        --g_running_workers;
        throw;
    }
}

// A count of 1 gives no suffix and any other count gives "s": 3 gives "Found 3 servers".
QString plural_s(std::size_t n) { return n == 1 ? QString() : QStringLiteral("s"); }

}  // namespace

ConnectWindow::ConnectWindow(QWidget* root, std::function<void()> on_connected, bool allow_cancel,
                             std::function<void()> on_cancel)
    : QWidget(root, Qt::Window),
      root_(root),
      on_connected_(std::move(on_connected)),
      on_cancel_(std::move(on_cancel)),
      allow_cancel_(allow_cancel),
      queue_(std::make_shared<ActionQueue>()),
      alive_(std::make_shared<bool>(true)) {
    setObjectName("connectWindow");
    build();
    show();
    place_on_screen(this);

    poll_timer_ = new QTimer(this);
    // Single-shot, and restarted at the end of each poll, so polls never overlap and stop for good
    // once the window is destroyed.
    poll_timer_->setSingleShot(true);
    poll_timer_->setInterval(kPollMs);
    QObject::connect(poll_timer_, &QTimer::timeout, this, &ConnectWindow::poll);
    poll_timer_->start();

    search();
}

// Closures still queued, or queued later by a worker, see false and are never run.
ConnectWindow::~ConnectWindow() { *alive_ = false; }

// The counter is shared by the whole program, so this counts the workers of every ConnectWindow.
int ConnectWindow::running_workers() { return g_running_workers.load(); }

void ConnectWindow::build() {
    using theme::Role;
    using theme::Variant;
    setWindowTitle("Connect to Server");
    setFixedSize(540, 500);

    FrameOptions options;
    options.title = "Connect to Server";
    options.subtitle = "Choose the computer running Kavoru Server";
    options.header_left = options.header_right = 20;
    options.header_top = 16;
    options.subtitle_gap = 4;
    options.header_bottom = 16;
    options.body_margins = QMargins(20, 16, 20, 16);
    options.footer_margins = QMargins(20, 12, 20, 12);
    options.footer_spacing = 8;
    WindowFrame frame = build_window_frame(this, options);

    auto* body = new QVBoxLayout(frame.body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);

    results_ = new QTreeWidget(frame.body);
    results_->setObjectName("resultsTreeWidget");
    results_->setColumnCount(2);
    results_->setHeaderLabels({"Store", "Address"});
    results_->setRootIsDecorated(false);
    results_->setUniformRowHeights(true);
    results_->setItemsExpandable(false);
    results_->setSelectionMode(QAbstractItemView::SingleSelection);
    results_->header()->setSectionsMovable(false);
    results_->header()->setStretchLastSection(true);
    results_->setColumnWidth(0, 250);
    results_->setColumnWidth(1, 210);
    theme::set_style(results_, Role::Primary);
    // Filtered on the viewport, where double-clicks land, rather than on the tree itself.
    results_->viewport()->installEventFilter(this);
    body->addWidget(results_, 1);

    status_ = new QLabel(frame.body);
    status_->setObjectName("statusLabel");
    status_->setFont(theme::ui_font(9));
    status_->setWordWrap(true);
    set_status(QString(), false);
    body->addWidget(status_);

    search_button_ = new QPushButton("Search Again", frame.body);
    search_button_->setObjectName("searchAgainButton");
    theme::set_style(search_button_, Role::Secondary, Variant::Outline);
    QObject::connect(search_button_, &QPushButton::clicked, this, &ConnectWindow::search);
    body->addWidget(search_button_, 0, Qt::AlignLeft);

    // With a layout spacing of 6, these 8 extra pixels make a 14-pixel gap above and below the
    // separator.
    body->addSpacing(14 - body->spacing());
    auto* separator = new QFrame(frame.body);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    body->addWidget(separator);
    body->addSpacing(14 - body->spacing());

    auto* manual = new QLabel("Or type the address shown on the server", frame.body);
    manual->setFont(theme::ui_font(10));
    body->addWidget(manual);

    // Prefilled with the saved server address, so reconnecting needs only Connect.
    address_ = new QLineEdit(QString::fromStdString(config().server_url), frame.body);
    address_->setObjectName("addressLineEdit");
    address_->setFont(theme::ui_font(11));
    QObject::connect(address_, &QLineEdit::returnPressed, this, &ConnectWindow::connect_server);
    body->addWidget(address_);

    auto* hint = new QLabel("e.g. 192.168.1.10   or   192.168.1.10:8000", frame.body);
    hint->setObjectName("hintLabel");
    hint->setFont(theme::ui_font(8));
    theme::set_style(hint, Role::Secondary);
    body->addWidget(hint);

    connect_button_ = new QPushButton("Connect", frame.footer);
    connect_button_->setObjectName("connectButton");
    theme::set_style(connect_button_, Role::Primary);
    set_width_in_chars(connect_button_, 14);
    connect_button_->setDefault(false);
    connect_button_->setAutoDefault(false);
    QObject::connect(connect_button_, &QPushButton::clicked, this, &ConnectWindow::connect_server);
    add_footer_button(frame, connect_button_);

    // With nowhere to go back to, this button reads Quit and ends the program through cancel().
    cancel_button_ = new QPushButton(allow_cancel_ ? "Cancel" : "Quit", frame.footer);
    cancel_button_->setObjectName(allow_cancel_ ? "cancelButton" : "quitButton");
    theme::set_style(cancel_button_, Role::Secondary, Variant::Outline);
    set_width_in_chars(cancel_button_, 10);
    cancel_button_->setAutoDefault(false);
    QObject::connect(cancel_button_, &QPushButton::clicked, this, &ConnectWindow::cancel);
    add_footer_button(frame, cancel_button_);
}

void ConnectWindow::set_status(const QString& text, bool error) {
    status_->setText(text);
    theme::set_style(status_, error ? theme::Role::Danger : theme::Role::Secondary);
}

void ConnectWindow::search() {
    // A second search while one runs is ignored; Search Again stays disabled until show_results
    // runs.
    if (searching_) return;
    searching_ = true;
    search_button_->setEnabled(false);
    // Old results are dropped at once, so Connect during a search uses the typed address.
    servers_.clear();
    results_->clear();
    set_status(QStringLiteral("Searching the network\u2026"), false);

    auto queue = queue_;
    // Captures this, but the worker only pushes the closure. The closure dereferences this only
    // when poll runs it on the GUI thread while the window is alive.
    auto deliver = [this, queue](std::vector<DiscoveredServer> servers) {
        queue->push([this, servers = std::move(servers)]() mutable { show_results(std::move(servers)); });
    };
    try {
        start_worker("kavoru-discovery", [deliver] {
            std::vector<DiscoveredServer> servers;
            // Every exception is caught inside the thread, because one that leaves a std::thread
            // body ends the process. A failure is delivered as an empty list.
            try {
                servers = find_servers();
            } catch (const std::exception& e) {
                log::warning("Server discovery failed", e);
                servers.clear();
            } catch (...) {
                log::warning("Server discovery failed", std::runtime_error("unknown failure"));
                servers.clear();
            }
            deliver(std::move(servers));
        });
    } catch (const std::system_error& e) {
        log::warning("Server discovery failed", e);
        // Queuing an empty list shows the failure as a search that found nothing and re-enables
        // Search Again.
        deliver({});
    }
}

void ConnectWindow::show_results(std::vector<DiscoveredServer> servers) {
    searching_ = false;
    servers_ = std::move(servers);
    search_button_->setEnabled(true);
    results_->clear();
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        auto* row = new QTreeWidgetItem(results_);
        row->setText(0, QString::fromStdString(servers_[i].store_name));
        row->setText(1, QString::fromStdString(servers_[i].address));
        // Each row keeps its index into servers_ as text, which chosen_address maps back to a
        // server.
        row->setData(0, Qt::UserRole, QString::number(i));
    }
    if (servers_.empty()) {
        set_status("No servers found. Check the server is running, or type its address below.", false);
        return;
    }
    // The first row is selected and focused, so Connect uses it without a click.
    QTreeWidgetItem* first = results_->topLevelItem(0);
    results_->setCurrentItem(first);
    first->setSelected(true);
    results_->setFocus();
    set_status(QString("Found %1 server%2. Select one and click Connect.")
                   .arg(servers_.size())
                   .arg(plural_s(servers_.size())),
               false);
}

std::string ConnectWindow::chosen_address() const {
    const auto selected = results_->selectedItems();
    if (!selected.isEmpty()) {
        bool ok = false;
        const int index = selected.first()->data(0, Qt::UserRole).toString().toInt(&ok);
        // A selected row wins over the typed address. The index is checked against servers_ before
        // use.
        if (ok && index >= 0 && static_cast<std::size_t>(index) < servers_.size()) return servers_[index].url;
    }
    // With nothing selected, the typed text goes through normalise_url; an empty result means
    // nothing usable was entered.
    return normalise_url(address_->text().toStdString());
}

void ConnectWindow::connect_server() {
    const std::string url = chosen_address();
    if (url.empty()) {
        set_status("Select a server above, or type its address.", true);
        return;
    }
    // Disabled until finish runs, so the button starts one check at a time.
    connect_button_->setEnabled(false);
    set_status(QString("Checking %1\u2026").arg(QString::fromStdString(url)), false);

    auto queue = queue_;
    auto deliver = [this, queue, url](CheckResult result) {
        queue->push([this, result = std::move(result), url] { finish(result.ok, result.message, url); });
    };
    try {
        start_worker("kavoru-connect", [deliver, url] { deliver(check_server(url)); });
    } catch (const std::system_error& e) {
        // A thread that cannot start is reported as a failed check carrying the system's message.
        deliver({false, "Could not reach " + url + ": " + e.what()});
    }
}

void ConnectWindow::finish(bool ok, const std::string& message, const std::string& url) {
    connect_button_->setEnabled(true);
    if (!ok) {
        set_status(QString::fromStdString(message), true);
        return;
    }
    // Saved only after the check passed; a failed check leaves the saved address as it was.
    config().save_server_url(url);
    log::info("Terminal connected to server " + url);
    // The next screen is scheduled on the main window, or on the application when the main window
    // is gone, so it runs from the event loop rather than inside this poll.
    destroy_window();
    if (on_connected_) QTimer::singleShot(0, context(), on_connected_);
}

void ConnectWindow::poll() {
    // Locals, not members: an action may end this window's life.
    auto queue = queue_;
    auto alive = alive_;
    for (auto& action : queue->take_all()) {
        if (!*alive) return;  // whatever is left belongs to a window that is gone
        try {
            action();
        } catch (...) {
            // One failed action must not stop the polling; the window shows what it had.
        }
    }
    // The timer is rearmed only while the window lives; that is what ends the polling.
    if (*alive) poll_timer_->start();
}

void ConnectWindow::cancel() {
    // A cancel after the window was destroyed does nothing.
    if (!*alive_) return;
    if (allow_cancel_) {
        destroy_window();
        if (on_cancel_) QTimer::singleShot(0, context(), on_cancel_);
        return;
    }
    // No server yet: there is no other screen to go to, so the program ends with the root.
    hide();
    if (root_)
        root_->deleteLater();
    else
        destroy_window();
}

void ConnectWindow::destroy_window() {
    *alive_ = false;
    // The alive flag, cleared just above, makes a poll already running skip the rest of its batch;
    // stopping the timer prevents later polls.
    poll_timer_->stop();
    hide();
    deleteLater();
}

QObject* ConnectWindow::context() const {
    return root_ ? static_cast<QObject*>(root_.data()) : static_cast<QObject*>(qApp);
}

void ConnectWindow::closeEvent(QCloseEvent* event) {
    // The close itself is always refused, and cancel() decides between destroying this window and
    // destroying the root.
    event->ignore();
    cancel();
}

bool ConnectWindow::eventFilter(QObject* watched, QEvent* event) {
    // A double-click anywhere in the list, even below the rows, connects; with nothing selected it
    // uses the typed address.
    if (watched == results_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        connect_server();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavoru::ui
