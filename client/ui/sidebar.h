#pragma once
// The dark navigation rail at the left of the dashboard: the store and the signed-in user at
// the top, one navigation item per page in the middle (the current page highlighted), and the
// four account buttons pinned to the bottom.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QColor>
#include <QFont>
#include <QFrame>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavoru::ui {

QFont nav_font();    // NAV_FONT: "Segoe UI" 11
QFont small_font();  // SMALL_FONT: "Segoe UI" 9
inline const QColor HOVER_BG("#45494b");

class Sidebar : public QFrame {
    Q_OBJECT
public:
    static constexpr int WIDTH = 224;

    // Built on `parent`; reads the store name and business mode (settings_cache) and the user
    // name and role (session) once, now. `on_logout` runs from the event loop just after the
    // Logout click, so it may destroy the sidebar; `on_change_password` runs directly.
    Sidebar(QWidget* parent, std::function<void()> on_logout, std::function<void()> on_change_password);

    // The rail's panel (the sidebar is its own panel).
    QFrame* frame() { return this; }

    // Appends a navigation item registered under `key`, painted inactive. A left click calls
    // `on_click` and then makes the key active; pointer enter/leave applies the hover colour to
    // items that are not active. Returns the item's row.
    QFrame* add_nav_item(const std::string& key, const QString& label, std::function<void()> on_click);

    // Paints the previously active item (when registered) inactive and `key` (when registered)
    // active, and records `key` as active even when it is not registered.
    void set_active(const std::string& key);
    const std::optional<std::string>& active_key() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct NavItem {
        QFrame* row = nullptr;
        QLabel* label = nullptr;
        std::function<void()> on_click;
    };
    void paint(const NavItem& item, const QColor& background, const QColor& text);
    void paint_inactive(const NavItem& item);
    void paint_active(const NavItem& item);
    const std::string* key_of(QObject* widget) const;

    QVBoxLayout* nav_layout_ = nullptr;
    std::map<std::string, NavItem> items_;
    std::map<QObject*, std::string> owners_;  // row or label -> its key
    std::optional<std::string> active_;
};

}  // namespace kavoru::ui
