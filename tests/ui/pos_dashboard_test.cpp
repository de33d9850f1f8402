// The dashboard against the real store server: which pages each role gets in each business
// mode, the main window's title and state, and switching pages (with pages of the test's own
// where the pages of the program do not allow a switch yet).
#include "ui/pos_dashboard.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "api/settings_api.h"
#include "api/json.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "server_process.h"
#include "session.h"
#include "settings_cache.h"
#include "store_accounts.h"
#include "ui/sidebar.h"
#include "ui/theme.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::POSDashboard;

// One server for the file: the page sets depend on the role and mode only.
class DashboardTest : public ::testing::Test {
protected:
    // One server process serves the whole suite. The environment here is local and only lasts for
    // the setup: it creates the admin account, a manager (mike) and a cashier (carol). Clearing
    // the session means no test starts signed in.
    static void SetUpTestSuite() {
        server_ = std::make_unique<ServerProcess>();
        TillEnvironment env(server_->url());
        prepare_admin();
        add_user("mike", "manager");
        add_user("carol", "cashier");
        session().clear();
    }
    // Releases the shared server after the last test of the suite.
    static void TearDownTestSuite() { server_.reset(); }

    // Each test gets its own environment pointed at the shared server and a bare top-level widget
    // as the main window. The zero-margin layout lets the dashboard fill it, and the emptied
    // settings cache keeps a store name or mode cached by an earlier test from showing.
    DashboardTest() : env_(server_->url()), root_(new QWidget) {
        theme::apply(*static_cast<QApplication*>(QApplication::instance()));
        auto* layout = new QVBoxLayout(root_);
        layout->setContentsMargins(0, 0, 0, 0);
        settings_cache().set_data(Json::object());
    }
    // Pending events run for 20 before the root goes, so queued work still finds its widgets.
    // root_ is a QPointer, so data() is null if the root is already gone, and deleting null does
    // nothing.
    ~DashboardTest() override {
        process_events_for(20);
        delete root_.data();
    }

    // Store settings can only be changed under the admin's session, so sign-in comes first. The
    // session is cleared afterwards, so the caller must sign in as the user it wants before
    // building a dashboard.
    static void set_store(const Json& members) {
        sign_in_admin();
        settings_api::update_settings(members);
        session().clear();
    }
    POSDashboard* build() {
        // The two callbacks count logouts and password-change requests. dashboard_ is a QPointer,
        // so it turns null when the dashboard is destroyed.
        dashboard_ = new POSDashboard(root_, [this] { ++logouts_; }, [this] { ++password_changes_; });
        return dashboard_;
    }
    QStringList nav_labels() const {
        QStringList out;
        for (const std::string& key : dashboard_->page_keys()) {
            auto* label = dashboard_->findChild<QLabel*>(QString::fromStdString(key) + "NavLabel");
            out << (label ? label->text() : QString("<none>"));
        }
        return out;
    }
    // qobject_cast yields null if the content area's layout is not a stacked layout. The result is
    // then nullptr and the panel comparisons fail rather than crash.
    QWidget* current_panel() const {
        auto* stack = qobject_cast<QStackedLayout*>(dashboard_->content_area()->layout());
        return stack ? stack->currentWidget() : nullptr;
    }

    // Static so every test of the suite reaches the one server started in SetUpTestSuite.
    static std::unique_ptr<ServerProcess> server_;
    TillEnvironment env_;
    // Records the dialogs raised during a test; the page-set test expects none.
    DialogScript dialogs_;
    QPointer<QWidget> root_;
    QPointer<POSDashboard> dashboard_;
    int logouts_ = 0;
    int password_changes_ = 0;
};
// Out-of-class definition the static member needs.
std::unique_ptr<ServerProcess> DashboardTest::server_;

// ------------------------------------------------------------------ page sets

// Every page a user may see, in sidebar order, with its label.
const std::vector<std::pair<std::string, QString>> kAllPages = {
    {"home", "🏠 Home"},
    {"sales", "🛒 Sales"},
    {"orders", "🍽️ Orders"},
    {"products", "📦 Products"},
    {"sales_history", "🧾 Sales History"},
    {"receiving", "📥 Receiving"},
    {"reports", "📊 Reports"},
    {"users", "👥 Users"},
    {"audit", "🛡️ Audit Log"},
    {"backup", "💾 Backup & Restore"},
    {"settings", "⚙️ Settings"},
};

