#pragma once
// The dashboard that fills the main window after a login: the sidebar at the left and one
// content area in which exactly one page is visible at a time. The set of pages is decided once,
// when the dashboard is built, from the session's role and the store's business mode.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QObject>
#include <QWidget>

class QStackedLayout;

namespace kavoru::ui {

class Sidebar;

// Page contract: a page class T derives from QObject (normally it is its own panel, a QWidget),
// is built as `new T(content_area)`, loads its data while it is built, exposes its top-level
// panel as `frame` (a member function or a data member) and has a reload operation without
// arguments, which the dashboard calls every time the page is shown.
struct BuiltPage {
    QWidget* panel = nullptr;
    std::function<void()> on_show;
};
using PageFactory = BuiltPage (*)(QWidget* content_area);

// The factory of a page class and its reload operation: page<HomeTab, &HomeTab::refresh>.
template <typename T, auto Reload>
BuiltPage make_page(QWidget* content_area) {
    static_assert(std::is_base_of_v<QObject, T>, "pages are owned by the content area");
    T* page = new T(content_area);
    QWidget* panel = nullptr;
    if constexpr (requires { page->frame(); }) {
        panel = page->frame();
    } else {
        panel = page->frame;
    }
    return {panel, [page] { (page->*Reload)(); }};
}
template <typename T, auto Reload>
constexpr PageFactory page = &make_page<T, Reload>;

// When a row of the page table is present.
enum class PageWhen { Always, Restaurant, Staff /* admin or manager */, Admin };

// One row of the page table. A row whose `make` is null names a page that is not part of the
// build yet: it is simply absent from every dashboard. Adding a page is replacing its null with
// page<TheTab, &TheTab::reload> in pos_dashboard.cpp (and including the page's header).
struct PageRow {
    const char* key;
    const char* label;  // the sidebar label
    PageWhen when;
    PageFactory make;
};

// Every page of the dashboard, in sidebar order.
const std::vector<PageRow>& page_table();
// Whether a row's condition holds for the session's role and the cached business mode.
bool page_condition_holds(PageWhen when);

class POSDashboard : public QWidget {
    Q_OBJECT
public:
    // Builds the dashboard as a child of `main_window` (the App's root widget), filling it: sets
    // its title to "Kavoru — {username} ({role})", shows it maximised, refreshes the store
    // settings cache, builds the sidebar with the two actions, builds every present page (each
    // loads its data) and shows "home". `on_logout` is called by the sidebar's Logout button from
    // the event loop just after the click, so it may destroy the dashboard (clear_root);
    // `on_change_password` is called directly by the Change Password button.
    POSDashboard(QWidget* main_window, std::function<void()> on_logout,
                 std::function<void()> on_change_password);
    // The same from another page table (tests build dashboards of pages of their own).
    POSDashboard(QWidget* main_window, std::function<void()> on_logout, std::function<void()> on_change_password,
                 const std::vector<PageRow>& table);

    // Raises the page registered under `key`, marks it active in the sidebar and reloads it.
    // An unknown key is ignored.
    void show_page(const std::string& key);

    // Keys of the pages built, in sidebar order.
    std::vector<std::string> page_keys() const { return keys_; }
    // The panel of a built page, or null.
    QWidget* page_panel(const std::string& key) const;
    QWidget* content_area() const { return content_; }
    Sidebar* sidebar() const { return sidebar_; }

private:
    Sidebar* sidebar_ = nullptr;
    QWidget* content_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    std::vector<std::string> keys_;
    std::map<std::string, BuiltPage, std::less<>> pages_;
};

}  // namespace kavoru::ui
