#pragma once
// The pattern shared by the login, connect, password, setup and form windows: a header band in
// a role colour with a title and a subtitle, a padded body, and optionally a footer bar whose
// buttons sit at the right.
#include <QMargins>
#include <QString>

#include "ui/theme.h"

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kavoru::ui {

struct FrameOptions {
    QString title;
    QString subtitle;                          // empty: a single blank keeps the band's height
    int title_point_size = 15;                 // "Segoe UI" bold
    int subtitle_point_size = 9;               // "Segoe UI"
    theme::Role header_role = theme::Role::Primary;
    int header_left = 20;                      // px from the band's left edge
    int header_right = 20;
    int header_top = 14;                       // px above the title
    int subtitle_gap = 12;                     // px between title and subtitle
    int header_bottom = 14;                    // px below the subtitle
    QMargins body_margins{22, 18, 22, 18};     // left, top, right, bottom
    bool footer = true;
    QMargins footer_margins{22, 12, 22, 12};
    int footer_spacing = 8;                    // px between footer buttons
};

struct WindowFrame {
    QFrame* header = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QWidget* body = nullptr;        // callers give it a layout of their own
    QFrame* footer = nullptr;       // null without a footer
    QHBoxLayout* footer_layout = nullptr;  // starts with a stretch: added buttons sit at the right
};

// Lays out `window` (which must have no layout yet) as header, body and footer.
WindowFrame build_window_frame(QWidget* window, const FrameOptions& options);

// Adds `button` to the footer at the left of the buttons already there, so callers add their
// buttons from the right edge inwards.
void add_footer_button(const WindowFrame& frame, QWidget* button);

// Moves a top-level window so that it is centred horizontally on its screen with its top one
// third of the free height down (integer division rounding down). For windows shown while the
// main window is hidden, so there is no owner to centre on.
void place_on_screen(QWidget* window);

// Width in characters of `widget`'s font, as a minimum width (buttons sized "14 characters wide").
void set_width_in_chars(QWidget* widget, int chars);

}  // namespace kavoru::ui
