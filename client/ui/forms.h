#pragma once
// Shared helpers that keep secondary windows and feedback alike: a form window with a header
// band and a two-column body centred over its owner, one labelled row of such a body, the
// footer strip for its buttons, and a self-closing notification.
#include <QFont>
#include <QString>

#include "ui/theme.h"

class QFrame;
class QGridLayout;
class QWidget;

namespace kavoru::ui {

// A "Segoe UI" font size, usable wherever a QFont is (fonts need the application, so they
// are made when used).
struct FormFont {
    int point_size;
    bool bold = false;
    QFont font() const { return theme::ui_font(point_size, bold); }
    operator QFont() const { return font(); }  // NOLINT: meant to convert implicitly
};

inline constexpr FormFont LABEL_FONT{10};
inline constexpr FormFont ENTRY_FONT{11};
inline constexpr FormFont HINT_FONT{8};

struct Form {
    QWidget* window = nullptr;  // top-level, owned by the parent, not shown yet
    QWidget* body = nullptr;    // laid out by a QGridLayout of two columns
};

// A form window titled `title`, width x height and not resizable, a transient of `parent`'s
// top-level window (kept above it, no task-bar entry of its own), placed over it by
// centre_over_owner. It does not grab the input and is not shown: the caller fills it, makes
// it modal if it must be, and shows it.
Form open_form(QWidget* parent, const QString& title, const QString& subtitle = {}, int width = 480,
               int height = 560);

// The body's grid (null when `body` was not made by open_form or has another layout).
QGridLayout* form_grid(QWidget* body);

// Places form row `row` (grid rows 2*row and 2*row+1): the label in LABEL_FONT at column 0,
// `widget` stretched across column 1, and, when `hint` is not empty, the hint in HINT_FONT and
// the secondary colour under the widget. Returns `widget`.
QWidget* labeled(QWidget* body, int row, const QString& text, QWidget* widget, const QString& hint = {});

// Typed convenience: `auto* e = labeled(body, 0, "Name", new QLineEdit(body));`
template <typename W>
W* labeled(QWidget* body, int row, const QString& text, W* widget, const QString& hint = {}) {
    labeled(body, row, text, static_cast<QWidget*>(widget), hint);
    return widget;
}

// Adds the footer strip along the bottom of a window made by open_form and returns it. Its
// layout is a QHBoxLayout that starts with a stretch; add_to_bar puts buttons in from the right.
QFrame* button_bar(QWidget* window);
// Adds `button` to `bar` at the left of the buttons already there (8 px apart).
void add_to_bar(QFrame* bar, QWidget* button);

// Moves `window` so that it is centred horizontally over `owner`'s top-level window with its
// top one third of the free height down (integer division rounding down). Does nothing when
// there is no owner.
void centre_over_owner(QWidget* window, QWidget* owner);

// Shows `message` on a borderless, always-on-top panel in the `style` colour at the bottom
// right of `parent`'s top-level window, 30 px in from its right and bottom edges, and destroys
// it after `duration_ms`. Returns at once. The panel is named "toastWidget", its text "toastLabel".
void show_toast(QWidget* parent, const QString& message, theme::Role style = theme::Role::Success,
                int duration_ms = 2500);

}  // namespace kavoru::ui