// name becomes the suffix of each instantiated test's name.
struct PageSetCase {
    const char* name;
    std::string username;
    std::string password;
    std::string role;
    std::string mode;
    std::vector<std::string> keys;  // every page of the role and mode, built or still to come
};

class PageSets : public DashboardTest, public ::testing::WithParamInterface<PageSetCase> {};

TEST_P(PageSets, RoleAndModeChooseThePagesInSidebarOrder) {
    const PageSetCase& c = GetParam();
    // The store name carries the mode, so each case checks a different name on the rail. This runs
    // before sign-in because set_store clears the session.
    set_store(Json{{"store_name", "Shop " + c.mode}, {"business_mode", c.mode}});
    sign_in(c.username, c.password);
    build();

    // Pages whose module is not in the build yet are absent; the rest keep the table's order.
    std::map<std::string, bool> built;
    // A row whose make is null is a page not built yet. Such a page must not appear even when the
    // role allows it.
    for (const ui::PageRow& row : ui::page_table()) built[row.key] = row.make != nullptr;
    std::vector<std::string> expected_keys;
    QStringList expected_labels;
    // Walks kAllPages in sidebar order and keeps each page that is both allowed and built. For
    // example, a retail cashier allows home, sales, products and sales_history; if products had no
    // make, the expected keys would be home, sales, sales_history. built.at throws for a key
    // missing from the page table, so both lists must name the same pages.
    for (const auto& [key, label] : kAllPages) {
        const bool allowed = std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
        if (allowed && built.at(key)) {
            expected_keys.push_back(key);
            // The sidebar shows each label after two leading spaces.
            expected_labels << "  " + label;
        }
    }
    EXPECT_EQ(dashboard_->page_keys(), expected_keys);
    EXPECT_EQ(nav_labels(), expected_labels);
    // The reverse check: every row of the program's table must be in kAllPages with the same
    // label, so neither list can drift from the other.
    for (const ui::PageRow& row : ui::page_table()) {
        const auto it = std::find_if(kAllPages.begin(), kAllPages.end(), [&](const auto& p) { return p.first == row.key; });
        ASSERT_NE(it, kAllPages.end()) << row.key;
        EXPECT_EQ(QString::fromUtf8(row.label), it->second) << row.key;
    }

    // For carol this is "Kavoru — carol (cashier)".
    EXPECT_EQ(root_->windowTitle(), QString::fromStdString("Kavoru — " + c.username + " (" + c.role + ")"));
    EXPECT_TRUE(root_->isVisible());
    // windowState is a set of flags, so the maximized bit is tested alone.
    EXPECT_TRUE(root_->windowState() & Qt::WindowMaximized);
    // The settings were refreshed while building: the rail names the store as the server has it.
    EXPECT_EQ(dashboard_->findChild<QLabel*>("storeNameLabel")->text(), QString::fromStdString("Shop " + c.mode));
    EXPECT_EQ(dashboard_->sidebar()->active_key(), "home");
    EXPECT_EQ(current_panel(), dashboard_->page_panel("home"));
    EXPECT_TRUE(dialogs_.seen().empty());
}

// Restaurant sets add orders after sales. Managers add receiving and reports to a cashier's pages,
// and admins add users, audit, backup and settings to a manager's.
const std::vector<std::string> kCashierPages = {"home", "sales", "products", "sales_history"};
const std::vector<std::string> kCashierRestaurant = {"home", "sales", "orders", "products", "sales_history"};
const std::vector<std::string> kManagerPages = {"home", "sales", "products", "sales_history", "receiving", "reports"};
const std::vector<std::string> kManagerRestaurant = {"home",          "sales",     "orders", "products",
                                                     "sales_history", "receiving", "reports"};
const std::vector<std::string> kAdminPages = {"home",    "sales", "products", "sales_history", "receiving",
                                              "reports", "users", "audit",    "backup",        "settings"};
const std::vector<std::string> kAdminRestaurant = {"home",    "sales",   "orders", "products", "sales_history", "receiving",
                                                   "reports", "users",   "audit",  "backup",   "settings"};

