/*
 * Lays out product cards in a fixed four-column grid with no scrolling, reusing a pool of card
 * widgets. show_products keeps a pointer to the caller's vector and calls relayout, which also
 * runs on every resize. relayout works out how many rows fit, grows the pool as needed, binds and
 * positions the first cards, and hides and unbinds the rest. The row height is measured once from
 * the first card's size hint and then cached. Each Add button finds its product through its pool
 * index at click time.
 */
#include "ui/sales_product_grid.h"

#include <algorithm>
#include <string>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "settings_cache.h"
#include "ui/theme.h"

namespace kavoru::ui {

SalesProductGrid::SalesProductGrid(QWidget* parent, AddHandler on_add)
    : QWidget(parent), on_add_(std::move(on_add)) {
    setObjectName("productGridWidget");
}

// Both callers append the result to pool_ at once, so the index captured below is the card's slot
// in the pool.
SalesProductGrid::Card SalesProductGrid::make_card() {
    Card card;
    card.frame = new QFrame(this);
    card.frame->setObjectName("productCardFrame");
    theme::set_style(card.frame, theme::Role::Light);
    auto* layout = new QVBoxLayout(card.frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    card.name = new QLabel(card.frame);
    card.name->setObjectName("productNameLabel");
    card.name->setFont(theme::arial_font(11, true));
    card.name->setAlignment(Qt::AlignCenter);
    layout->addWidget(card.name);

    card.price = new QLabel(card.frame);
    card.price->setObjectName("productPriceLabel");
    card.price->setAlignment(Qt::AlignCenter);
    layout->addWidget(card.price);

    card.stock = new QLabel(card.frame);
    card.stock->setObjectName("productStockLabel");
    card.stock->setAlignment(Qt::AlignCenter);
    theme::set_style(card.stock, theme::Role::Dark);
    layout->addWidget(card.stock);

    layout->addSpacing(5);
    card.add = new QPushButton("Add", card.frame);
    card.add->setObjectName("addToCartButton");
    theme::set_style(card.add, theme::Role::Primary);
    layout->addWidget(card.add, 0, Qt::AlignHCenter);
    layout->addSpacing(5);

    // The card's product is looked up at click time: cards are re-bound as lists change.
    const std::size_t index = pool_.size();
    connect(card.add, &QPushButton::clicked, this, [this, index] {
        // A hidden card has its product pointer cleared, so a click that arrives after unbinding
        // does nothing.
        if (index >= pool_.size() || !pool_[index].product) return;
        const Json product = *pool_[index].product;  // a copy: the add may reload the list
        if (on_add_) on_add_(product);
    });
    return card;
}

// The stored pointer points into the caller's records and is valid only while show_products'
// contract holds. A new card starts with low false and a Dark stock label, so a first bind with
// normal stock skips the restyle.
void SalesProductGrid::bind(Card& card, const Json& product) {
    card.product = &product;
    card.name->setText(QString::fromStdString(get_string(product, "name")));
    card.price->setText(QString::fromStdString(settings_cache().format_money(get_number(product, "price"))));
    const std::int64_t stock = get_int(product, "stock");
    card.stock->setText(QString("Stock: %1").arg(stock));
    const bool low = stock <= settings_cache().low_stock_threshold();
    if (low != card.low) {  // re-polishing is the costly part: only when the colour changes
        theme::set_style(card.stock, low ? theme::Role::Danger : theme::Role::Dark);
        card.low = low;
    }
    // Low stock and disabled are separate: with a threshold of 5, stock 3 shows a red label but
    // keeps Add enabled; only 0 or less disables it.
    card.add->setEnabled(stock > 0);
}

// If the pool is empty, a card is built just to be measured; it stays in the pool and is hidden by
// relayout when not needed. With a card height of 120 the pitch is 120 + 2·8 = 136.
int SalesProductGrid::row_pitch() {
    if (card_height_ == 0) {
        if (pool_.empty()) pool_.push_back(make_card());
        pool_.front().frame->ensurePolished();
        card_height_ = pool_.front().frame->sizeHint().height();
    }
    return card_height_ + 2 * kCardMargin;
}

void SalesProductGrid::show_products(const std::vector<const Json*>& products) {
    products_ = &products;
    relayout();
}

void SalesProductGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SalesProductGrid::relayout() {
    const int count = products_ ? static_cast<int>(products_->size()) : 0;
    const int pitch = row_pitch();
    // Every row that starts inside the grid's height is (at least partly) on screen.
    const int rows_on_screen = (height() + pitch - 1) / pitch;
    // Example: height 300 and pitch 136 give (300+135)/136 = 3 rows on screen; 10 products need
    // (10+3)/4 = 3 rows, so wanted = min(10, 12) = 10. A height of 0 binds nothing.
    const int rows = std::min(rows_on_screen, (count + kColumns - 1) / kColumns);
    const int wanted = std::min(count, rows * kColumns);

    while (static_cast<int>(pool_.size()) < wanted) pool_.push_back(make_card());

    // Integer division leaves any spare pixels at the right: a width of 810 gives columns of 202
    // and cards 186 wide.
    const int column_width = width() / kColumns;
    for (int i = 0; i < wanted; ++i) {
        Card& card = pool_[i];
        bind(card, *(*products_)[i]);
        const int row = i / kColumns;
        const int column = i % kColumns;
        card.frame->setGeometry(column * column_width + kCardMargin, row * pitch + kCardMargin,
                                column_width - 2 * kCardMargin, card_height_);
        card.frame->show();
    }
    // The pool never shrinks; surplus cards are hidden and unbound, so their clicks are ignored.
    for (std::size_t i = wanted; i < pool_.size(); ++i) {
        pool_[i].frame->hide();
        pool_[i].product = nullptr;
    }
    bound_ = wanted;
}

}  // namespace kavoru::ui
