// The connect window under the offscreen platform: a real LAN search against UDP responders on
// 127.0.0.1 and real health checks against HTTP servers on 127.0.0.1.
#include "ui/connect_window.h"

#include <dirent.h>

#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "config.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "test_http_server.h"
#include "udp_responder.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::ConnectWindow;

// Builds one discovery answer; reply(9100, "One") gives
// {"service":"kavoru","proto":1,"port":9100,"store_name":"One"}.
std::string reply(int port, const std::string& name) {
    return R"({"service":"kavoru","proto":1,"port":)" + std::to_string(port) + R"(,"store_name":")" + name + "\"}";
}

// Names of this process's threads as the kernel keeps them.
std::set<std::string> thread_names() {
    std::set<std::string> names;
    // Each entry under /proc/self/task is one thread; if the directory cannot be opened the set
    // stays empty.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            // Skips the . and .. entries.
            if (e->d_name[0] == '.') continue;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            // getline drops the newline the kernel appends to comm.
            std::getline(in, name);
            names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

// Each test owns a fresh till environment and root widget; connected_ and cancelled_ count the two
// callbacks passed to the window.
class ConnectWindowTest : public ::testing::Test {
protected:
    ConnectWindowTest() : root_(new QWidget) {}
    ~ConnectWindowTest() override {
        // A worker still running must finish before the next test changes the environment.
        wait_until([] { return ConnectWindow::running_workers() == 0; });
        // 150 ms more of events so results a worker posted are handled before the root is deleted.
        process_events_for(150);
        delete root_.data();
    }

    // A window starts its LAN search when opened, as the searching and status checks right after
    // open show.
    ConnectWindow* open(bool allow_cancel) {
        window_ = new ConnectWindow(
            root_, [this] { ++connected_; }, allow_cancel, [this] { ++cancelled_; });
        return window_;
    }
    // False while the window is gone, so a wait on it does not end because the window closed.
    bool search_done() { return window_ && !window_->searching(); }
    bool window_gone() { return window_.isNull(); }

    template <typename T>
    T* child(const char* name) {
        T* w = window_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString status() { return child<QLabel>("statusLabel")->text(); }
    QString status_role() { return child<QLabel>("statusLabel")->property("kvRole").toString(); }
    // config.json appears in the environment's directory only after a successful connection.
    bool config_file_written() { return std::filesystem::exists(env_.dir().path() / "config.json"); }

    TillEnvironment env_;
    DialogScript dialogs_;  // the connect window asks nothing: any dialog fails the test
    QPointer<QWidget> root_;
    QPointer<ConnectWindow> window_;
    int connected_ = 0;
    int cancelled_ = 0;
};

// ------------------------------------------------------------------ search results

struct SearchCase {
    const char* name;
    std::vector<std::string> names;  // one server per name, each on its own port
    // Expected Store and Address cells, in the order the table shows them.
    std::vector<std::pair<QString, QString>> rows;
    QString status;
};

class SearchResults : public ConnectWindowTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchResults, ShownInTheTable) {
    const auto& c = GetParam();
    std::vector<std::string> replies;
    // Servers are advertised on ports 9100, 9101 and so on; nothing listens there, since this test
    // only reads the table.
    for (std::size_t i = 0; i < c.names.size(); ++i) replies.push_back(reply(9100 + static_cast<int>(i), c.names[i]));
    // One responder sends every reply to each probe, so several servers arrive from a single
    // socket.
    UdpResponder responder(replies);
    // Aims the window's search at this responder.
    env_.probe_only(responder.port(), 0.3);

    open(false);
    EXPECT_EQ(status(), QString("Searching the network\u2026"));
    // Search Again stays disabled while a search runs.
    EXPECT_FALSE(child<QPushButton>("searchAgainButton")->isEnabled());
    ASSERT_TRUE(wait_until([&] { return search_done(); }));

    auto* table = child<QTreeWidget>("resultsTreeWidget");
    EXPECT_EQ(table->headerItem()->text(0), "Store");
    EXPECT_EQ(table->headerItem()->text(1), "Address");
    ASSERT_EQ(table->topLevelItemCount(), static_cast<int>(c.rows.size()));
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        EXPECT_EQ(table->topLevelItem(i)->text(0), c.rows[i].first);
        EXPECT_EQ(table->topLevelItem(i)->text(1), c.rows[i].second);
    }
    EXPECT_EQ(status(), c.status);
    // The status keeps the secondary style whether or not anything was found.
    EXPECT_EQ(status_role(), "secondary");
    EXPECT_TRUE(child<QPushButton>("searchAgainButton")->isEnabled());
    if (!c.rows.empty()) {
        // After a search with results, exactly the first row is selected.
        ASSERT_EQ(table->selectedItems().size(), 1);
        EXPECT_EQ(table->selectedItems().first(), table->topLevelItem(0));
    }
}