// Each case's name becomes its test-name suffix, e.g. cashier_retail. The admin signs in with
// kAdminNewPassword, while mike and carol use kUserPassword.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, PageSets,
    ::testing::Values(
        PageSetCase{"cashier_retail", "carol", kUserPassword, "cashier", "retail", kCashierPages},
        PageSetCase{"cashier_restaurant", "carol", kUserPassword, "cashier", "restaurant", kCashierRestaurant},
        PageSetCase{"manager_retail", "mike", kUserPassword, "manager", "retail", kManagerPages},
        PageSetCase{"manager_restaurant", "mike", kUserPassword, "manager", "restaurant", kManagerRestaurant},
        PageSetCase{"admin_retail", "admin", kAdminNewPassword, "admin", "retail", kAdminPages},
        PageSetCase{"admin_restaurant", "admin", kAdminNewPassword, "admin", "restaurant", kAdminRestaurant}),
    [](const auto& info) { return std::string(info.param.name); });

// The second sign-in is needed because set_store cleared the session.
TEST_F(DashboardTest, ModeChangedLaterKeepsThePagesUntilTheNextDashboard) {
    set_store(Json{{"business_mode", "retail"}});
    sign_in("carol", kUserPassword);
    build();
    const auto keys = dashboard_->page_keys();
    set_store(Json{{"business_mode", "restaurant"}});
    sign_in("carol", kUserPassword);
    // The cache is brought up to date before home is shown again. Even so, the page list and the
    // mode label still follow the mode read when this dashboard was built.
    settings_cache().refresh();
    dashboard_->show_page("home");
    EXPECT_EQ(dashboard_->page_keys(), keys);
    EXPECT_EQ(dashboard_->findChild<QLabel*>("businessModeLabel")->text(), "Retail POS");
}

// ------------------------------------------------------------------ switching pages

// A page of the test's own that counts its loads and keeps what is typed into it.
struct PageStats {
    // Counts constructor runs; a value above 1 would mean the page was rebuilt.
    int built = 0;
    int reloads = 0;
};
// Global because page constructors are called by the dashboard and cannot reach the fixture. It is
// keyed by page key and cleared at the start of the switching test.
std::map<std::string, PageStats> g_stats;

// Each N is a distinct type with its own key p0, p1, p2, so the table can hold several probe
// pages.
template <int N>
class ProbePage : public QFrame {
public:
    // The area passed in becomes the frame's parent. The line edit holds typed text, so the test
    // can check that a switch keeps it.
    explicit ProbePage(QWidget* area) : QFrame(area) {
        setObjectName(QString("probe%1Frame").arg(N));
        entry = new QLineEdit(this);
        entry->setObjectName("probeLineEdit");
        ++g_stats[key()].built;
    }
    static std::string key() { return "p" + std::to_string(N); }
    // This form of the contract has the page act as its own panel.
    QFrame* frame() { return this; }
    void reload() { ++g_stats[key()].reloads; }
    QLineEdit* entry;
};

// The other form of the contract: a plain object whose panel is a data member.
class PanelMemberPage : public QObject {
public:
    // Parented to the area so it is freed with it, while its panel is a separate frame.
    explicit PanelMemberPage(QWidget* area) : QObject(area), frame(new QFrame(area)) { ++g_stats["plain"].built; }
    void load() { ++g_stats["plain"].reloads; }
    QFrame* frame;
};

TEST_F(DashboardTest, ShowPageRaisesMarksAndReloadsAndPagesKeepTheirState) {
    g_stats.clear();
    sign_in("carol", kUserPassword);
    // admin_only is limited to admins and must be skipped for the cashier. not_built has no make
    // and must be skipped for everyone. plain exercises the data-member form.
    const std::vector<ui::PageRow> table = {
        {"home", "Home", ui::PageWhen::Always, ui::page<ProbePage<0>, &ProbePage<0>::reload>},
        {"p1", "One", ui::PageWhen::Always, ui::page<ProbePage<1>, &ProbePage<1>::reload>},
        {"admin_only", "Admin", ui::PageWhen::Admin, ui::page<ProbePage<2>, &ProbePage<2>::reload>},
        {"not_built", "Later", ui::PageWhen::Always, nullptr},
        {"plain", "Plain", ui::PageWhen::Always, ui::page<PanelMemberPage, &PanelMemberPage::load>},
    };
    // Passing a table replaces the program's own page table for this dashboard.
    dashboard_ = new POSDashboard(root_, [] {}, [] {}, table);

    EXPECT_EQ(dashboard_->page_keys(), (std::vector<std::string>{"home", "p1", "plain"}));
    EXPECT_EQ(g_stats["p0"].built, 1);
    EXPECT_EQ(g_stats["p0"].reloads, 1) << "home is shown once built";
    EXPECT_EQ(g_stats["p1"].reloads, 0);
    EXPECT_EQ(g_stats["p2"].built, 0) << "a cashier's dashboard builds no admin page";
    EXPECT_EQ(current_panel(), dashboard_->page_panel("home"));

    // Text typed here must survive leaving home and coming back.
    auto* home_entry = dashboard_->page_panel("home")->findChild<QLineEdit*>("probeLineEdit");
    QTest::keyClicks(home_entry, "half-filled");

    // By the sidebar, as a user does.
    QTest::mouseClick(dashboard_->findChild<QLabel*>("p1NavLabel"), Qt::LeftButton);
    EXPECT_EQ(current_panel(), dashboard_->page_panel("p1"));
    EXPECT_TRUE(dashboard_->page_panel("p1")->isVisible());
    EXPECT_FALSE(dashboard_->page_panel("home")->isVisible());
    EXPECT_EQ(dashboard_->sidebar()->active_key(), "p1");
    EXPECT_EQ(g_stats["p1"].reloads, 1);

    dashboard_->show_page("plain");
    EXPECT_EQ(current_panel(), dashboard_->page_panel("plain"));
    EXPECT_EQ(g_stats["plain"].reloads, 1);

    dashboard_->show_page("admin_only");  // not on this dashboard: nothing changes
    EXPECT_EQ(current_panel(), dashboard_->page_panel("plain"));
    EXPECT_EQ(dashboard_->sidebar()->active_key(), "plain");

    // Returning to home reloads it a second time but keeps the same object, so the typed text is
    // still there.
    dashboard_->show_page("home");
    EXPECT_EQ(g_stats["p0"].reloads, 2);
    EXPECT_EQ(g_stats["p0"].built, 1) << "pages are never rebuilt";
    EXPECT_EQ(home_entry->text(), "half-filled");
}

TEST_F(DashboardTest, ShowingHomeAgainReloadsItsFiguresFromTheServer) {
    // A tax rate of 0 makes revenue rise by exactly quantity × price: 2 × 2.5 = 5.00.
    set_store(Json{{"tax_rate_percent", 0}, {"currency_symbol", "Ksh"}});
    const auto bread = add_product("Dashboard Bread", 2.5, 40);
    sign_in("admin", kAdminNewPassword);
    build();
    auto revenue_text = [&] {
        // Stat cards share one object name, so the revenue card is found by its title.
        for (auto* card : dashboard_->findChildren<QFrame*>("statCardFrame")) {
            auto* title = card->findChild<QLabel*>("statTitleLabel");
            if (title && title->text() == "Today's Revenue") return card->findChild<QLabel*>("statValueLabel")->text();
        }
        return QString("<no card>");
    };
    const QString before = revenue_text();
    sell(bread, 2, 2.5);
    EXPECT_EQ(revenue_text(), before) << "nothing reloads by itself";
    QTest::mouseClick(dashboard_->findChild<QLabel*>("homeNavLabel"), Qt::LeftButton);
    // mid(4) drops the four characters "Ksh " to leave the number. For example, "Ksh 12.50" gives
    // 12.5, and the card must then read "Ksh 17.50".
    const double was = before.mid(4).toDouble();
    EXPECT_EQ(revenue_text(), QString("Ksh %1").arg(was + 5.0, 0, 'f', 2));
}

TEST_F(DashboardTest, AccountActionsReachTheSignInSequence) {
    sign_in("mike", kUserPassword);
    build();
    QTest::mouseClick(dashboard_->findChild<QPushButton*>("changePasswordButton"), Qt::LeftButton);
    EXPECT_EQ(password_changes_, 1);

    // Logout clears the main window, which destroys the dashboard from inside its own button.
    delete dashboard_.data();
    dashboard_ = new POSDashboard(
        root_,
        [this] {
            ++logouts_;
            // Deletes every direct child of the root, including the dashboard whose logout button
            // is still being handled.
            for (auto* child : root_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
        },
        [] {});
    // A QPointer to the home panel shows whether the page went away with its dashboard.
    QPointer<QWidget> home = dashboard_->page_panel("home");
    QTest::mouseClick(dashboard_->findChild<QPushButton*>("logoutButton"), Qt::LeftButton);
    // The dashboard may be destroyed later than the click, so the test waits up to 2000 for the
    // pointer to clear.
    ASSERT_TRUE(wait_until([&] { return dashboard_.isNull(); }, 2000));
    EXPECT_EQ(logouts_, 1);
    EXPECT_TRUE(home.isNull());
}

}  // namespace
}  // namespace kavoru
