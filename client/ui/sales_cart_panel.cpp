// The sales page's right-hand panel: cart lines, totals, discount, payments and the checkout.
#include <cmath>
#include <functional>
#include <string>

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "api/sale_api.h"
#include "hardware/printers.h"
#include "settings_cache.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/receipt_preview_window.h"
#include "ui/sales_tab.h"
#include "ui/theme.h"
#include "utils/logging.h"
#include "utils/money.h"

namespace kavoru::ui {

namespace {

// Width of the cart column in pixels, 20 less than the 380 px scroll area, so the always-on
// vertical scroll bar fits beside it.
constexpr int kColumnWidth = 360;

// Every amount in the cart goes through the store's cached money format.
QString money(double amount) { return QString::fromStdString(settings_cache().format_money(amount)); }

// Width of `chars` average characters of the widget's font, the way text-sized widgets are sized.
int chars_wide(const QWidget* widget, int chars) {
    // For example, a '0' that is 7 px wide with 14 chars gives 98 px.
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * chars;
}

// Takes a widget out of its parent at once and deletes it once control is back in the event
// loop: rows are redrawn from their own buttons' clicks.
void discard(QWidget* widget) {
    widget->hide();
    // Unparented at once, so findChildren and the layout stop seeing the widget before deleteLater
    // actually runs.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clear_area(QWidget* area) {
    // Direct children only: these are the row widgets, and their labels and buttons go with their
    // row.
    for (QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discard(child);
}

QPushButton* small_button(QWidget* parent, const QString& text, const char* name, theme::Role role,
                          theme::Variant variant) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    theme::set_style(button, role, variant);
    // Two characters wide: the theme's padding would leave no room for the text.
    button->setStyleSheet("padding: 1px 2px;");
    // Two digits wide plus 10 px for the border and padding.
    button->setFixedWidth(chars_wide(button, 2) + 10);
    return button;
}

// Maps a payment code to its label; an unknown code gives an empty label, so that line reads ":
// amount".
const char* label_of(const std::string& code) {
    for (const PaymentMethod& m : PAYMENT_METHODS) {
        if (code == m.code) return m.label;
    }
    return "";
}

// Recomputes the totals on every key release in the discount value, as the cashier types.
class KeyReleaseFilter : public QObject {
public:
    KeyReleaseFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

protected:
    // Key release is used because the line edit has already applied the typed character by then.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) action_();
        // The event is never consumed, so the line edit still handles every key itself.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

}  // namespace

// Built once for the sales page. It stores the cart, totals and payment areas in members that the
// redraw methods later empty and refill, and fit_cart_content sizes the content by hand after each
// redraw.
QWidget* SalesTab::build_cart_panel() {
    auto* holder = new QWidget(this);
    holder->setObjectName("cartPanelWidget");
    auto* holder_layout = new QVBoxLayout(holder);
    holder_layout->setContentsMargins(0, 10, 10, 10);

    cart_scroll_ = new QScrollArea(holder);
    cart_scroll_->setObjectName("cartScrollArea");
    cart_scroll_->setFixedWidth(380);
    cart_scroll_->setFrameShape(QFrame::NoFrame);
    cart_scroll_->setFocusPolicy(Qt::NoFocus);
    cart_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar is always on, so the space left for the column never changes as the cart
    // grows.
    cart_scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Not resizable: fit_cart_content sets the content's size itself after each redraw.
    cart_scroll_->setWidgetResizable(false);
    cart_scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    holder_layout->addWidget(cart_scroll_);

    // Created without a parent; setWidget below takes ownership of it.
    cart_content_ = new QWidget;
    cart_content_->setObjectName("cartContentWidget");
    auto* column = new QVBoxLayout(cart_content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QLabel("Cart", cart_content_);
    heading->setObjectName("cartHeadingLabel");
    heading->setFont(theme::arial_font(14, true));
    column->addWidget(heading);
    column->addSpacing(10);

    cart_lines_ = new QWidget(cart_content_);
    cart_lines_->setObjectName("cartLinesWidget");
    auto* lines_layout = new QVBoxLayout(cart_lines_);
    lines_layout->setContentsMargins(0, 0, 0, 0);
    lines_layout->setSpacing(0);
    column->addWidget(cart_lines_);

    column->addSpacing(10);
    totals_area_ = new QWidget(cart_content_);
    totals_area_->setObjectName("totalsWidget");
    auto* totals_layout = new QVBoxLayout(totals_area_);
    totals_layout->setContentsMargins(0, 0, 0, 0);
    totals_layout->setSpacing(0);
    column->addWidget(totals_area_);
    column->addSpacing(10);

    build_discount_section(column);
    build_payment_section(column);

    auto* clear = new QPushButton("Clear Cart", cart_content_);
    clear->setObjectName("clearCartButton");
    theme::set_style(clear, theme::Role::Secondary);
    connect(clear, &QPushButton::clicked, this, [this] { clear_cart(); });
    column->addWidget(clear);

    // The fixed width keeps every row inside the 360 px column whatever its contents.
    cart_content_->setFixedWidth(kColumnWidth);
    cart_scroll_->setWidget(cart_content_);
    return holder;
}

void SalesTab::build_discount_section(QVBoxLayout* column) {
    column->addSpacing(10);
    auto* heading = new QLabel("Discount", cart_content_);
    heading->setObjectName("discountHeadingLabel");
    heading->setFont(theme::arial_font(11, true));
    column->addWidget(heading);
    column->addSpacing(3);

    auto* row = new QWidget(cart_content_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    discount_type_ = new QComboBox(row);
    discount_type_->setObjectName("discountTypeComboBox");
    discount_type_->addItems({"None", "Percent", "Fixed"});
    discount_type_->setMinimumContentsLength(8);
    discount_type_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    layout->addWidget(discount_type_);
    layout->addSpacing(5);
    discount_value_ = new QLineEdit(row);
    discount_value_->setObjectName("discountValueLineEdit");
    discount_value_->setFixedWidth(chars_wide(discount_value_, 10) + 10);
    layout->addWidget(discount_value_);
    layout->addStretch(1);
    column->addWidget(row);

    // activated fires only on a user's choice, so the programmatic reset in clear_cart triggers no
    // redraw here.
    connect(discount_type_, &QComboBox::activated, this, [this] { redraw_totals(); });
    // The filter is a child of the line edit, so it is deleted together with it.
    discount_value_->installEventFilter(new KeyReleaseFilter(discount_value_, [this] { redraw_totals(); }));
}

void SalesTab::build_payment_section(QVBoxLayout* column) {
    column->addSpacing(10);
    auto* heading = new QLabel("Payment", cart_content_);
    heading->setObjectName("paymentHeadingLabel");
    heading->setFont(theme::arial_font(11, true));
    column->addWidget(heading);
    column->addSpacing(3);

    auto* row = new QWidget(cart_content_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    method_ = new QComboBox(row);
    method_->setObjectName("paymentMethodComboBox");
    for (const PaymentMethod& m : PAYMENT_METHODS) method_->addItem(m.label, QString(m.code));
    method_->setMinimumContentsLength(13);
    method_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    layout->addWidget(method_);
    layout->addSpacing(5);
    auto* amount_label = new QLabel("Amount", row);
    amount_label->setObjectName("amountLabel");
    layout->addWidget(amount_label);
    layout->addSpacing(4);
    amount_ = new QLineEdit(row);
    amount_->setObjectName("amountLineEdit");
    amount_->setFont(theme::arial_font(11));
    amount_->setFixedWidth(chars_wide(amount_, 10) + 10);
    layout->addWidget(amount_);
    layout->addStretch(1);
    column->addWidget(row);

    column->addSpacing(2);
    auto* hint = new QLabel(
        "Defaults to the remaining balance. For cash, enter the amount given — change is worked out for you.",
        cart_content_);
    hint->setObjectName("paymentHintLabel");
    hint->setFont(theme::arial_font(8));
    theme::set_style(hint, theme::Role::Secondary);
    hint->setWordWrap(true);
    hint->setFixedWidth(340);
    // The height is fixed to the wrapped text's height at 340 px, so the column's size hint counts
    // every wrapped line.
    hint->setFixedHeight(hint->heightForWidth(340));
    column->addWidget(hint, 0, Qt::AlignLeft);
    column->addSpacing(3);

    auto* add = new QPushButton("Add Payment", cart_content_);
    add->setObjectName("addPaymentButton");
    theme::set_style(add, theme::Role::Primary, theme::Variant::Outline);
    column->addWidget(add);
    column->addSpacing(5);

    payment_lines_ = new QWidget(cart_content_);
    payment_lines_->setObjectName("paymentLinesWidget");
    auto* lines_layout = new QVBoxLayout(payment_lines_);
    lines_layout->setContentsMargins(0, 0, 0, 0);
    lines_layout->setSpacing(0);
    column->addWidget(payment_lines_);

    column->addSpacing(5);
    remaining_ = new QLabel("Remaining: 0.00", cart_content_);
    remaining_->setObjectName("remainingLabel");
    remaining_->setFont(theme::arial_font(11, true));
    column->addWidget(remaining_);

    column->addSpacing(10);
    complete_sale_ = new QPushButton("Complete Sale", cart_content_);
    complete_sale_->setObjectName("completeSaleButton");
    theme::set_style(complete_sale_, theme::Role::Success);
    // Polished first so that sizeHint includes the theme's style; the button is then made 8 px
    // taller than that hint.
    complete_sale_->ensurePolished();
    complete_sale_->setMinimumHeight(complete_sale_->sizeHint().height() + 8);
    column->addWidget(complete_sale_);
    column->addSpacing(5);

    // Choosing a method refills the amount with the remaining balance, replacing whatever was
    // typed.
    connect(method_, &QComboBox::activated, this, [this] { prefill_amount(); });
    connect(amount_, &QLineEdit::returnPressed, this, [this] { add_payment(); });
    connect(add, &QPushButton::clicked, this, [this] { add_payment(); });
    connect(complete_sale_, &QPushButton::clicked, this, [this] { checkout(); });
}

void SalesTab::fit_cart_content() {
    // The column caches each area's size until the area's own layout pass, which comes later
    // from the event loop; refresh them now so the column is sized to what it holds today.
    for (QWidget* area : {cart_lines_, totals_area_, payment_lines_}) {
        area->layout()->activate();
        area->updateGeometry();
    }
    cart_content_->layout()->activate();
    // The height comes from the column's size hint at the fixed width; for example, a hint of 640
    // px makes the content 360 x 640, and the scroll area scrolls whatever exceeds its own height.
    cart_content_->resize(kColumnWidth, cart_content_->layout()->sizeHint().height());
}

// The indices follow the items None, Percent and Fixed added in build_discount_section; -1 or 0
// means no discount.
DiscountChoice SalesTab::discount_choice() const {
    switch (discount_type_->currentIndex()) {
        case 1: return DiscountChoice::Percent;
        case 2: return DiscountChoice::Fixed;
        default: return DiscountChoice::None;
    }
}

// The discount text is passed as typed; compute_totals reads it together with the cached tax rate.
SaleTotals SalesTab::totals() const {
    return compute_totals(cart_.total(), discount_choice(), discount_value_->text(),
                          settings_cache().tax_rate_percent());
}

// Recomputed from the current totals on every call, so it follows the cart, discount and tax
// without any stored state.
double SalesTab::remaining() const { return payment_builder_.remaining(totals().total); }

// Called after every cart change. It ends with redraw_totals, which in turn calls update_remaining
// and, through it, fit_cart_content.
void SalesTab::redraw_cart_lines() {
    clear_area(cart_lines_);
    auto* lines = static_cast<QVBoxLayout*>(cart_lines_->layout());
    for (const CartEntry& entry : cart_.values()) {
        const std::int64_t id = get_int(entry.product, "id");
        auto* row = new QWidget(cart_lines_);
        row->setObjectName("cartLineWidget");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 3, 0, 3);
        layout->setSpacing(0);

        auto* name = new QLabel(QString::fromStdString(get_string(entry.product, "name")), row);
        name->setObjectName("cartNameLabel");
        name->setFixedWidth(chars_wide(name, 14));
        layout->addWidget(name);

        auto* minus = small_button(row, "-", "decreaseButton", theme::Role::Secondary, theme::Variant::Outline);
        // Captures the product id, not the entry. The row that was clicked is discarded during
        // this very call, which works because its deletion waits for the event loop.
        connect(minus, &QPushButton::clicked, this, [this, id] {
            cart_.decrease(id);
            redraw_cart_lines();
        });
        layout->addWidget(minus);

        auto* qty = new QLabel(QString::number(entry.qty), row);
        qty->setObjectName("cartQuantityLabel");
        qty->setAlignment(Qt::AlignCenter);
        qty->setFixedWidth(chars_wide(qty, 3));
        layout->addWidget(qty);

        auto* plus = small_button(row, "+", "increaseButton", theme::Role::Secondary, theme::Variant::Outline);
        connect(plus, &QPushButton::clicked, this, [this, id] {
            cart_.increase(id);
            redraw_cart_lines();
        });
        layout->addWidget(plus);

        layout->addStretch(1);
        // The line amount is price times quantity, formatted as it stands.
        auto* amount = new QLabel(money(get_number(entry.product, "price") * static_cast<double>(entry.qty)), row);
        amount->setObjectName("cartAmountLabel");
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setMinimumWidth(chars_wide(amount, 10));
        layout->addWidget(amount);
        lines->addWidget(row);
        row->show();  // now, so the column's height below counts it
    }
    redraw_totals();
}

void SalesTab::redraw_totals() {
    // All total rows are rebuilt from scratch, because the set of rows shown depends on the
    // current discount and tax.
    clear_area(totals_area_);
    const SaleTotals t = totals();
    auto* rows = static_cast<QVBoxLayout*>(totals_area_->layout());
    auto add_row = [&](const QString& name, const QString& value, bool bold) {
        auto* row = new QWidget(totals_area_);
        row->setObjectName("totalRowWidget");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* left = new QLabel(name, row);
        left->setObjectName("totalNameLabel");
        auto* right = new QLabel(value, row);
        right->setObjectName("totalValueLabel");
        right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (QLabel* l : {left, right}) l->setFont(bold ? theme::arial_font(12, true) : theme::arial_font(10));
        layout->addWidget(left);
        layout->addStretch(1);
        layout->addWidget(right);
        rows->addWidget(row);
        row->show();
    };
    add_row("Subtotal", money(t.subtotal), false);
    // The Discount and Tax rows appear only when non-zero; Subtotal and Total always appear.
    if (t.discount_amount != 0.0) add_row("Discount", "-" + money(t.discount_amount), false);
    if (t.tax_amount != 0.0) add_row("Tax", money(t.tax_amount), false);
    add_row("Total", money(t.total), true);
    update_remaining();
}

void SalesTab::redraw_payment_lines() {
    clear_area(payment_lines_);
    auto* rows = static_cast<QVBoxLayout*>(payment_lines_->layout());
    // The index i identifies the line its remove button deletes; every removal redraws all rows,
    // so the remaining indices are renumbered.
    const std::vector<PaymentLine> lines = payment_builder_.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const PaymentLine& line = lines[i];
        QString text = QString("%1: %2").arg(label_of(line.method), money(line.amount));
        // Change appears only on lines with a tendered amount; for example, 20.00 tendered against
        // 13.50 applied shows change 6.50.
        if (line.cash_tendered) text += QString(" (change %1)").arg(money(round_money(*line.cash_tendered - line.amount)));

        auto* row = new QWidget(payment_lines_);
        row->setObjectName("paymentLineWidget");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        auto* label = new QLabel(text, row);
        label->setObjectName("paymentLineLabel");
        layout->addWidget(label, 1);
        auto* remove = small_button(row, "x", "removePaymentButton", theme::Role::Danger, theme::Variant::Outline);
        const auto index = static_cast<std::int64_t>(i);
        connect(remove, &QPushButton::clicked, this, [this, index] {
            payment_builder_.remove_line(index);
            redraw_payment_lines();
        });
        layout->addWidget(remove);
        rows->addWidget(row);
        row->show();
    }
    update_remaining();
}

void SalesTab::update_remaining() {
    const double balance = remaining();
    // An overpaid balance is shown as 0. Complete Sale is enabled only for a non-empty cart with
    // |balance| < 0.01, so 0.004 left counts as paid.
    remaining_->setText(QString("Remaining: %1").arg(money(balance < 0 ? 0.0 : balance)));
    complete_sale_->setEnabled(!cart_.is_empty() && std::abs(balance) < 0.01);
    // Every redraw also overwrites the amount field with the new balance, discarding any amount
    // typed earlier.
    prefill_amount();
    fit_cart_content();
}

void SalesTab::prefill_amount() {
    const double balance = remaining();
    // A negative balance is shown as 0, and the text is selected so the next keystroke replaces
    // it.
    amount_->setText(QString::fromStdString(format_two_decimals(balance < 0 ? 0.0 : balance)));
    amount_->selectAll();
}

void SalesTab::add_payment() {
    // An index of -1 falls back to 0, the first method.
    const auto& method = PAYMENT_METHODS.at(static_cast<std::size_t>(std::max(0, method_->currentIndex())));
    const double balance = remaining();
    // A balance of up to 0.009 counts as fully paid.
    if (balance <= 0.009) {
        show_info(this, "Fully Paid", "The sale is already fully paid.");
        return;
    }
    const QString text = amount_->text().trimmed();
    double amount = balance;
    // Empty text pays the whole balance.
    if (!text.isEmpty()) {
        const auto read = read_decimal(text);
        if (!read) {
            show_error(this, "Error", "Payment amount must be a number");
            return;
        }
        amount = *read;
    }
    if (amount <= 0) {
        show_error(this, "Error", "Payment amount must be greater than zero");
        return;
    }
    double applied = amount;
    std::optional<double> tendered;
    // Cash may exceed the balance: only the balance is applied, and the full amount is kept as
    // tendered when the excess is above 0.009. For example, a balance of 13.50 and an amount of 20
    // give applied 13.50 and tendered 20.
    if (std::string(method.code) == "cash") {
        applied = std::min(amount, balance);
        if (amount - applied > 0.009) tendered = amount;  // the difference is change
    } else if (amount - balance > 0.009) {
        show_error(this, "Error",
                   QString("%1 payment cannot exceed the remaining balance (%2).").arg(method.label, money(balance)));
        return;
    }
    // The amount is rounded to money before it is stored, so the sum of the lines matches the
    // total to the cent.
    payment_builder_.add_line(method.code, round_money(applied), tendered);
    redraw_payment_lines();
    amount_->setFocus();
}

void SalesTab::clear_cart() {
    cart_.clear();
    payment_builder_.clear();
    // setCurrentIndex does not emit activated; the totals are redrawn through redraw_cart_lines
    // below instead.
    discount_type_->setCurrentIndex(0);
    discount_value_->clear();
    // The cart redraw chains to the totals and the remaining balance; the payment redraw then
    // empties the payment rows.
    redraw_cart_lines();
    redraw_payment_lines();
}

void SalesTab::checkout() {
    if (cart_.is_empty()) return;
    const SaleTotals t = totals();
    const double balance = payment_builder_.remaining(t.total);
    // The same 0.01 tolerance that enables the button, checked again here because checkout may be
    // reached without it.
    if (std::abs(balance) >= 0.01) {
        show_error(this, "Error",
                   QString("Payments must exactly cover the total (remaining %1)")
                       .arg(QString::fromStdString(format_two_decimals(balance))));
        return;
    }
    std::optional<Json> discount;
    // A discount is sent only when one is chosen; a missing value is sent as 0.
    if (t.discount_type) discount = Json{{"type", *t.discount_type}, {"value", t.discount_value.value_or(0.0)}};

    Json sale;
    try {
        sale = sale_api::checkout(cart_.to_checkout_payload(), discount, payment_builder_.to_payload());
    } catch (const std::exception& e) {
        show_api_error(this, e, "Checkout Failed");
        return;
    }
    log::info("Checkout succeeded sale_id=" + std::to_string(get_int(sale, "id")) +
              " total=" + format_two_decimals(get_number(sale, "total")));
    // Cleared only after success, so a failed checkout keeps the cart and its payments for another
    // try.
    clear_cart();
    refresh_products();
    // The callback is optional and receives the sale exactly as returned by the server.
    if (on_stock_changed_) on_stock_changed_(sale);
    after_sale_receipt(sale);
}

void SalesTab::after_sale_receipt(const Json& sale) {
    const std::int64_t id = get_int(sale, "id");
    // With a configured printer, the receipt is printed, and a failure asks whether to show it on
    // screen instead. Without a printer, the cashier is asked whether to show the receipt now.
    if (printer_configured()) {
        try {
            get_printer()->print_receipt(sale);
            show_toast(this, QString("Sale #%1 complete — receipt printed").arg(id));
            return;
        } catch (const PrinterError& e) {
            if (!ask_yes_no(this, "Print Failed",
                            QString::fromStdString(e.what()) + "\n\nShow the on-screen receipt instead?")) {
                return;
            }
        }
    } else if (!ask_yes_no(this, "Sale Complete",
                           QString("Sale #%1\nTotal: %2\n\nPrint receipt now?")
                               .arg(id)
                               .arg(money(get_number(sale, "total"))))) {
        return;
    }
    // The window shows itself, and deletes itself when the receipt cannot be fetched.
    new ReceiptPreviewWindow(this, id);
}

}  // namespace kavoru::ui
