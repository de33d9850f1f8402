/*
 * Implements the product half of the checkout page, plus two free helpers that read a decimal and
 * compute the sale totals. refresh_products fetches the list for the trimmed search text and
 * replaces all_products_. rebuild_pills then derives the category pills, and apply_filter rebuilds
 * products_ as pointers into all_products_ and hands that vector to the grid. Because products_
 * and the grid's cards point into all_products_, products_ is cleared before the list is replaced,
 * and apply_filter must follow any replacement. Both the card buttons and Return in the search box
 * go through add_to_cart.
 */
#include "ui/sales_tab.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "api/product_api.h"
#include "ui/dialogs.h"
#include "ui/sales_product_grid.h"
#include "ui/theme.h"
#include "utils/errors.h"
#include "utils/money.h"

namespace kavoru::ui {

namespace {

const QString kAll = "All";
const std::string kUncategorized = "Uncategorized";

// A product without a category (absent, null or empty) is "Uncategorized".
const std::string& category_of(const Json& product, std::string& scratch) {
    // The returned reference points either into the product's own string or into scratch, so it
    // holds only until the next call with the same scratch; both callers use it at once. A
    // non-string category, such as a number, also counts as Uncategorized.
    const Json* value = member(product, "category");
    if (value && value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        if (!text.empty()) return text;
    }
    scratch = kUncategorized;
    return scratch;
}

}  // namespace

std::optional<double> read_decimal(const QString& text) {
    // Accepts an optional sign, then digits with an optional point and fraction or a leading
    // point, then an optional exponent. So "abc", "1.2.3", " 5" and "inf" are all refused.
    static const QRegularExpression pattern(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)");
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // "1e999" fits the pattern but gives no finite value, so it is refused here.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

SaleTotals compute_totals(double subtotal, DiscountChoice choice, const QString& value_text,
                          double tax_rate_percent) {
    SaleTotals t;
    t.subtotal = subtotal;
    // Example: subtotal 50, Percent "10", tax 16 gives a discount of 5, a taxable 45, tax 7.2 and
    // a total of 52.2. Fixed "80" on the same subtotal is capped at 50, so the total is 0. Under
    // None, discount_type and discount_value stay empty. Unreadable text still sets the type, with
    // the value 0.
    if (choice != DiscountChoice::None) {
        const QString trimmed = value_text.trimmed();
        const double value = trimmed.isEmpty() ? 0.0 : read_decimal(trimmed).value_or(0.0);
        t.discount_value = value;
        if (choice == DiscountChoice::Percent) {
            t.discount_type = "percent";
            t.discount_amount = subtotal * (std::min(value, 100.0) / 100.0);
        } else {
            t.discount_type = "fixed";
            t.discount_amount = std::min(value, subtotal);
        }
    }
    const double taxable = subtotal - t.discount_amount;
    t.tax_amount = taxable * (tax_rate_percent / 100.0);
    // Discount and tax stay unrounded, so subtotal minus discount plus tax can differ from total
    // by a fraction of a cent.
    t.total = round_money(taxable + t.tax_amount);
    return t;
}

SalesTab::SalesTab(QWidget* content_area, StockChanged on_stock_changed)
    : QFrame(content_area), on_stock_changed_(std::move(on_stock_changed)) {
    setObjectName("salesTab");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_product_panel(), 1);
    layout->addWidget(build_cart_panel());

    // The panels must exist first, since refresh_products reads search_ and feeds grid_.
    redraw_totals();
    refresh_products();
    // A barcode scanner types into whatever has the focus.
    QTimer::singleShot(150, search_, [search = search_] { search->setFocus(); });
}

QWidget* SalesTab::build_product_panel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("productPanelWidget");
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    auto* label = new QLabel("Search or Scan Barcode", panel);
    label->setObjectName("searchLabel");
    layout->addWidget(label, 0, Qt::AlignLeft);

    layout->addSpacing(5);
    search_ = new QLineEdit(panel);
    search_->setObjectName("searchLineEdit");
    search_->setFont(theme::arial_font(14));
    layout->addWidget(search_);
    // Every change, typed or set, reloads the list at once (no delay, no merging of keys).
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh_products(); });
    // When Return ends a typed code, the list has already been reloaded for that text by
    // textChanged. on_search_return then searches that reloaded list.
    connect(search_, &QLineEdit::returnPressed, this, [this] { on_search_return(); });

    layout->addSpacing(5);
    pills_ = new QWidget(panel);
    pills_->setObjectName("categoryPillsWidget");
    pills_layout_ = new QHBoxLayout(pills_);
    pills_layout_->setContentsMargins(0, 0, 0, 0);
    pills_layout_->setSpacing(5);
    // The stretch is added once. Pills are inserted before it at their index, so they stay packed
    // to the left in label order.
    pills_layout_->addStretch(1);
    layout->addWidget(pills_);

    layout->addSpacing(10);
    // The grid's handler passes its own copy of the product, so add_to_cart does not depend on the
    // list staying loaded.
    grid_ = new SalesProductGrid(panel, [this](const Json& product) { add_to_cart(product); });
    // No scroll bar: the grid takes what is left and shows what fits.
    grid_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(grid_, 1);
    layout->addSpacing(10);
    return panel;
}