// TwoSortedByName sends beta before Alpha, yet the table lists Alpha first; the status uses server
// or servers by count.
INSTANTIATE_TEST_SUITE_P(
    ConnectWindow, SearchResults,
    ::testing::Values(
        SearchCase{"NoneFound", {}, {}, "No servers found. Check the server is running, or type its address below."},
        SearchCase{"One", {"Corner Shop"}, {{"Corner Shop", "127.0.0.1"}}, "Found 1 server. Select one and click Connect."},
        SearchCase{"TwoSortedByName",
                   {"beta", "Alpha"},
                   {{"Alpha", "127.0.0.1"}, {"beta", "127.0.0.1"}},
                   "Found 2 servers. Select one and click Connect."}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ connecting

enum class Trigger { ConnectButton, ReturnInAddress, DoubleClick };

class ConnectToFound : public ConnectWindowTest, public ::testing::WithParamInterface<Trigger> {};

// Both servers answer the health check; only the one found by the search may be contacted,
// whichever of the three triggers is used.
TEST_P(ConnectToFound, UsesTheSelectedServerNotTheTypedAddress) {
    TestHttpServer chosen;
    chosen.reply("GET", "/health", HttpReply::json(R"({"status":"ok"})"));
    TestHttpServer typed;
    typed.reply("GET", "/health", HttpReply::json(R"({"status":"ok"})"));
    // "Alpha" sorts first, so it is the row selected after the search.
    UdpResponder responder({reply(9200, "Zulu"), reply(chosen.port(), "Alpha")});
    env_.probe_only(responder.port(), 0.3);

    open(false);
    ASSERT_TRUE(wait_until([&] { return search_done(); }));
    auto* address = child<QLineEdit>("addressLineEdit");
    address->setText(QString::fromStdString(typed.url()));  // typed after the search: not looked at

    auto* table = child<QTreeWidget>("resultsTreeWidget");
    switch (GetParam()) {
        case Trigger::ConnectButton:
            QTest::mouseClick(child<QPushButton>("connectButton"), Qt::LeftButton);
            break;
        case Trigger::ReturnInAddress:
            QTest::keyClick(address, Qt::Key_Return);
            break;
        case Trigger::DoubleClick: {
            // The double click goes to the viewport at the centre of the first row's rectangle, in
            // viewport coordinates.
            const QRect first = table->visualItemRect(table->topLevelItem(0));
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, first.center());
            break;
        }
    }
    // The status names the address being checked at once, while the check runs on its worker.
    EXPECT_EQ(status(), QString::fromStdString("Checking " + chosen.url() + "\u2026"));
    ASSERT_TRUE(wait_until([&] { return connected_ == 1 && window_gone(); }));

    EXPECT_EQ(config().server_url, chosen.url());
    // The file on disk holds the same address as the in-memory config.
    EXPECT_NE(env_.dir().read("config.json").find("\"server_url\": \"" + chosen.url() + "\""), std::string::npos);
    EXPECT_TRUE(typed.requests().empty());
    EXPECT_EQ(cancelled_, 0);
    const auto lines = env_.log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO Terminal connected to server " + chosen.url()), lines.end());
    // More events confirm the callback ran once and the root widget survived.
    process_events_for(150);
    EXPECT_EQ(connected_, 1);  // once
    EXPECT_FALSE(root_.isNull());
}

INSTANTIATE_TEST_SUITE_P(ConnectWindow, ConnectToFound,
                         ::testing::Values(Trigger::ConnectButton, Trigger::ReturnInAddress, Trigger::DoubleClick),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Trigger::ConnectButton: return std::string("ConnectButton");
                                 case Trigger::ReturnInAddress: return std::string("ReturnInAddress");
                                 default: return std::string("DoubleClick");
                             }
                         });

TEST_F(ConnectWindowTest, NoneFoundUsesTheTypedAddress) {
    TestHttpServer server;
    server.reply("GET", "/health", HttpReply::json(R"({"status":"ok"})"));
    open(false);
    auto* address = child<QLineEdit>("addressLineEdit");
    // No responder is set up here, so the search finds nothing.
    EXPECT_EQ(address->text(), "http://127.0.0.1:8000");  // the configured (default) address
    ASSERT_TRUE(wait_until([&] { return search_done(); }));

    const std::string bare = server.url().substr(7) + "/";  // "127.0.0.1:port/"
    address->setText(QString::fromStdString("  " + bare));
    EXPECT_EQ(window_->chosen_address(), server.url());
    QTest::mouseClick(child<QPushButton>("connectButton"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return connected_ == 1; }));
    EXPECT_EQ(config().server_url, server.url());
    // The check is a GET of /health on that address.
    EXPECT_EQ(server.requests().at(0).target, "/health");
}

