// The sign-in sequence through the program's shell against the real store server: login,
// forced password change, store setup, dashboard, logout and the next login.
#include "ui/sign_in.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "api/product_api.h"
#include "config.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "server_process.h"
#include "session.h"
#include "settings_cache.h"
#include "store_accounts.h"
#include "test_http_server.h"
#include "ui/app.h"
#include "ui/change_password_window.h"
#include "ui/login_window.h"
#include "ui/pos_dashboard.h"
#include "ui/store_setup_window.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::App;
using ui::ChangePasswordWindow;
using ui::LoginWindow;
using ui::POSDashboard;
using ui::StoreSetupWindow;

// The pages a role should get, from the rows of the page table that exist in this build.
std::vector<std::string> pages_for(const std::string& role, const std::string& mode) {
    std::vector<std::string> keys;
    for (const ui::PageRow& row : ui::page_table()) {
        if (!row.make) continue;
        bool shown = false;
        switch (row.when) {
            case ui::PageWhen::Always: shown = true; break;
            case ui::PageWhen::Restaurant: shown = mode == "restaurant"; break;
            case ui::PageWhen::Staff: shown = role == "admin" || role == "manager"; break;
            case ui::PageWhen::Admin: shown = role == "admin"; break;
        }
        if (shown) keys.push_back(row.key);
    }
    return keys;
}

class SignIn : public ::testing::Test {
protected:
    ~SignIn() override { process_events_for(100); }

    // The one visible window of type W owned by the main window, or null.
    template <typename W>
    W* shown(App& app) {
        if (!app.root()) return nullptr;
        for (W* w : app.root()->findChildren<W*>())
            if (w->isVisible()) return w;
        return nullptr;
    }
    template <typename W>
    W* wait_for(App& app) {
        W* found = nullptr;
        wait_until([&] { return (found = shown<W>(app)) != nullptr; }, 10000);
        return found;
    }
    template <typename T>
    static T* child(QWidget* window, const char* name) {
        T* w = window ? window->findChild<T*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void log_in(App& app, const QString& username, const QString& password) {
        LoginWindow* login = wait_for<LoginWindow>(app);
        ASSERT_NE(login, nullptr);
        QTest::keyClicks(child<QLineEdit>(login, "usernameLineEdit"), username);
        QTest::keyClicks(child<QLineEdit>(login, "passwordLineEdit"), password);
        QTest::mouseClick(child<QPushButton>(login, "loginButton"), Qt::LeftButton);
    }
    // Indexes of `wanted` in the log, in order; -1 for a line that is missing.
    static std::vector<long> positions(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
        std::vector<long> out;
        for (const auto& w : wanted) {
            auto it = std::find(lines.begin(), lines.end(), w);
            out.push_back(it == lines.end() ? -1 : it - lines.begin());
        }
        return out;
    }

    DialogScript dialogs_;
};

TEST_F(SignIn, AdministratorOfANewStoreChangesPasswordSetsUpAndLandsOnTheDashboard) {
    ServerProcess server;
    TillEnvironment env(server.url());
    App app([] {});
    app.start();
    log_in(app, "admin", "admin-pass-1");

    // 1. The forced password change, with the main window hidden.
    ChangePasswordWindow* password = wait_for<ChangePasswordWindow>(app);
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->forced());
    EXPECT_FALSE(app.root()->isVisible());
    EXPECT_EQ(shown<StoreSetupWindow>(app), nullptr);
    QTest::keyClicks(child<QLineEdit>(password, "currentPasswordLineEdit"), "admin-pass-1");
    QTest::keyClicks(child<QLineEdit>(password, "newPasswordLineEdit"), "admin-new-9");
    QTest::keyClicks(child<QLineEdit>(password, "confirmPasswordLineEdit"), "admin-new-9");
    QTest::mouseClick(child<QPushButton>(password, "changePasswordButton"), Qt::LeftButton);

    // 2. The wizard, offering sample products on the empty catalogue.
    StoreSetupWindow* wizard = wait_for<StoreSetupWindow>(app);
    ASSERT_NE(wizard, nullptr);
    EXPECT_FALSE(session().must_reset_password());
    EXPECT_FALSE(app.root()->isVisible());
    EXPECT_EQ(shown<ChangePasswordWindow>(app), nullptr);
    ASSERT_TRUE(wizard->samples_offered());
    auto* name = child<QLineEdit>(wizard, "storeNameLineEdit");
    name->clear();
    QTest::keyClicks(name, "Corner Shop");
    QTest::mouseClick(child<QPushButton>(wizard, "finishSetupButton"), Qt::LeftButton);

    // 3. The dashboard, in the main window, shown and maximised.
    POSDashboard* dashboard = wait_for<POSDashboard>(app);
    ASSERT_NE(dashboard, nullptr);
    EXPECT_TRUE(app.root()->isVisible());
    EXPECT_TRUE(app.root()->isMaximized());
    EXPECT_EQ(app.root()->windowTitle(), "Kavoru — admin (admin)");
    EXPECT_EQ(shown<StoreSetupWindow>(app), nullptr);
    EXPECT_EQ(shown<LoginWindow>(app), nullptr);
    EXPECT_EQ(dashboard->page_keys(), pages_for("admin", "retail"));
    EXPECT_EQ(child<QLabel>(dashboard, "storeNameLabel")->text(), "Corner Shop");
    EXPECT_TRUE(dialogs_.seen().empty());

