#pragma once
// The program's one light theme: eight style roles, each drawn solid, as an outline, inverse
// (text on a panel of the role colour) or as a link, by one application style sheet. A widget
// takes a role through set_style; nothing else in the program sets colours, except the few
// explicit ones a screen is specified with.
#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QWidget;

namespace kavoru::theme {

enum class Role { Primary, Secondary, Success, Info, Warning, Danger, Light, Dark };
enum class Variant { Solid, Outline, Inverse, Link };

// Names as used in the style sheet's selectors ("primary", "outline", ...).
const char* role_name(Role role);
const char* variant_name(Variant variant);

QColor colour(Role role);
// The text colour that reads well on a fill of the role colour.
QColor text_on(Role role);

// Gives `widget` a role and variant (dynamic properties "kvRole"/"kvVariant") and re-polishes it.
// What the role colours depends on the widget: a button's fill or outline, a label's text (solid)
// or its panel (inverse), a frame's fill, a table's headings and selection.
void set_style(QWidget* widget, Role role, Variant variant = Variant::Solid);

// "Segoe UI" at `point_size`, falling back to metric-compatible fonts where it is missing.
QFont ui_font(int point_size, bool bold = false);
// "Arial" at `point_size`, with the same kind of fallbacks.
QFont arial_font(int point_size, bool bold = false);

QString style_sheet();
// Installs the style sheet, the default font and the font substitutions on the application.
void apply(QApplication& app);

}  // namespace kavoru::theme
