// The navigation rail: what it shows of the store and the user, its items' colours under the
// pointer and when active, clicks, and the account buttons. No server is needed: the rail reads
// the session and the settings cache once, when it is built.
#include "ui/sidebar.h"

#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "api/json.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "session.h"
#include "settings_cache.h"
#include "ui/theme.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::Sidebar;

// Checks the painted colour rather than the palette. It renders the widget and samples pixel (3,
// 3) near its top-left corner. ensurePolished comes first so stylesheet rules are in effect before
// the grab.
QColor background_of(QWidget* widget) {
    widget->ensurePolished();
    return widget->grab().toImage().pixelColor(3, 3);
}

// Reads the colour the label would paint its text with. ensurePolished is needed so stylesheet
// colour rules have reached the palette before it is read.
QColor text_colour_of(QLabel* label) {
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

// Each test gets a fresh 900x700 top-level window. The rail reads the session and settings only
// when it is constructed, so sign_in_as must run before build.
class SidebarTest : public ::testing::Test {
protected:
    SidebarTest() : window_(new QWidget) {
        // The theme is applied on every construction, so the colours the rail paints match what
        // theme::colour returns in the tests.
        theme::apply(*static_cast<QApplication*>(QApplication::instance()));
        window_->resize(900, 700);
    }
    // Deleting the window also deletes the rail and anything parented under it. Resetting the
    // cache to an empty object keeps one test's store name and mode out of the next.
    ~SidebarTest() override {
        delete window_.data();
        settings_cache().set_data(Json::object());
    }

    void sign_in_as(const std::string& username, const std::string& role, const Json& settings) {
        // The token and the id 7 are fixed; only the username and the role vary between tests.
        session().set_login("tok", Json{{"id", 7}, {"username", username}, {"role", role}});
        settings_cache().set_data(settings);
    }
    Sidebar* build() {
        // Both callbacks only count their calls, so a test can tell which account action fired and
        // how often.
        sidebar_ = new Sidebar(window_, [this] { ++logouts_; }, [this] { ++password_changes_; });
        sidebar_->move(0, 0);
        // The fixed WIDTH x 700 size gives layout checks a known height, such as the account
        // block's bottom margin.
        sidebar_->resize(Sidebar::WIDTH, 700);
        sidebar_->show();
        window_->show();
        return sidebar_;
    }
    QString text(const char* name) {
        auto* label = sidebar_->findChild<QLabel*>(name);
        // A missing label yields a marker text instead of a null dereference, so the failing
        // EXPECT_EQ names the object that was not found.
        return label ? label->text() : QString("<missing %1>").arg(name);
    }
    // Object names are built from the item key, e.g. "sales" gives "salesNavLabel" and
    // "salesNavFrame".
    QLabel* nav_label(const std::string& key) {
        return sidebar_->findChild<QLabel*>(QString::fromStdString(key) + "NavLabel");
    }
    QFrame* nav_row(const std::string& key) {
        return sidebar_->findChild<QFrame*>(QString::fromStdString(key) + "NavFrame");
    }

    // Members are destroyed in reverse order after the destructor body runs, so the environment
    // and the dialog script outlive the window deletion.
    TillEnvironment env_;
    DialogScript dialogs_;
    QPointer<QWidget> window_;
    // Not owned here: the rail is parented to window_ and is deleted with it unless a test deletes
    // it first.
    Sidebar* sidebar_ = nullptr;
    int logouts_ = 0;
    int password_changes_ = 0;
};

// ------------------------------------------------------------------ brand block and badge

struct HeaderCase {
    // Becomes the suffix of the generated test name through the lambda passed to
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    Json settings;
    std::string username;
    std::string role;
    QString store_line;
    QString mode_line;
    QString role_line;
};

class Header : public SidebarTest, public ::testing::WithParamInterface<HeaderCase> {};

// The user line is a person glyph with two spaces on each side before the name. The role line is
// indented by six spaces.
TEST_P(Header, ShowsStoreModeAndUser) {
    const HeaderCase& c = GetParam();
    sign_in_as(c.username, c.role, c.settings);
    build();
    EXPECT_EQ(text("storeNameLabel"), c.store_line);
    EXPECT_EQ(text("businessModeLabel"), c.mode_line);
    EXPECT_EQ(text("userNameLabel"), QString::fromStdString("  👤  " + c.username));
    EXPECT_EQ(text("userRoleLabel"), c.role_line);
    EXPECT_EQ(sidebar_->width(), Sidebar::WIDTH);
}

// The cases pin the fallbacks. An empty store name shows "Kavoru". An unknown mode such as "bar"
// shows "Retail POS". A role given as "ADMIN" is shown as "Admin", so the role's case is
// normalised. The long-name case checks that the rail still reports exactly WIDTH.
INSTANTIATE_TEST_SUITE_P(
    Sidebar, Header,
    ::testing::Values(
        HeaderCase{"cashier_in_retail", Json{{"store_name", "Corner Shop"}, {"business_mode", "retail"}}, "carol",
                   "cashier", "Corner Shop", "Retail POS", "      Cashier"},
        HeaderCase{"manager_in_restaurant", Json{{"store_name", "Mama's Kitchen"}, {"business_mode", "restaurant"}},
                   "mike", "manager", "Mama's Kitchen", "Restaurant POS", "      Manager"},
        HeaderCase{"empty_store_name_shows_kavoru", Json{{"store_name", ""}, {"business_mode", "retail"}}, "admin",
                   "admin", "Kavoru", "Retail POS", "      Admin"},
        HeaderCase{"unknown_mode_counts_as_retail", Json{{"store_name", "X"}, {"business_mode", "bar"}}, "ann",
                   "ADMIN", "X", "Retail POS", "      Admin"},
        // A long name must not widen the rail.
        HeaderCase{"long_name_keeps_the_width",
                   Json{{"store_name", "The Very Long Named General Store and Coffee House of the Valley"},
                        {"business_mode", "retail"}},
                   "a_cashier_with_a_remarkably_long_user_name", "cashier",
                   "The Very Long Named General Store and Coffee House of the Valley", "Retail POS", "      Cashier"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ navigation items

class Navigation : public SidebarTest {
protected:
    // Three items are registered after build. Each action records its key and then calls
    // set_active, so tests can see both the action and the highlight that follows it.
    void SetUp() override {
        sign_in_as("mike", "manager", Json{{"store_name", "Shop"}});
        build();
        for (const char* key : {"home", "sales", "products"}) {
            sidebar_->add_nav_item(key, QString("Page ") + key, [this, key] {
                clicks_.push_back(key);
                // What the dashboard's show_page does before the rail marks the item itself.
                sidebar_->set_active(key);
            });
        }
        // Lets the new rows be laid out and polished before any test grabs or maps them.
        QApplication::processEvents();
    }
    std::vector<std::string> clicks_;
    // These members are initialised after the SidebarTest constructor has applied the theme, so
    // they hold the colours actually in use.
    const QColor dark_ = theme::colour(theme::Role::Dark);
    const QColor primary_ = theme::colour(theme::Role::Primary);
    const QColor light_ = theme::colour(theme::Role::Light);
};

// A registered label gets two leading spaces. No item is active until set_active is called, and
// every row starts dark with light text.
TEST_F(Navigation, ItemsStartInactiveWithTheirLabel) {
    EXPECT_EQ(nav_label("sales")->text(), "  Page sales");
    EXPECT_FALSE(sidebar_->active_key().has_value());
    for (const char* key : {"home", "sales", "products"}) {
        EXPECT_EQ(background_of(nav_row(key)), dark_) << key;
        EXPECT_EQ(text_colour_of(nav_label(key)), light_) << key;
    }
    EXPECT_EQ(nav_row("home")->cursor().shape(), Qt::PointingHandCursor);
}

// Moving the active mark returns the previous row to the dark background and light text.
TEST_F(Navigation, ActiveItemIsPrimaryWithWhiteTextAndMoves) {
    sidebar_->set_active("sales");
    EXPECT_EQ(background_of(nav_row("sales")), primary_);
    EXPECT_EQ(text_colour_of(nav_label("sales")), QColor("#ffffff"));

    sidebar_->set_active("products");
    EXPECT_EQ(background_of(nav_row("sales")), dark_);
    EXPECT_EQ(text_colour_of(nav_label("sales")), light_);
    EXPECT_EQ(background_of(nav_row("products")), primary_);
}

// A key with no row still becomes active_key and clears the old highlight. A later registered key
// is then marked as usual.
TEST_F(Navigation, UnregisteredKeyIsRecordedAndClearsThePreviousItem) {
    sidebar_->set_active("home");
    sidebar_->set_active("reports");
    EXPECT_EQ(sidebar_->active_key(), "reports");
    EXPECT_EQ(background_of(nav_row("home")), dark_);
    sidebar_->set_active("sales");
    EXPECT_EQ(background_of(nav_row("sales")), primary_);
}

// Hover styling arrives through enter and leave events, so wait_until polls for up to 2000 ms
// instead of checking at once.
TEST_F(Navigation, HoverColoursOnlyInactiveItemsAndLeavingRestoresThem) {
    sidebar_->set_active("home");
    QLabel* sales = nav_label("sales");
    QLabel* home = nav_label("home");

    QTest::mouseMove(sales, sales->rect().center());
    ASSERT_TRUE(wait_until([&] { return background_of(nav_row("sales")) == ui::HOVER_BG; }, 2000));
    // Only the background switches to ui::HOVER_BG; the label keeps the light text colour.
    EXPECT_EQ(text_colour_of(sales), light_) << "hover changes the background only";

    QTest::mouseMove(home, home->rect().center());
    // Moving onto the active item leaves sales, which must drop back to dark, while home stays
    // primary.
    ASSERT_TRUE(wait_until([&] { return background_of(nav_row("sales")) == dark_; }, 2000));
    EXPECT_EQ(background_of(nav_row("home")), primary_) << "the active item ignores the pointer";

    // Out of the rail altogether.
    QTest::mouseMove(window_, QPoint(600, 300));
    // Delivers the pending leave events before the colours are sampled.
    QApplication::processEvents();
    EXPECT_EQ(background_of(nav_row("home")), primary_);
    EXPECT_EQ(background_of(nav_row("sales")), dark_);
}

// Clicks on the label and on the frame both navigate. clicks_ shows that the action ran, and the
// primary background shows that the row was marked afterwards.
TEST_F(Navigation, LeftClickOnRowOrLabelCallsTheActionThenMarksActive) {
    QTest::mouseClick(nav_label("products"), Qt::LeftButton);
    EXPECT_EQ(clicks_, (std::vector<std::string>{"products"}));
    EXPECT_EQ(sidebar_->active_key(), "products");
    EXPECT_EQ(background_of(nav_row("products")), primary_);

    // The press lands at (2, 2) on the frame rather than at the label's centre, so the frame
    // itself is shown to accept the click.
    QTest::mouseClick(nav_row("home"), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks_, (std::vector<std::string>{"products", "home"}));
    EXPECT_EQ(background_of(nav_row("products")), dark_);
    EXPECT_EQ(background_of(nav_row("home")), primary_);

    // The right button must leave both the action log and the active key unchanged.
    QTest::mouseClick(nav_label("sales"), Qt::RightButton);
    EXPECT_EQ(clicks_.size(), 2u) << "only a left click navigates";
    EXPECT_EQ(sidebar_->active_key(), "home");
}

// ------------------------------------------------------------------ account buttons

TEST_F(SidebarTest, AccountButtonsInOrderForEveryRole) {
    // One rail is built per role inside a single fixture. Each is deleted at the end of its
    // iteration, so the window holds only one rail at a time.
    for (const char* role : {"admin", "manager", "cashier"}) {
        SCOPED_TRACE(role);
        sign_in_as("u", role, Json::object());
        build();
        const auto buttons = sidebar_->findChildren<QPushButton*>();
        QStringList texts;
        for (QPushButton* b : buttons) texts << b->text();
        // The texts are compared in the order findChildren returns the buttons, and that order
        // must be the same for every role.
        EXPECT_EQ(texts, (QStringList{"💵  Cash Drawer", "🖨  Printer", "🔑  Change Password", "⎋  Logout"}));
        // Below every navigation item.
        QFrame* row = sidebar_->add_nav_item("home", "Home", [] {});
        // Lays out the row added after build before its position is measured.
        QApplication::processEvents();
        // The bottom edge of the navigation row must sit above the top of the first account
        // button.
        EXPECT_LT(row->mapTo(sidebar_, QPoint(0, row->height())).y(),
                  buttons.front()->mapTo(sidebar_, QPoint(0, 0)).y());
        // There is a 15 px bottom margin: with a height of 700, the last button must end at y =
        // 685 in rail coordinates.
        EXPECT_EQ(buttons.back()->mapTo(sidebar_, QPoint(0, buttons.back()->height())).y() + 15,
                  sidebar_->height())
            << "the account block is pinned to the bottom";
        delete sidebar_;
    }
}

TEST_F(SidebarTest, AccountWindowsAreOwnedByTheRailAndMissingOnesStayDisabled) {
    sign_in_as("u", "cashier", Json::object());
    build();
    // The count is taken after build, so windows the rail itself creates are already in the
    // baseline.
    const auto windows_before = QApplication::topLevelWidgets().size();
    // The cash drawer window is not part of the build yet.
    auto* cash = sidebar_->findChild<QPushButton*>("cashDrawerButton");
    // The button is disabled, so the click must not add a top-level window.
    EXPECT_FALSE(cash->isEnabled());
    QTest::mouseClick(cash, Qt::LeftButton);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows_before);

    QTest::mouseClick(sidebar_->findChild<QPushButton*>("printerButton"), Qt::LeftButton);
    QPointer<QWidget> printer;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The printer window is found among the top-level widgets by its exact title.
        if (w->windowTitle() == "Terminal Settings (this machine)") printer = w;
    }
    ASSERT_FALSE(printer.isNull());
    EXPECT_TRUE(printer->isVisible());
    bool owned = false;
    // Walks up the whole parent chain, since the window only needs the rail somewhere above it.
    for (QObject* o = printer->parent(); o && !owned; o = o->parent()) owned = (o == sidebar_);
    EXPECT_TRUE(owned) << "owned by the rail";
    delete sidebar_;
    // The QPointer becomes null once the window is destroyed along with the rail.
    EXPECT_TRUE(printer.isNull()) << "destroyed with the rail at logout";
}

// The action must run within the click itself, with no dialog and no logout.
TEST_F(SidebarTest, ChangePasswordCallsItsActionAtOnce) {
    sign_in_as("u", "cashier", Json::object());
    build();
    QTest::mouseClick(sidebar_->findChild<QPushButton*>("changePasswordButton"), Qt::LeftButton);
    EXPECT_EQ(password_changes_, 1);
    EXPECT_EQ(logouts_, 0);
    EXPECT_TRUE(dialogs_.seen().empty()) << "no confirmation";
}

// The rail is built directly, not through build(), so the logout action can delete it through the
// QPointer.
TEST_F(SidebarTest, LogoutMayDestroyTheRailFromItsAction) {
    sign_in_as("u", "manager", Json::object());
    QPointer<Sidebar> rail = new Sidebar(
        window_,
        [&] {
            ++logouts_;
            // Captured by reference, so this reads the QPointer set when the constructor returned.
            delete rail.data();  // what clearing the main window does
        },
        [] {});
    window_->show();
    QPushButton* logout = rail->findChild<QPushButton*>("logoutButton");
    QTest::mouseClick(logout, Qt::LeftButton);
    // The logout button is still alive for this second click, so the action must not run inside
    // the first click. logouts_ staying at 1 then requires that the rail runs logout only once,
    // even though the action deletes it.
    QTest::mouseClick(logout, Qt::LeftButton);  // a second click before the first has run
    ASSERT_TRUE(wait_until([&] { return rail.isNull(); }, 2000));
    // Leaves 20 ms more for any further queued logout to run and show up in the count.
    process_events_for(20);
    EXPECT_EQ(logouts_, 1);
    EXPECT_TRUE(dialogs_.seen().empty()) << "no confirmation";
}

}  // namespace
}  // namespace kavoru
