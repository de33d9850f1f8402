// The home page against the real store server: the store-wide day for administrators and
// managers with the low-stock alerts, a cashier's own day, and failed loads.
#include "ui/home_tab.h"

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "api/json.h"
#include "api/product_api.h"
#include "api/sale_api.h"
#include "api/settings_api.h"
#include "api/user_api.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "server_process.h"
#include "session.h"
#include "settings_cache.h"
#include "store_accounts.h"
#include "ui/theme.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::HomeTab;

// What one stat card shows: its title, its value and the colour of a pixel sampled from its
// rendering.
struct Card {
    QString title;
    QString value;
    QColor colour;  // the card's fill as drawn
};
// Colour is part of equality, so a card drawn in the wrong role fails the comparison.
bool operator==(const Card& a, const Card& b) {
    return a.title == b.title && a.value == b.value && a.colour == b.colour;
}
// Lets gtest print cards readably in failure messages.
std::ostream& operator<<(std::ostream& out, const Card& c) {
    return out << c.title.toStdString() << " = " << c.value.toStdString() << " on " << c.colour.name().toStdString();
}

// The fill expected for a role, taken from the same theme::colour used by the theme.
QColor fill(theme::Role role) { return theme::colour(role); }

// A store of three products, a cashier and a manager; the cashier and the administrator each
// sell something today.
class HomeTabTest : public ::testing::Test {
protected:
    // server_ is declared before env_, so it is constructed first and its url exists when env_ is
    // built. The theme is applied so that card pixels match theme::colour. Tax 0 makes a sale
    // total exactly price × quantity. Stock starts at Milk 10, Bread 3 and Eggs 0.
    HomeTabTest() : env_(server_.url()), area_(new QWidget) {
        theme::apply(*static_cast<QApplication*>(QApplication::instance()));
        new QVBoxLayout(area_);
        area_->resize(1000, 700);
        prepare_admin();
        settings_api::update_settings(Json{{"tax_rate_percent", 0}, {"currency_symbol", "Ksh"}});
        add_user("carol", "cashier");
        add_user("mike", "manager");
        milk_ = add_product("Milk", 1.5, 10);
        bread_ = add_product("Bread", 2.25, 3);
        eggs_ = add_product("Eggs", 4.0, 0);
    }
    // Deleting the area also deletes any page built in it, because the page is its child.
    ~HomeTabTest() override { delete area_.data(); }

public:
    // Public so that FailedLoad's static helpers can call it through a HomeTabTest reference,
    // which protected access would not allow.
    void stop_server() { server_.stop(); }

protected:

    // The page as the dashboard builds it: settings refreshed just before.
    HomeTab* open_as(const std::string& username, const std::string& password) {
        sign_in(username, password);
        settings_cache().refresh();
        // Each call builds a new page in the area, and page_ points at the latest one.
        page_ = new HomeTab(area_);
        area_->layout()->addWidget(page_);
        area_->show();
        return page_;
    }
    std::vector<Card> cards() const {
        std::vector<Card> out;
        // Cards are found by object name. ensurePolished applies the stylesheet before grab(), and
        // pixel (2, 2) of the grabbed image is taken as the card's fill.
        for (QFrame* card : page_->findChildren<QFrame*>("statCardFrame")) {
            card->ensurePolished();
            out.push_back({card->findChild<QLabel*>("statTitleLabel")->text(),
                           card->findChild<QLabel*>("statValueLabel")->text(),
                           card->grab().toImage().pixelColor(2, 2)});
        }
        return out;
    }
    QStringList alert_lines() const {
        QStringList out;
        for (QLabel* line : page_->findChildren<QLabel*>("lowStockLineLabel")) out << line->text();
        return out;
    }
    // A missing heading label means the page has no low-stock area at all.
    bool has_alert_heading() const { return page_->findChild<QLabel*>("lowStockHeadingLabel") != nullptr; }
    QString text(const char* name) const { return page_->findChild<QLabel*>(name)->text(); }

    ServerProcess server_;
    TillEnvironment env_;
    // Nothing is queued by default, so any dialog a test does not expect fails it.
    DialogScript dialogs_;
    QPointer<QWidget> area_;
    HomeTab* page_ = nullptr;
    std::int64_t milk_ = 0;
    std::int64_t bread_ = 0;
    std::int64_t eggs_ = 0;
};