TEST_F(ConnectWindowTest, EmptyChoiceIsReportedInTheDangerStyle) {
    open(false);
    ASSERT_TRUE(wait_until([&] { return search_done(); }));
    // Blanks and a lone slash reduce to an empty address.
    child<QLineEdit>("addressLineEdit")->setText("  / ");
    QTest::mouseClick(child<QPushButton>("connectButton"), Qt::LeftButton);
    EXPECT_EQ(status(), "Select a server above, or type its address.");
    EXPECT_EQ(status_role(), "danger");
    EXPECT_TRUE(child<QPushButton>("connectButton")->isEnabled());
    EXPECT_EQ(ConnectWindow::running_workers(), 0);  // no check was started
}

TEST_F(ConnectWindowTest, FailedCheckKeepsTheWindowOpenWithConnectEnabled) {
    TestHttpServer server;
    server.reply("GET", "/health", HttpReply::json(R"({"detail":"Not Found"})", 404));
    open(false);
    ASSERT_TRUE(wait_until([&] { return search_done(); }));
    child<QLineEdit>("addressLineEdit")->setText(QString::fromStdString(server.url()));
    auto* connect = child<QPushButton>("connectButton");
    QTest::mouseClick(connect, Qt::LeftButton);
    // Connect is disabled while the check runs, and the status keeps the secondary style until the
    // answer.
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_EQ(status_role(), "secondary");

    ASSERT_TRUE(wait_until([&] { return connect->isEnabled(); }));
    // A non-success HTTP answer is reported with its status code, and Connect is enabled again.
    EXPECT_EQ(status(), QString::fromStdString(server.url() + " answered with HTTP 404."));
    EXPECT_EQ(status_role(), "danger");
    EXPECT_TRUE(window_->isVisible());
    // A failed check writes no config and calls no callback.
    EXPECT_FALSE(config_file_written());
    EXPECT_EQ(connected_, 0);

    // The user may retry at once; a good answer now connects.
    server.reply("GET", "/health", HttpReply::json(R"({"status":"ok"})"));
    // Return in the address entry starts a new check just as Connect does.
    QTest::keyClick(child<QLineEdit>("addressLineEdit"), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return connected_ == 1; }));
}

// ------------------------------------------------------------------ leaving the window

struct LeaveCase {
    const char* name;
    // Selects a Cancel button and the cancelled callback, or a Quit button.
    bool allow_cancel;
    // Leaves through the window's close instead of clicking the button.
    bool by_close_button;
};

class Leaving : public ConnectWindowTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leaving, CancelReturnsQuitEndsTheProgram) {
    const auto& c = GetParam();
    open(c.allow_cancel);
    ASSERT_TRUE(wait_until([&] { return search_done(); }));
    const char* button_name = c.allow_cancel ? "cancelButton" : "quitButton";
    auto* button = child<QPushButton>(button_name);
    EXPECT_EQ(button->text(), c.allow_cancel ? "Cancel" : "Quit");
    if (c.by_close_button)
        window_->close();
    else
        QTest::mouseClick(button, Qt::LeftButton);

    ASSERT_TRUE(wait_until([&] { return window_gone(); }));
    process_events_for(100);
    EXPECT_EQ(connected_, 0);
    EXPECT_FALSE(config_file_written());
    // Cancel only closes the window and reports it; Quit also deletes the root widget.
    if (c.allow_cancel) {
        EXPECT_EQ(cancelled_, 1);
        EXPECT_FALSE(root_.isNull());
    } else {
        EXPECT_EQ(cancelled_, 0);
        EXPECT_TRUE(root_.isNull());  // the root's end is the program's end
    }
}