void SalesTab::refresh_products() {
    const std::string search = search_->text().trimmed().toStdString();
    Json result;
    try {
        result = product_api::list_products(search);
    } catch (const std::exception& e) {
        show_api_error(this, e, "Could Not Load Products");
        return;
    }
    // A response that is not an array counts as an empty list: the grid shows nothing and only the
    // All pill remains.
    if (!result.is_array()) result = Json::array();
    products_.clear();  // it pointed into the old list; apply_filter re-binds the grid
    all_products_ = std::move(result);
    rebuild_pills();
    apply_filter();
}

void SalesTab::rebuild_pills() {
    // Example: "Zinc" sorts before "apple", because uppercase letters come first in byte order.
    // "All" always comes first, ahead of the sorted names.
    std::set<std::string> categories;  // ordered by plain byte comparison
    std::string scratch;
    for (const Json& product : all_products_) categories.insert(category_of(product, scratch));

    QStringList labels{kAll};
    for (const std::string& c : categories) labels << QString::fromStdString(c);
    // A selected category that vanished from the new list falls back to All, so the filter never
    // shows an empty grid just because of a stale pill.
    if (!labels.contains(selected_category_)) selected_category_ = kAll;

    // The pill buttons are reused; those no longer needed go.
    while (pill_buttons_.size() > static_cast<std::size_t>(labels.size())) {
        // Deleting the widget also takes it out of pills_layout_.
        delete pill_buttons_.back();
        pill_buttons_.pop_back();
    }
    for (int i = 0; i < labels.size(); ++i) {
        // A button is created only when i reaches the current count, so existing pills keep their
        // single connection and are just relabelled.
        if (static_cast<std::size_t>(i) == pill_buttons_.size()) {
            auto* pill = new QPushButton(pills_);
            pill->setObjectName("categoryPillButton");
            // The pill's label is read at click time, as pills are relabelled between loads.
            connect(pill, &QPushButton::clicked, this, [this, pill] { select_category(pill->text()); });
            pills_layout_->insertWidget(i, pill);
            pill_buttons_.push_back(pill);
        }
        QPushButton* pill = pill_buttons_[i];
        pill->setText(labels[i]);
        const bool selected = labels[i] == selected_category_;
        // Restyles only when the selection flips or the pill has no kvRole property yet, as a
        // freshly made pill does; unchanged pills are left alone.
        if (pill->property("kvPillSelected").toBool() != selected || !pill->property("kvRole").isValid()) {
            theme::set_style(pill, selected ? theme::Role::Primary : theme::Role::Secondary,
                             selected ? theme::Variant::Solid : theme::Variant::Outline);
            pill->setProperty("kvPillSelected", selected);
        }
    }
}

// Filtering is local: picking a pill re-highlights the pills and refilters without contacting the
// server.
void SalesTab::select_category(const QString& category) {
    selected_category_ = category;
    rebuild_pills();
    apply_filter();
}

void SalesTab::apply_filter() {
    products_.clear();
    if (selected_category_ == kAll) {
        products_.reserve(all_products_.size());
        for (const Json& product : all_products_) products_.push_back(&product);
    } else {
        const std::string wanted = selected_category_.toStdString();
        std::string scratch;
        for (const Json& product : all_products_) {
            if (category_of(product, scratch) == wanted) products_.push_back(&product);
        }
    }
    // The grid keeps a reference to this member, which stays in place, so later resizes reread the
    // same filtered list.
    grid_->show_products(products_);
}

void SalesTab::on_search_return() {
    const QString code = search_->text().trimmed();
    if (code.isEmpty()) return;
    const std::string wanted = code.toStdString();

    // Scanners: the barcode is looked up in the whole result, whatever pill is selected.
    std::optional<Json> product;
    // The trimmed text must equal the barcode string exactly (case-sensitive); the first match
    // wins.
    for (const Json& p : all_products_) {
        const Json* barcode = member(p, "barcode");
        if (barcode && barcode->is_string() && barcode->get_ref<const std::string&>() == wanted) {
            product = p;
            break;
        }
    }
    // As a fallback, a search that narrowed the filtered list to one product adds that product.
    if (!product && products_.size() == 1) product = *products_.front();
    if (!product) {
        show_api_error(this, ApiError(QString("No single product matches '%1'").arg(code).toStdString()),
                       "Not Found");
        return;
    }
    add_to_cart(*product);
    // Emptied (and so reloaded) even when the product was out of stock.
    search_->setText({});
    search_->setFocus();
}

void SalesTab::add_to_cart(const Json& product) {
    // Only the record's stock field is checked; units already in the cart are not counted here.
    if (get_int(product, "stock") <= 0) {
        show_api_error(this,
                       ApiError(QString("'%1' is out of stock")
                                    .arg(QString::fromStdString(get_string(product, "name")))
                                    .toStdString()),
                       "Out of Stock");
        return;
    }
    cart_.add(product, 1);
    redraw_cart_lines();
}

}  // namespace kavoru::ui