    // 4. The dashboard takes input: a click through the window system, which drops input for
    //    windows a modal one blocks, opens the Sales page.
    QWidget* sales_label = child<QWidget>(dashboard, "salesNavLabel");
    ASSERT_NE(sales_label, nullptr);
    ASSERT_NE(dashboard->page_panel("sales"), nullptr);
    QWindow* main_window = app.root()->windowHandle();
    ASSERT_NE(main_window, nullptr);
    QPoint at_sales;
    ASSERT_TRUE(wait_until([&] {  // once the maximised layout has settled
        at_sales = sales_label->mapTo(app.root(), sales_label->rect().center());
        return app.root()->childAt(at_sales) == sales_label;
    }));
    QTest::mouseClick(main_window, Qt::LeftButton, {}, at_sales);
    EXPECT_TRUE(wait_until([&] { return dashboard->page_panel("sales")->isVisible(); }, 2000));

    const Json products = product_api::list_products();
    ASSERT_TRUE(products.is_array());
    ASSERT_FALSE(products.empty());
    const auto lines = env.log_lines();
    const auto at = positions(lines, {"INFO Logged in as admin (role=admin)",
                                      "INFO Fresh install detected, showing store setup",
                                      "INFO Loaded " + std::to_string(products.size()) + " sample products (retail)"});
    EXPECT_TRUE(at[0] >= 0 && at[0] < at[1] && at[1] < at[2]) << at[0] << " " << at[1] << " " << at[2];
}

TEST_F(SignIn, ManagerSkipsTheWizardAndLogoutLeavesNothingForTheNextUser) {
    ServerProcess server;
    TillEnvironment env(server.url());
    prepare_admin();
    add_user("mara", "manager");
    add_user("carl", "cashier");
    session().clear();

    App app([] {});
    app.start();
    log_in(app, "mara", kUserPassword);

    // Setup is not done, but only an administrator is taken through it.
    POSDashboard* dashboard = wait_for<POSDashboard>(app);
    ASSERT_NE(dashboard, nullptr);
    EXPECT_FALSE(settings_cache().setup_completed());
    EXPECT_EQ(shown<StoreSetupWindow>(app), nullptr);
    EXPECT_EQ(app.root()->windowTitle(), "Kavoru — mara (manager)");
    EXPECT_EQ(dashboard->page_keys(), pages_for("manager", "retail"));

    // A window opened from the dashboard: the normal password change.
    QTest::mouseClick(child<QPushButton>(dashboard, "changePasswordButton"), Qt::LeftButton);
    QPointer<ChangePasswordWindow> opened = wait_for<ChangePasswordWindow>(app);
    ASSERT_FALSE(opened.isNull());
    EXPECT_FALSE(opened->forced());
    QPointer<POSDashboard> old_dashboard = dashboard;

    // Logout: every request from here on would reach the recorder instead of the store.
    TestHttpServer recorder;
    config().server_url = recorder.url();
    QTest::mouseClick(child<QPushButton>(dashboard, "logoutButton"), Qt::LeftButton);
    LoginWindow* login = wait_for<LoginWindow>(app);
    ASSERT_NE(login, nullptr);
    process_events_for(100);
    EXPECT_TRUE(old_dashboard.isNull());
    EXPECT_TRUE(opened.isNull());
    EXPECT_FALSE(app.root()->isVisible());
    EXPECT_FALSE(session().is_authenticated());
    EXPECT_TRUE(recorder.requests().empty());
    // Nothing of the dashboard is left in the main window but the login window.
    const auto children = app.root()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children.size(), 1);
    const auto lines = env.log_lines();
    EXPECT_EQ(lines.back(), "INFO Logged out user=mara");

    // The next login, by a cashier, builds a dashboard of its own.
    config().server_url = server.url();
    log_in(app, "carl", kUserPassword);
    dashboard = wait_for<POSDashboard>(app);
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(app.root()->windowTitle(), "Kavoru — carl (cashier)");
    EXPECT_EQ(dashboard->page_keys(), pages_for("cashier", "retail"));
    EXPECT_TRUE(child<QLabel>(dashboard, "userNameLabel")->text().endsWith(" carl"));
    EXPECT_EQ(app.root()->findChildren<POSDashboard*>().size(), 1);
    EXPECT_TRUE(dialogs_.seen().empty());
    const auto all = env.log_lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "INFO Fresh install detected, showing store setup"), 0);
}

TEST_F(SignIn, ExpiredSessionDuringTheForcedChangeGoesBackToTheLogin) {
    ServerProcess server;
    TillEnvironment env(server.url());
    App app([] {});
    app.start();
    log_in(app, "admin", "admin-pass-1");
    ChangePasswordWindow* password = wait_for<ChangePasswordWindow>(app);
    ASSERT_NE(password, nullptr);

    // The token stops working (as after its expiry): every attempt is refused with 401.
    session().token = "no-longer-valid";
    dialogs_.answer_ok();
    QTest::keyClicks(child<QLineEdit>(password, "currentPasswordLineEdit"), "admin-pass-1");
    QTest::keyClicks(child<QLineEdit>(password, "newPasswordLineEdit"), "admin-new-9");
    QTest::keyClicks(child<QLineEdit>(password, "confirmPasswordLineEdit"), "admin-new-9");
    QTest::mouseClick(child<QPushButton>(password, "changePasswordButton"), Qt::LeftButton);

    ASSERT_NE(wait_for<LoginWindow>(app), nullptr);
    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].title, "Session Expired");
    EXPECT_EQ(shown<ChangePasswordWindow>(app), nullptr);
    EXPECT_FALSE(app.root()->isVisible());
    EXPECT_EQ(env.log_lines().back(), "INFO Logged out user=admin");
}

}  // namespace
}  // namespace kavoru