INSTANTIATE_TEST_SUITE_P(ConnectWindow, Leaving,
                         ::testing::Values(LeaveCase{"CancelButton", true, false}, LeaveCase{"CancelByClose", true, true},
                                           LeaveCase{"QuitButton", false, false}, LeaveCase{"QuitByClose", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectWindowTest, SearchRunsOnANamedWorkerAndASecondRequestIsIgnored) {
    UdpResponder responder({reply(9300, "Shop")});
    // A longer search than elsewhere, so it is still running while the thread name is read.
    env_.probe_only(responder.port(), 1.5);
    open(true);
    EXPECT_TRUE(window_->searching());
    // The kernel keeps 15 characters of a thread's name; the worker names itself as it starts.
    EXPECT_TRUE(wait_until([] { return thread_names().count("kavoru-discover") == 1; }, 1000));
    EXPECT_TRUE(window_->searching());
    // Neither a direct search() nor a click on the disabled button starts a second search; the
    // responder's single datagram below proves only one probe went out.
    window_->search();
    QTest::mouseClick(child<QPushButton>("searchAgainButton"), Qt::LeftButton);  // disabled
    ASSERT_TRUE(wait_until([&] { return search_done(); }));
    EXPECT_EQ(responder.received().size(), 1u);

    // Once idle the button starts a new search, which clears the table until results arrive.
    QTest::mouseClick(child<QPushButton>("searchAgainButton"), Qt::LeftButton);
    EXPECT_TRUE(window_->searching());
    EXPECT_EQ(child<QTreeWidget>("resultsTreeWidget")->topLevelItemCount(), 0);
    ASSERT_TRUE(wait_until([&] { return search_done(); }));
    EXPECT_EQ(responder.received().size(), 2u);
    EXPECT_EQ(child<QTreeWidget>("resultsTreeWidget")->topLevelItemCount(), 1);
}

// Cancelling mid-search closes the window at once; the worker still finishes, but its result must
// not reach the deleted window.
TEST_F(ConnectWindowTest, ClosingDuringASearchDropsItsResult) {
    UdpResponder responder({reply(9400, "Late Shop")});
    env_.probe_only(responder.port(), 0.8);
    open(true);
    ASSERT_TRUE(window_->searching());
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return window_gone(); }));
    ASSERT_TRUE(wait_until([] { return ConnectWindow::running_workers() == 0; }));
    process_events_for(300);  // three polls' worth: nothing may be applied now
    EXPECT_EQ(responder.received().size(), 1u);  // the search did run to its end
    EXPECT_EQ(cancelled_, 1);
    EXPECT_EQ(connected_, 0);
}

TEST_F(ConnectWindowTest, ClosingDuringACheckDropsItsResult) {
    TestHttpServer server;
    std::promise<void> release;
    // Shared so the handler lambda can hold a copy and block on it.
    std::shared_future<void> released = release.get_future().share();
    // The handler holds the health check open until the test releases it, so the check is still in
    // flight when the window closes.
    server.on("GET", "/health", [released](const RecordedRequest&) {
        released.wait();
        return HttpReply::json(R"({"status":"ok"})");
    });
    open(true);
    ASSERT_TRUE(wait_until([&] { return search_done(); }));
    child<QLineEdit>("addressLineEdit")->setText(QString::fromStdString(server.url()));
    QTest::mouseClick(child<QPushButton>("connectButton"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return server.requests().size() == 1; }));
    // The health check runs on a thread named kavoru-connect.
    EXPECT_TRUE(thread_names().count("kavoru-connect"));

    window_->close();  // the close button, while the check waits for its answer
    ASSERT_TRUE(wait_until([&] { return window_gone(); }));
    // Released only after the window is gone, so the answer arrives for a window that no longer
    // exists.
    release.set_value();
    ASSERT_TRUE(wait_until([] { return ConnectWindow::running_workers() == 0; }));
    process_events_for(300);
    EXPECT_EQ(connected_, 0);
    EXPECT_EQ(cancelled_, 1);
    EXPECT_FALSE(config_file_written());
    // The configured address stays the default one.
    EXPECT_EQ(config().server_url, "http://127.0.0.1:8000");
    // No connection is logged for the dropped check.
    for (const auto& line : env_.log_lines()) EXPECT_EQ(line.find("Terminal connected"), std::string::npos) << line;
}

TEST_F(ConnectWindowTest, Layout) {
    open(false);
    EXPECT_EQ(window_->windowTitle(), "Connect to Server");
    EXPECT_EQ(window_->size(), QSize(540, 500));
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());  // not resizable
    EXPECT_TRUE(window_->isWindow());
    EXPECT_EQ(window_->parentWidget(), root_.data());
    EXPECT_EQ(child<QLabel>("titleLabel")->text(), "Connect to Server");
    EXPECT_EQ(child<QLabel>("subtitleLabel")->text(), "Choose the computer running Kavoru Server");
    EXPECT_EQ(child<QLabel>("hintLabel")->text(), "e.g. 192.168.1.10   or   192.168.1.10:8000");
    auto* table = child<QTreeWidget>("resultsTreeWidget");
    // The Store column is 250 pixels wide.
    EXPECT_EQ(table->columnWidth(0), 250);
    EXPECT_EQ(table->property("kvRole").toString(), "primary");
    auto* connect = child<QPushButton>("connectButton");
    auto* quit = child<QPushButton>("quitButton");
    EXPECT_EQ(connect->property("kvRole").toString(), "primary");
    // The quit button carries an outline variant instead of a role.
    EXPECT_EQ(quit->property("kvVariant").toString(), "outline");
    // "Connect" at the right edge, the other button to its left.
    EXPECT_LT(quit->geometry().right(), connect->geometry().left());
    ASSERT_TRUE(wait_until([&] { return search_done(); }));
}

}  // namespace
}  // namespace kavoru
