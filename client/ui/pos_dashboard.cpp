#include "ui/pos_dashboard.h"

#include <utility>

#include <QHBoxLayout>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "session.h"
#include "settings_cache.h"
#include "ui/home_tab.h"
#include "ui/sales_tab.h"
#include "ui/sidebar.h"

namespace kavoru::ui {

const std::vector<PageRow>& page_table() {
    // null: the page is not part of the build yet, so it is absent from every dashboard.
    static const std::vector<PageRow> table = {
        {"home", "🏠 Home", PageWhen::Always, page<HomeTab, &HomeTab::refresh>},
        {"sales", "🛒 Sales", PageWhen::Always, page<SalesTab, &SalesTab::refresh_products>},
        {"orders", "🍽️ Orders", PageWhen::Restaurant, nullptr},               // OrdersTab::refresh
        {"products", "📦 Products", PageWhen::Always, nullptr},               // ProductsTab::refresh
        {"sales_history", "🧾 Sales History", PageWhen::Always, nullptr},     // SalesHistoryTab::refresh
        {"receiving", "📥 Receiving", PageWhen::Staff, nullptr},              // ReceivingTab::refresh
        {"reports", "📊 Reports", PageWhen::Staff, nullptr},                  // ReportsTab::run_report
        {"users", "👥 Users", PageWhen::Admin, nullptr},                      // UsersTab::refresh
        {"audit", "🛡️ Audit Log", PageWhen::Admin, nullptr},                  // AuditTab::refresh
        {"backup", "💾 Backup & Restore", PageWhen::Admin, nullptr},          // BackupTab::refresh
        {"settings", "⚙️ Settings", PageWhen::Admin, nullptr},                // SettingsTab::load
    };
    return table;
}

bool page_condition_holds(PageWhen when) {
    switch (when) {
        case PageWhen::Always: return true;
        case PageWhen::Restaurant: return settings_cache().business_mode() == "restaurant";
        case PageWhen::Staff: return session().has_role({"admin", "manager"});
        case PageWhen::Admin: return session().has_role({"admin"});
    }
    return false;
}

POSDashboard::POSDashboard(QWidget* main_window, std::function<void()> on_logout,
                           std::function<void()> on_change_password)
    : POSDashboard(main_window, std::move(on_logout), std::move(on_change_password), page_table()) {}

POSDashboard::POSDashboard(QWidget* main_window, std::function<void()> on_logout,
                           std::function<void()> on_change_password, const std::vector<PageRow>& table)
    : QWidget(main_window) {
    setObjectName("posDashboard");
    main_window->setWindowTitle(QString("Kavoru — %1 (%2)")
                                    .arg(QString::fromStdString(session().username().value_or("")),
                                         QString::fromStdString(session().role().value_or(""))));
    // Without a window manager (a kiosk till) nobody acts on "maximised"; fill the screen then too.
    if (QScreen* screen = main_window->screen(); screen && !main_window->isMaximized())
        main_window->setGeometry(screen->availableGeometry());
    main_window->showMaximized();
    // The business mode and the store name must be current before the pages are chosen.
    settings_cache().refresh();

    if (!main_window->layout()) {
        auto* root_layout = new QVBoxLayout(main_window);
        root_layout->setContentsMargins(0, 0, 0, 0);
    }
    main_window->layout()->addWidget(this);
    show();  // the main window may already be on screen

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sidebar_ = new Sidebar(this, std::move(on_logout), std::move(on_change_password));
    layout->addWidget(sidebar_->frame());

    content_ = new QWidget(this);
    content_->setObjectName("contentWidget");
    // Pages lie on top of each other in one cell; only the one raised is shown.
    stack_ = new QStackedLayout(content_);
    stack_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_, 1);
    // Built after the main window was shown, so shown explicitly (a layout would wait for events).
    sidebar_->show();
    content_->show();

    for (const PageRow& row : table) {
        if (!row.make || !page_condition_holds(row.when)) continue;
        BuiltPage built = row.make(content_);
        stack_->addWidget(built.panel);
        const std::string key = row.key;
        keys_.push_back(key);
        pages_[key] = std::move(built);
        sidebar_->add_nav_item(key, QString::fromUtf8(row.label), [this, key] { show_page(key); });
    }
    show_page("home");
}

QWidget* POSDashboard::page_panel(const std::string& key) const {
    auto it = pages_.find(key);
    return it == pages_.end() ? nullptr : it->second.panel;
}

void POSDashboard::show_page(const std::string& key) {
    auto it = pages_.find(key);
    if (it == pages_.end()) return;
    stack_->setCurrentWidget(it->second.panel);
    sidebar_->set_active(key);
    // Copied: the reload may show a dialog whose events reach this dashboard.
    const auto on_show = it->second.on_show;
    if (on_show) on_show();
}

}  // namespace kavoru::ui
