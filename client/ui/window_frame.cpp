/*
 * Builds the common window skeleton, in which a role-coloured header band holds a title and
 * subtitle above a padded body and an optional footer bar. build_window_frame returns pointers to
 * the created widgets in WindowFrame, so callers give the body its own layout and add footer
 * buttons through add_footer_button. place_on_screen and set_width_in_chars are standalone sizing
 * and placement helpers.
 */
#include "ui/window_frame.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace kavoru::ui {

WindowFrame build_window_frame(QWidget* window, const FrameOptions& options) {
    using theme::Role;
    using theme::Variant;
    WindowFrame frame;

    // Zero margins and spacing let the header and footer bands reach the window edges and touch
    // the body.
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    frame.header = new QFrame(window);
    frame.header->setObjectName("headerFrame");
    // The band is filled with the role colour. The labels below use Inverse so their text takes
    // text_on on that same colour.
    theme::set_style(frame.header, options.header_role, Variant::Solid);
    auto* header_layout = new QVBoxLayout(frame.header);
    header_layout->setContentsMargins(options.header_left, options.header_top, options.header_right,
                                      options.header_bottom);
    header_layout->setSpacing(options.subtitle_gap);

    frame.title = new QLabel(options.title, frame.header);
    frame.title->setObjectName("titleLabel");
    frame.title->setFont(theme::ui_font(options.title_point_size, true));
    theme::set_style(frame.title, options.header_role, Variant::Inverse);
    header_layout->addWidget(frame.title, 0, Qt::AlignLeft);

    frame.subtitle = new QLabel(options.subtitle.isEmpty() ? QStringLiteral(" ") : options.subtitle, frame.header);
    frame.subtitle->setObjectName("subtitleLabel");
    frame.subtitle->setFont(theme::ui_font(options.subtitle_point_size));
    theme::set_style(frame.subtitle, options.header_role, Variant::Inverse);
    header_layout->addWidget(frame.subtitle, 0, Qt::AlignLeft);
    outer->addWidget(frame.header);

    frame.body = new QWidget(window);
    frame.body->setObjectName("bodyWidget");
    frame.body->setContentsMargins(options.body_margins);
    // Stretch factor 1 gives the body all extra height, so header and footer keep their natural
    // size.
    outer->addWidget(frame.body, 1);

    // Without a footer, footer and footer_layout stay null and add_footer_button does nothing.
    if (options.footer) {
        frame.footer = new QFrame(window);
        frame.footer->setObjectName("footerFrame");
        theme::set_style(frame.footer, Role::Light, Variant::Solid);
        frame.footer_layout = new QHBoxLayout(frame.footer);
        frame.footer_layout->setContentsMargins(options.footer_margins);
        frame.footer_layout->setSpacing(options.footer_spacing);
        // The stretch sits at index 0, which pushes every button added after it to the right edge.
        frame.footer_layout->addStretch(1);
        outer->addWidget(frame.footer);
    }
    return frame;
}

void add_footer_button(const WindowFrame& frame, QWidget* button) {
    if (!frame.footer_layout) return;
    // Right after the stretch, so the new button sits left of those added before it; widgets
    // a caller put ahead of the stretch (a label at the left) stay where they are.
    int stretch = 0;
    for (int i = 0; i < frame.footer_layout->count(); ++i) {
        if (frame.footer_layout->itemAt(i)->spacerItem()) {
            stretch = i;
            break;
        }
    }
    // If no spacer is found, stretch stays 0 and the button goes in at index 1.
    frame.footer_layout->insertWidget(stretch + 1, button);
}

namespace {
// Rounds towards negative infinity, unlike C++ division. For a = -5 and b = 2 it gives -((5 + 1) /
// 2) = -3, where -5 / 2 would give -2.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

void place_on_screen(QWidget* window) {
    // Uses the window's own screen, or the primary screen otherwise. With neither, the window is
    // not moved.
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // A 800×600 window on a 1920×1080 screen at the origin moves to x = 1120 / 2 = 560 and y = 480
    // / 3 = 160. A window larger than the screen gets a negative offset that is rounded down.
    window->move(area.x() + floor_div(area.width() - window->width(), 2),
                 area.y() + floor_div(area.height() - window->height(), 3));
}

void set_width_in_chars(QWidget* widget, int chars) {
    // Like a character-sized button: the text area is `chars` average characters, plus padding.
    const int text_width = QFontMetrics(widget->font()).averageCharWidth() * chars;
    widget->setMinimumWidth(text_width + 12);
}

}  // namespace kavoru::ui
