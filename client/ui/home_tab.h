#pragma once
// The dashboard's first page: a greeting and a row of figure cards for today. Administrators
// and managers see the whole store's day and the products low on stock; everyone else sees
// only their own sales of the day.
#include <QFrame>
#include <QString>

#include "ui/theme.h"

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace kavoru::ui {

class HomeTab : public QFrame {
    Q_OBJECT
public:
    // Built on the dashboard's content area; takes the greeting's user name from the session now
    // and loads the figures once.
    explicit HomeTab(QWidget* content_area);

    QFrame* frame() { return this; }

    // Rebuilds the cards (and the low-stock alerts) from the server's answers for today. A failed
    // call is reported as "Could Not Load Dashboard" and leaves no cards.
    void refresh();

private:
    void clear();
    void show_store_view(const QString& today);
    void show_cashier_view(const QString& today);
    void add_card(const QString& title, const QString& value, theme::Role role);

    QHBoxLayout* cards_ = nullptr;
    QWidget* alerts_ = nullptr;
    QVBoxLayout* alerts_layout_ = nullptr;
};

}  // namespace kavoru::ui
