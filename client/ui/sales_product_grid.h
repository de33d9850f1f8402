#pragma once
// The sales page's grid of product cards, four to a row. The grid has no scroll bar: cards below
// its bottom edge can be neither seen nor reached. So only the rows that fit (the last one
// perhaps cut off) get card widgets, taken from a pool and re-bound to their products; the
// cost of showing a list grows with the rows on screen, not with the list's length.
#include <functional>
#include <vector>

#include <QWidget>

#include "api/json.h"

class QFrame;
class QLabel;
class QPushButton;

namespace kavoru::ui {

class SalesProductGrid : public QWidget {
    Q_OBJECT
public:
    using AddHandler = std::function<void(const Json& product)>;

    SalesProductGrid(QWidget* parent, AddHandler on_add);

    // Shows `products`: the grid keeps a reference to the caller's vector, which (and the
    // records it points to) must stay unchanged until the next call.
    void show_products(const std::vector<const Json*>& products);

    // Cards bound to a product now, in grid order (those on screen).
    int bound_cards() const { return bound_; }
    static constexpr int kColumns = 4;
    static constexpr int kCardMargin = 8;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Card {
        QFrame* frame = nullptr;
        QLabel* name = nullptr;
        QLabel* price = nullptr;
        QLabel* stock = nullptr;
        QPushButton* add = nullptr;
        bool low = false;
        const Json* product = nullptr;
    };
    Card make_card();
    void bind(Card& card, const Json& product);
    void relayout();
    int row_pitch();

    AddHandler on_add_;
    const std::vector<const Json*>* products_ = nullptr;
    std::vector<Card> pool_;
    int bound_ = 0;
    int card_height_ = 0;
};

}  // namespace kavoru::ui
