#pragma once
// The retail checkout page: the product panel (search, category pills, the grid of cards) at
// the left, and at the right the cart panel with the cart lines, discount, totals, the payment
// lines and "Complete Sale". One class; its cart and payment half lives in sales_cart_panel.cpp.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QString>

#include "api/json.h"
#include "services/cart.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kavoru::ui {

class SalesProductGrid;

// The tender methods in the order of the drop-down: code sent to the server, label shown.
struct PaymentMethod {
    const char* code;
    const char* label;
};
inline constexpr std::array<PaymentMethod, 4> PAYMENT_METHODS = {
    {{"cash", "Cash"}, {"card", "Card"}, {"mobile_money", "Mobile Money"}, {"other", "Other"}}};

// The discount drop-down's choices, in order.
enum class DiscountChoice { None, Percent, Fixed };

// The cart's figures as the till previews them. Only `total` is rounded (to cents).
struct SaleTotals {
    double subtotal = 0.0;
    std::optional<std::string> discount_type;  // "percent", "fixed", or none
    std::optional<double> discount_value;      // the number read when a type is chosen
    double discount_amount = 0.0;
    double tax_amount = 0.0;
    double total = 0.0;
};

// Reads a decimal number ("12", "-3.5", ".5", "1e2"); nothing for any other text, empty, or a
// value that is not finite. The text is taken as given (trim it first).
std::optional<double> read_decimal(const QString& text);

// The discount (a percent capped at 100, a fixed amount capped at the subtotal) taken off the
// subtotal, tax at `tax_rate_percent` on what is left, and the total rounded to cents. A value
// text that is empty or not a number counts as 0.
SaleTotals compute_totals(double subtotal, DiscountChoice choice, const QString& value_text,
                          double tax_rate_percent);

class SalesTab : public QFrame {
    Q_OBJECT
public:
    using StockChanged = std::function<void(const Json& sale)>;

    // Builds the page on the dashboard's content area, computes the (empty) totals and loads the
    // products. `on_stock_changed` is called with the sale after each successful checkout.
    explicit SalesTab(QWidget* content_area, StockChanged on_stock_changed = {});

    QFrame* frame() { return this; }

    // Reloads the product list for the current search text and redraws the pills and the grid.
    // A failure is reported as "Could Not Load Products" and leaves everything as it was.
    void refresh_products();
    // One unit of `product` into the cart, unless its listed stock is 0 or less ("Out of Stock").
    void add_to_cart(const Json& product);
    // Empties the cart and the payment lines and resets the discount to "None".
    void clear_cart();
    // Adds a payment line from the method drop-down and the amount entry.
    void add_payment();
    // Sends the sale when the payments cover the total exactly, then prints or offers the receipt.
    void checkout();

    // What the page holds, for the dashboard and tests.
    const Cart& cart() const { return cart_; }
    const PaymentBuilder& payment_builder() const { return payment_builder_; }
    const Json& all_products() const { return all_products_; }
    // The products under the selected category, in the server's order (pointers into all_products).
    const std::vector<const Json*>& products() const { return products_; }
    const QString& selected_category() const { return selected_category_; }
    SaleTotals totals() const;
    // Remaining balance of the current total: total minus the payment lines, rounded to cents.
    double remaining() const;

private:
    // Product panel (sales_tab.cpp).
    QWidget* build_product_panel();
    void rebuild_pills();
    void select_category(const QString& category);
    void apply_filter();
    void on_search_return();

    // Cart panel (sales_cart_panel.cpp).
    QWidget* build_cart_panel();
    void build_discount_section(QVBoxLayout* column);
    void build_payment_section(QVBoxLayout* column);
    void redraw_cart_lines();
    void redraw_totals();
    void redraw_payment_lines();
    void update_remaining();
    void prefill_amount();
    void fit_cart_content();
    void after_sale_receipt(const Json& sale);
    DiscountChoice discount_choice() const;

    Cart cart_;
    PaymentBuilder payment_builder_;
    Json all_products_ = Json::array();
    std::vector<const Json*> products_;
    QString selected_category_ = "All";
    StockChanged on_stock_changed_;

    QLineEdit* search_ = nullptr;
    QWidget* pills_ = nullptr;
    QHBoxLayout* pills_layout_ = nullptr;
    std::vector<QPushButton*> pill_buttons_;
    SalesProductGrid* grid_ = nullptr;

    QScrollArea* cart_scroll_ = nullptr;
    QWidget* cart_content_ = nullptr;
    QWidget* cart_lines_ = nullptr;
    QWidget* totals_area_ = nullptr;
    QComboBox* discount_type_ = nullptr;
    QLineEdit* discount_value_ = nullptr;
    QComboBox* method_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QWidget* payment_lines_ = nullptr;
    QLabel* remaining_ = nullptr;
    QPushButton* complete_sale_ = nullptr;
};

}  // namespace kavoru::ui