// Opened before any sale, the cashier sees three zero cards. Then carol sells 3 Milk (4.50) and 1
// Bread (2.25), and the admin sells 2 Bread. Carol's day is therefore 2 sales, 6.75 revenue and 3
// items: 4 sold minus the 1 refunded.
TEST_F(HomeTabTest, CashierSeesOnlyTheirOwnDayWithRefundsTakenOffTheItems) {
    open_as("carol", kUserPassword);
    EXPECT_EQ(text("greetingLabel"), "Welcome, carol");
    EXPECT_EQ(text("subLineLabel"), "Here's what's happening today.");
    EXPECT_EQ(cards(), (std::vector<Card>{{"My Sales Today", "0", fill(theme::Role::Info)},
                                          {"My Revenue Today", "Ksh 0.00", fill(theme::Role::Success)},
                                          {"Items Sold", "0", fill(theme::Role::Info)}}));

    // Sales are attributed to whoever is signed in, so the session is switched before each
    // seller's sales.
    sign_in("carol", kUserPassword);
    const Json milk_sale = sell(milk_, 3, 1.5);
    sell(bread_, 1, 2.25);
    sign_in_admin();
    sell(bread_, 2, 2.25);  // not the cashier's
    // Refunds one unit of the milk sale's first item, identified by the sale item id returned with
    // the sale.
    sale_api::refund(get_int(milk_sale, "id"), Json::array({Json{{"sale_item_id", milk_sale["items"][0]["id"]},
                                                                 {"quantity", 1}}}),
                     "damaged");

    // The refresh reads with the current session, so carol signs back in before it.
    sign_in("carol", kUserPassword);
    page_->refresh();
    // Three milk with one refunded count two; the revenue stays the sales' totals.
    EXPECT_EQ(cards(), (std::vector<Card>{{"My Sales Today", "2", fill(theme::Role::Info)},
                                          {"My Revenue Today", "Ksh 6.75", fill(theme::Role::Success)},
                                          {"Items Sold", "3", fill(theme::Role::Info)}}));
    EXPECT_FALSE(has_alert_heading()) << "a cashier's view has no low-stock area";
    EXPECT_TRUE(alert_lines().isEmpty());

    // The greeting keeps the user of the dashboard's build.
    sign_in("mike", kUserPassword);
    // Refreshed as mike, the greeting still shows carol, and no dialog appears.
    page_->refresh();
    EXPECT_EQ(text("greetingLabel"), "Welcome, carol");
    EXPECT_TRUE(dialogs_.seen().empty());
}

// One store-wide case: who opens the page, the low-stock threshold, whether 12 eggs arrive, and
// the expected cards and alert lines.
struct StoreCase {
    const char* name;
    std::string username;
    std::string password;
    std::int64_t threshold;
    bool eggs_restocked;
    std::vector<Card> cards;
    QStringList alerts;
};

class StoreWide : public HomeTabTest, public ::testing::WithParamInterface<StoreCase> {};

// The store's day is carol's 3 Milk (4.50) plus the admin's 1 Bread (2.25): 2 sales, 6.75 revenue
// and 4 items. That leaves Milk 7, Bread 2 and Eggs 0 (or 12 after the restock).
TEST_P(StoreWide, ShowsTheWholeStoresDayAndLowStock) {
    const StoreCase& c = GetParam();
    sign_in("carol", kUserPassword);
    sell(milk_, 3, 1.5);
    sign_in_admin();
    sell(bread_, 1, 2.25);
    settings_api::update_settings(Json{{"low_stock_threshold", c.threshold}});
    if (c.eggs_restocked) product_api::stock_adjust(eggs_, 12, "delivery");

    open_as(c.username, c.password);
    EXPECT_EQ(cards(), c.cards);
    EXPECT_EQ(has_alert_heading(), !c.alerts.isEmpty());
    if (has_alert_heading()) {
        EXPECT_EQ(text("lowStockHeadingLabel"), "Low Stock Alerts");
    }
    EXPECT_EQ(alert_lines(), c.alerts);
    for (QLabel* line : page_->findChildren<QLabel*>("lowStockLineLabel")) {
        line->ensurePolished();
        // Each alert line must be drawn in the Danger colour.
        EXPECT_EQ(line->palette().color(line->foregroundRole()), fill(theme::Role::Danger));
    }

    // Rebuilt, not added to, on the next showing.
    page_->refresh();
    // Four cards again, not eight, shows that the page rebuilds on refresh instead of appending.
    EXPECT_EQ(cards().size(), 4u);
    EXPECT_EQ(alert_lines(), c.alerts);
    EXPECT_TRUE(dialogs_.seen().empty());
}

