/*
 * Builds the common parts of secondary windows. open_form makes an unshown dialog-type window,
 * lets build_window_frame add the header and body, and gives the body a zero-spaced grid whose
 * second column stretches. It then places the window with centre_over_owner. labeled finds that
 * grid again through form_grid and fills two grid rows per form row. button_bar appends a footer
 * to the window's outer box layout, and add_to_bar inserts buttons just after the footer's leading
 * stretch. show_toast is separate: a passive panel that a timer deletes.
 */
#include "ui/forms.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/window_frame.h"

namespace kavoru::ui {

namespace {

// Rounds toward negative infinity, where C++ division truncates: floor_div(-7, 2) is -4, while -7
// / 2 is -3. Offsets go negative when the window is larger than its owner. b must be positive.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void centre_over_owner(QWidget* window, QWidget* owner) {
    if (!window || !owner) return;
    QWidget* top = owner->window();
    if (!top || top == window) return;
    // Let the window lay itself out so that its size is known.
    if (window->layout()) window->layout()->activate();
    // Example: an 800x600 owner whose client area starts at global (100, 50), with a 480x560
    // window, gives x = 100 + floor_div(320, 2) = 260 and y = 50 + floor_div(40, 3) = 63.
    const QPoint inner = top->mapToGlobal(QPoint(0, 0));
    window->move(inner.x() + floor_div(top->width() - window->width(), 2),
                 inner.y() + floor_div(top->height() - window->height(), 3));
}

Form open_form(QWidget* parent, const QString& title, const QString& subtitle, int width, int height) {
    // A dialog-type window with a parent is a transient of the parent's window.
    auto* window = new QWidget(parent, Qt::Dialog);
    window->setObjectName("formWindow");
    window->setWindowTitle(title);
    window->setFixedSize(width, height);

    FrameOptions options;
    options.title = title;
    options.subtitle = subtitle;
    options.footer = false;  // button_bar adds it
    WindowFrame frame = build_window_frame(window, options);

    auto* grid = new QGridLayout(frame.body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Spare width goes only to the field column, so labels keep their natural width.
    grid->setColumnStretch(1, 1);
    grid->setAlignment(Qt::AlignTop);

    centre_over_owner(window, parent);
    return Form{window, frame.body};
}

QGridLayout* form_grid(QWidget* body) { return body ? qobject_cast<QGridLayout*>(body->layout()) : nullptr; }

QWidget* labeled(QWidget* body, int row, const QString& text, QWidget* widget, const QString& hint) {
    QGridLayout* grid = form_grid(body);
    if (!grid) return widget;

    // Grid spacing is zero; the gaps are the margins of small wrappers around each cell.
    auto* label = new QLabel(text, body);
    label->setFont(LABEL_FONT);
    label->setContentsMargins(0, 8, 14, 0);
    // Form row r uses grid rows 2r and 2r+1; for example, row 2 uses grid rows 4 and 5. The cell's
    // 8 px top margin matches the label's, so both line up.
    grid->addWidget(label, 2 * row, 0, Qt::AlignLeft | Qt::AlignVCenter);

    if (widget->parentWidget() != body) widget->setParent(body);
    auto* cell = new QWidget(body);
    auto* cell_layout = new QVBoxLayout(cell);
    cell_layout->setContentsMargins(0, 8, 0, 0);
    cell_layout->setSpacing(0);
    cell_layout->addWidget(widget);
    grid->addWidget(cell, 2 * row, 1);

    if (!hint.isEmpty()) {
        auto* hint_label = new QLabel(hint, body);
        hint_label->setFont(HINT_FONT);
        hint_label->setWordWrap(true);
        hint_label->setContentsMargins(0, 1, 0, 0);
        theme::set_style(hint_label, theme::Role::Secondary);
        // No alignment: an aligned label gets its narrow size hint and its wrapped lines are cut.
        grid->addWidget(hint_label, 2 * row + 1, 1);
    }
    return widget;
}

QFrame* button_bar(QWidget* window) {
    auto* outer = qobject_cast<QBoxLayout*>(window->layout());
    auto* bar = new QFrame(window);
    bar->setObjectName("footerFrame");
    theme::set_style(bar, theme::Role::Light, theme::Variant::Solid);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(22, 12, 22, 12);
    layout->setSpacing(8);
    layout->addStretch(1);
    // Without a box layout on the window, the bar is still created but placed nowhere.
    if (outer) outer->addWidget(bar);
    return bar;
}

void add_to_bar(QFrame* bar, QWidget* button) {
    auto* layout = bar ? qobject_cast<QHBoxLayout*>(bar->layout()) : nullptr;
    if (!layout) return;
    if (button->parentWidget() != bar) button->setParent(bar);
    // Index 0 is the stretch; right after it is left of every button already there.
    layout->insertWidget(1, button);
}

void show_toast(QWidget* parent, const QString& message, theme::Role style, int duration_ms) {
    QWidget* top = parent ? parent->window() : nullptr;
    // Tool-tip flags that are transparent to input and take no focus, so the panel never steals
    // clicks or typing from the window beneath it.
    auto* toast = new QWidget(top, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                       Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    toast->setObjectName("toastWidget");
    toast->setAttribute(Qt::WA_ShowWithoutActivating);

    auto* layout = new QVBoxLayout(toast);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(message, toast);
    label->setObjectName("toastLabel");
    label->setFont(theme::arial_font(10));
    label->setContentsMargins(15, 10, 15, 10);
    theme::set_style(label, style, theme::Variant::Inverse);
    layout->addWidget(label);

    // Activating the layout first makes sizeHint include the label's margins before the panel is
    // resized and placed.
    layout->activate();
    const QSize size = toast->sizeHint();
    toast->resize(size);
    if (top) {
        const QRect outer = top->frameGeometry();
        // Example: a top window whose frame starts at (0, 0), 800x600, with a 200x40 panel, gives
        // (800-200-30, 600-40-30) = (570, 530).
        toast->move(outer.x() + top->width() - size.width() - 30, outer.y() + top->height() - size.height() - 30);
    }
    toast->show();
    toast->raise();
    // With the panel as the timer's context, the timer is dropped if the panel is destroyed
    // earlier.
    QTimer::singleShot(duration_ms, toast, &QObject::deleteLater);
}

}  // namespace kavoru::ui
