/*
 * Builds the dashboard's home page. The constructor lays out a greeting, a row for cards and an
 * alerts area, then calls refresh. refresh empties both areas and picks a view by the session's
 * role. The store view asks the report API for a one-day summary and the low-stock list. The
 * cashier view lists today's sales and totals them locally. Both add cards through add_card, and
 * only the store view fills the alerts. Any failed call shows one error dialog and returns before
 * a card is added, so the page stays empty.
 */
#include "ui/home_tab.h"

#include <cstdint>
#include <exception>
#include <string>

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "api/json.h"
#include "api/report_api.h"
#include "api/sale_api.h"
#include "session.h"
#include "settings_cache.h"
#include "ui/dialogs.h"

namespace kavoru::ui {

namespace {

const QString kLoadFailed = "Could Not Load Dashboard";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A figure shown as the server sent it: integers without a fraction, texts as they are.
QString as_sent(const Json& record, std::string_view name) {
    const Json* value = member(record, name);
    if (!value) return {};
    if (value->is_string()) return qs(value->get<std::string>());
    // Non-strings go out as their JSON text: 12 stays "12" and 3.5 stays "3.5". A missing member
    // gives an empty label.
    return qs(value->dump());
}

void clear_layout(QLayout* layout) {
    // takeAt(0) returns null once the layout is empty, which ends the loop. Deleting the widget
    // also removes it from the screen. Items without a widget, such as spacers, delete nothing but
    // themselves.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

HomeTab::HomeTab(QWidget* content_area) : QFrame(content_area) {
    setObjectName("homeTab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);

    // The name is read only once, so the greeting shows whoever was signed in when the tab was
    // built.
    auto* greeting = new QLabel(QString("Welcome, %1").arg(qs(session().username().value_or(""))), this);
    greeting->setObjectName("greetingLabel");
    greeting->setFont(theme::arial_font(18, true));
    layout->addWidget(greeting);

    auto* sub_line = new QLabel("Here's what's happening today.", this);
    sub_line->setObjectName("subLineLabel");
    theme::set_style(sub_line, theme::Role::Secondary);
    layout->addWidget(sub_line);
    layout->addSpacing(20);

    auto* cards = new QWidget(this);
    cards->setObjectName("cardsWidget");
    cards_ = new QHBoxLayout(cards);
    // Each card keeps a 15 px gap after it, the last one too.
    cards_->setContentsMargins(0, 0, 15, 0);
    cards_->setSpacing(15);
    layout->addWidget(cards);
    layout->addSpacing(20);

    alerts_ = new QWidget(this);
    alerts_->setObjectName("lowStockWidget");
    alerts_layout_ = new QVBoxLayout(alerts_);
    alerts_layout_->setContentsMargins(0, 0, 0, 0);
    alerts_layout_->setSpacing(0);
    alerts_layout_->setAlignment(Qt::AlignTop);
    layout->addWidget(alerts_, 1);

    refresh();
}

void HomeTab::refresh() {
    clear();
    // The same day is passed as both the start and the end of each range, so only today's figures
    // come back.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    if (session().has_role({"admin", "manager"})) {
        show_store_view(today);
    } else {
        show_cashier_view(today);
    }
}

void HomeTab::clear() {
    clear_layout(cards_);
    clear_layout(alerts_layout_);
}

void HomeTab::show_store_view(const QString& today) {
    Json summary;
    Json low_stock;
    try {
        const std::string day = today.toStdString();
        summary = report_api::summary(day, day);
        low_stock = report_api::low_stock(settings_cache().low_stock_threshold());
    } catch (const std::exception& error) {
        show_api_error(this, error, kLoadFailed);
        return;
    }
    const Json empty = Json::array();
    // A reply that is not an array counts as an empty list: the card shows 0 and no alerts are
    // drawn.
    const Json& low = low_stock.is_array() ? low_stock : empty;

    add_card("Today's Revenue", qs(settings_cache().format_money(get_number(summary, "total_revenue"))),
             theme::Role::Success);
    add_card("Today's Sales", as_sent(summary, "total_sales"), theme::Role::Info);
    add_card("Items Sold Today", as_sent(summary, "total_items_sold"), theme::Role::Info);
    // The card turns to the danger colour only when at least one product is low.
    add_card("Low Stock Items", QString::number(low.size()),
             low.empty() ? theme::Role::Secondary : theme::Role::Danger);

    if (low.empty()) return;
    auto* heading = new QLabel("Low Stock Alerts", alerts_);
    heading->setObjectName("lowStockHeadingLabel");
    heading->setFont(theme::arial_font(13, true));
    heading->setContentsMargins(0, 10, 0, 5);
    alerts_layout_->addWidget(heading);
    for (const Json& product : low) {
        auto* line = new QLabel(QString("  • %1 — %2 left").arg(qs(get_string(product, "name")), as_sent(product, "stock")),
                                alerts_);
        line->setObjectName("lowStockLineLabel");
        theme::set_style(line, theme::Role::Danger);
        alerts_layout_->addWidget(line);
    }
}

void HomeTab::show_cashier_view(const QString& today) {
    Json sales;
    try {
        const std::string day = today.toStdString();
        sales = sale_api::list_sales(day, day);
    } catch (const std::exception& error) {
        show_api_error(this, error, kLoadFailed);
        return;
    }
    const Json empty = Json::array();
    const Json& list = sales.is_array() ? sales : empty;

    // Totals are computed here from the sales list. Revenue adds each sale's total as sent. Items
    // count each line's quantity less its refunded quantity, so 5 sold and 2 refunded count 3. A
    // sale without an items array adds revenue but no items.
    double revenue = 0.0;
    std::int64_t items = 0;
    for (const Json& sale : list) {
        revenue += get_number(sale, "total");
        const Json* lines = member(sale, "items");
        if (!lines || !lines->is_array()) continue;
        for (const Json& line : *lines) {
            items += get_int(line, "quantity") - get_int(line, "refunded_quantity");
        }
    }

    add_card("My Sales Today", QString::number(list.size()), theme::Role::Info);
    add_card("My Revenue Today", qs(settings_cache().format_money(revenue)), theme::Role::Success);
    add_card("Items Sold", QString::number(items), theme::Role::Info);
}

void HomeTab::add_card(const QString& title, const QString& value, theme::Role role) {
    // Cards are children of the widget that holds cards_, so clear_layout deleting them frees
    // them.
    auto* card = new QFrame(cards_->parentWidget());
    card->setObjectName("statCardFrame");
    theme::set_style(card, role);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(0);

    auto* title_label = new QLabel(title, card);
    title_label->setObjectName("statTitleLabel");
    title_label->setFont(theme::arial_font(10));
    theme::set_style(title_label, role, theme::Variant::Inverse);
    layout->addWidget(title_label);

    auto* value_label = new QLabel(value, card);
    value_label->setObjectName("statValueLabel");
    value_label->setFont(theme::arial_font(20, true));
    theme::set_style(value_label, role, theme::Variant::Inverse);
    layout->addWidget(value_label);

    // Equal stretch: the cards share the row's width evenly.
    cards_->addWidget(card, 1);
}

}  // namespace kavoru::ui