// The threshold is inclusive. At 5, Eggs 0 and Bread 2 are listed and Milk 7 is not. At 0, only
// Eggs is listed. At 1 with Eggs restocked to 12, nothing is listed, and the card falls back to
// the Secondary colour.
INSTANTIATE_TEST_SUITE_P(
    HomeTab, StoreWide,
    ::testing::Values(
        // Eggs 0, Bread 2 left after today's sale, Milk 7: lowest first, as the server lists them.
        StoreCase{"admin_with_low_stock", "admin", kAdminNewPassword, 5, false,
                  {{"Today's Revenue", "Ksh 6.75", fill(theme::Role::Success)},
                   {"Today's Sales", "2", fill(theme::Role::Info)},
                   {"Items Sold Today", "4", fill(theme::Role::Info)},
                   {"Low Stock Items", "2", fill(theme::Role::Danger)}},
                  {"  • Eggs — 0 left", "  • Bread — 2 left"}},
        StoreCase{"manager_sees_the_same_store", "mike", kUserPassword, 0, false,
                  {{"Today's Revenue", "Ksh 6.75", fill(theme::Role::Success)},
                   {"Today's Sales", "2", fill(theme::Role::Info)},
                   {"Items Sold Today", "4", fill(theme::Role::Info)},
                   {"Low Stock Items", "1", fill(theme::Role::Danger)}},
                  {"  • Eggs — 0 left"}},
        StoreCase{"manager_with_nothing_low", "mike", kUserPassword, 1, true,
                  {{"Today's Revenue", "Ksh 6.75", fill(theme::Role::Success)},
                   {"Today's Sales", "2", fill(theme::Role::Info)},
                   {"Items Sold Today", "4", fill(theme::Role::Info)},
                   {"Low Stock Items", "0", fill(theme::Role::Secondary)}},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ failed loads

struct FailureCase {
    const char* name;
    std::string username;
    // Called with the fixture after the page has loaded once, to make the next refresh fail.
    void (*break_it)(HomeTabTest&);
    QString title;
};

class FailedLoad : public HomeTabTest, public ::testing::WithParamInterface<FailureCase> {
public:
    // An administrator takes the manager's rights away while the manager is signed in.
    static void demote_manager(HomeTabTest&) {
        // The manager's user record and token are copied before the admin sign-in replaces them,
        // then restored. The page still sees the old manager record and asks for the store view,
        // which the server now refuses.
        const Json who = *session().user;
        const std::string token = *session().token;
        sign_in_admin();
        user_api::update_user(get_int(who, "id"), Json{{"role", "cashier"}});
        session().set_login(token, who);
    }
    // Stopping the server makes the next request fail to connect.
    static void server_gone(HomeTabTest& t) { t.stop_server(); }
};

// The first load succeeds, with 4 cards for mike and 3 for carol. After the break, a refresh must
// raise one Error dialog, clear the cards and alerts, and keep the greeting and sub-line.
TEST_P(FailedLoad, ReportsItsTitledErrorOnceAndKeepsTheGreeting) {
    const FailureCase& c = GetParam();
    open_as(c.username, kUserPassword);
    ASSERT_EQ(cards().size(), c.username == "mike" ? 4u : 3u);

    c.break_it(*this);
    // One OK is queued for the single expected error. A second dialog would have no answer.
    dialogs_.answer_ok();
    page_->refresh();
    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs_.seen()[0].title, c.title);
    EXPECT_FALSE(dialogs_.seen()[0].text.isEmpty());
    EXPECT_TRUE(cards().empty());
    EXPECT_FALSE(has_alert_heading());
    EXPECT_EQ(text("greetingLabel"), QString::fromStdString("Welcome, " + c.username));
    EXPECT_EQ(text("subLineLabel"), "Here's what's happening today.");
}

// A refused request keeps the page's own title, while a connection failure gets "Connection Error"
// in its place.
INSTANTIATE_TEST_SUITE_P(
    HomeTab, FailedLoad,
    ::testing::Values(FailureCase{"store_view_refused", "mike", &FailedLoad::demote_manager, "Could Not Load Dashboard"},
                      FailureCase{"cashier_view_unreachable", "carol", &FailedLoad::server_gone, "Connection Error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavoru
