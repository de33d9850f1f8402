/*
 * Builds the client's single light theme: fixed colours for eight roles, a text colour for each,
 * and one application style sheet whose selectors match the dynamic properties kvRole and
 * kvVariant. set_style tags a widget with those properties and re-polishes it so the matching
 * rules take effect. style_sheet joins rules for input widgets with one block of rules per role
 * from role_rules. apply installs the font substitutions, the Fusion style, a palette, the default
 * font and finally that sheet on the application.
 */
#include "ui/theme.h"

#include <array>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace kavoru::theme {

namespace {

// style_sheet emits rules only for the roles listed here, so a Role added to the enum must also be
// added here or widgets given that role get no rules.
constexpr std::array<Role, 8> kRoles = {Role::Primary, Role::Secondary, Role::Success, Role::Info,
                                        Role::Warning, Role::Danger,    Role::Light,   Role::Dark};

// Default dark text colour. colour() falls back to it, and text_on uses it on the light fills.
const QColor kText("#212529");
const QColor kBorder("#ced4da");

// Closest installed stand-ins first: Liberation Sans and Arimo share Arial's metrics, so
// labels sized for the Windows fonts still fit; the emoji font serves the sidebar's icons.
const QStringList kSegoeFallbacks = {"Selawik", "Liberation Sans", "Arimo", "Noto Sans", "DejaVu Sans",
                                     "Noto Color Emoji"};
// The same chain as the Segoe list without Selawik and with Helvetica added.
const QStringList kArialFallbacks = {"Liberation Sans", "Arimo", "Helvetica", "Noto Sans", "DejaVu Sans",
                                     "Noto Color Emoji"};

// HexRgb gives "#rrggbb" and drops any alpha.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// A role colour washed towards white, for disabled controls.
QColor faded(const QColor& c) {
    // Each channel moves two thirds of the way towards 255, using integer division: 0 becomes 170,
    // 42 becomes (42 + 510) / 3 = 184, and 255 stays 255.
    return QColor((c.red() + 2 * 255) / 3, (c.green() + 2 * 255) / 3, (c.blue() + 2 * 255) / 3);
}

// Every selector built here carries [kvRole="name"], so these rules reach only widgets that
// set_style has tagged with this role.
QString role_rules(Role role) {
    const QString r = role_name(role);
    const QString c = hex(colour(role));
    const QString t = hex(text_on(role));
    // QColor::darker(112) divides the colour's value by 1.12 and darker(125) by 1.25, so pressed
    // is a deeper shade than hover.
    const QString hover = hex(colour(role).darker(112));
    const QString pressed = hex(colour(role).darker(125));
    const QString off = hex(faded(colour(role)));
    // For Role::Danger this is [kvRole="danger"].
    const QString sel = QString("[kvRole=\"%1\"]").arg(r);
    QString s;

    // Buttons: solid and inverse are filled, outline is drawn in the role colour, link is text.
    for (const char* button : {"QPushButton", "QToolButton"}) {
        for (const char* v : {"solid", "inverse"}) {
            // For example QPushButton[kvRole="primary"][kvVariant="solid"]. Solid and inverse
            // buttons get identical rules.
            const QString b = QString("%1%2[kvVariant=\"%3\"]").arg(button, sel, v);
            s += QString("%1 { background-color: %2; color: %3; border: 1px solid %2; border-radius: 3px; "
                         "padding: 5px 14px; }\n")
                     .arg(b, c, t);
            s += QString("%1:hover { background-color: %2; border-color: %2; }\n").arg(b, hover);
            s += QString("%1:pressed { background-color: %2; border-color: %2; }\n").arg(b, pressed);
            // Disabled keeps the role's text colour but puts it on the washed-out fill.
            s += QString("%1:disabled { background-color: %2; border-color: %2; color: %3; }\n").arg(b, off, t);
        }
        const QString o = QString("%1%2[kvVariant=\"outline\"]").arg(button, sel);
        s += QString("%1 { background-color: transparent; color: %2; border: 1px solid %2; border-radius: 3px; "
                     "padding: 5px 14px; }\n")
                 .arg(o, c);
        // On hover an outline button fills with the role colour and switches its text to the
        // colour that reads on that fill.
        s += QString("%1:hover { background-color: %2; color: %3; }\n").arg(o, c, t);
        s += QString("%1:pressed { background-color: %2; color: %3; }\n").arg(o, pressed, t);
        s += QString("%1:disabled { color: %2; border-color: %2; }\n").arg(o, off);
        const QString l = QString("%1%2[kvVariant=\"link\"]").arg(button, sel);
        // A link-style button has no border or fill, so it reads as coloured text.
        s += QString("%1 { background-color: transparent; color: %2; border: none; padding: 2px 4px; }\n").arg(l, c);
        s += QString("%1:hover { color: %2; text-decoration: underline; }\n").arg(l, hover);
        s += QString("%1:disabled { color: %2; }\n").arg(l, off);
    }

    // Panels: a frame in any variant but outline is filled; an outline frame gets a border.
    s += QString(".QFrame%1, .QWidget%1 { background-color: %2; border: none; }\n").arg(sel, c);
    // This rule is more specific than the one above, so it wins for outline frames and replaces
    // the fill with a border.
    s += QString(".QFrame%1[kvVariant=\"outline\"], .QWidget%1[kvVariant=\"outline\"] { background-color: "
                 "transparent; border: 1px solid %2; }\n")
             .arg(sel, c);

    // Labels: the role colours the text; inverse puts the role's text colour on its fill.
    s += QString("QLabel%1 { color: %2; background-color: transparent; border: none; }\n").arg(sel, c);
    // Inverse labels draw text_on over the role colour. The window header uses this so its title
    // sits on a band of the same colour.
    s += QString("QLabel%1[kvVariant=\"inverse\"] { color: %2; background-color: %3; }\n").arg(sel, t, c);

    // Tables: headings and the selection in the role colour.
    for (const char* view : {"QTreeView", "QTableView", "QListView"}) {
        // The view border and the alternate row colour stay the same for every role. Only the
        // selection takes the role colour.
        s += QString("%1%2 { border: 1px solid %3; selection-background-color: %4; selection-color: %5; "
                     "alternate-background-color: #f8f9fa; }\n")
                 .arg(view, sel, hex(kBorder), c, t);
        s += QString("%1%2::item { padding: 3px 2px; }\n").arg(view, sel);
        s += QString("%1%2::item:selected { background-color: %3; color: %4; }\n").arg(view, sel, c, t);
        // Each header section gets a right border in the hover shade, which separates the columns
        // on the role-coloured heading.
        s += QString("%1%2 QHeaderView::section { background-color: %3; color: %4; padding: 5px 6px; border: none; "
                     "border-right: 1px solid %5; font-weight: bold; }\n")
                 .arg(view, sel, c, t, hover);
    }

    s += QString("QProgressBar%1::chunk { background-color: %2; }\n").arg(sel, c);
    // Check box and radio labels keep the default text colour, not the role colour.
    s += QString("QCheckBox%1, QRadioButton%1 { color: %2; }\n").arg(sel, hex(kText));
    return s;
}

}  // namespace

// Each enumerator has its own case. The trailing return only catches a value outside the enum that
// was cast into Role.
const char* role_name(Role role) {
    switch (role) {
        case Role::Primary: return "primary";
        case Role::Secondary: return "secondary";
        case Role::Success: return "success";
        case Role::Info: return "info";
        case Role::Warning: return "warning";
        case Role::Danger: return "danger";
        case Role::Light: return "light";
        case Role::Dark: return "dark";
    }
    return "primary";
}

const char* variant_name(Variant variant) {
    switch (variant) {
        case Variant::Solid: return "solid";
        case Variant::Outline: return "outline";
        case Variant::Inverse: return "inverse";
        case Variant::Link: return "link";
    }
    return "solid";
}

// Out-of-range values fall back to kText.
QColor colour(Role role) {
    switch (role) {
        case Role::Primary: return QColor("#2a6fdb");
        case Role::Secondary: return QColor("#6c757d");
        case Role::Success: return QColor("#1e8a4c");
        case Role::Info: return QColor("#17809e");
        case Role::Warning: return QColor("#f0a81c");
        case Role::Danger: return QColor("#d63b3b");
        case Role::Light: return QColor("#eef0f3");
        case Role::Dark: return QColor("#2b2f33");
    }
    return kText;
}

// Warning and Light are pale fills, so they get dark text. Every other role gets white.
QColor text_on(Role role) {
    return (role == Role::Warning || role == Role::Light) ? kText : QColor(Qt::white);
}

// A null widget is ignored.
void set_style(QWidget* widget, Role role, Variant variant) {
    if (!widget) return;
    widget->setProperty("kvRole", role_name(role));
    widget->setProperty("kvVariant", variant_name(variant));
    // Without this attribute a plain QWidget does not paint a style-sheet background, and the
    // frame fill rules would not show.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // Property selectors are matched at polish time only.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // Schedules a repaint so the new colours appear without waiting for another event.
    widget->update();
}

// Qt uses the first installed family in the list. apply also registers the same fallbacks as
// substitutions for fonts requested by name alone.
QFont ui_font(int point_size, bool bold) {
    QFont font;
    font.setFamilies(QStringList{"Segoe UI"} + kSegoeFallbacks);
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

QFont arial_font(int point_size, bool bold) {
    QFont font;
    font.setFamilies(QStringList{"Arial"} + kArialFallbacks);
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

// Generic input rules come first and then the blocks for each role in kRoles order. The focus
// border always uses the Primary colour.
QString style_sheet() {
    QString s;
    s += QString("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox { background-color: "
                 "#ffffff; color: %1; border: 1px solid %2; border-radius: 3px; padding: 3px 5px; }\n")
             .arg(hex(kText), hex(kBorder));
    s += QString("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, "
                 "QComboBox:focus { border: 1px solid %1; }\n")
             .arg(hex(colour(Role::Primary)));
    s += QString("QLineEdit:disabled, QComboBox:disabled { background-color: #f1f3f5; color: #868e96; }\n");
    for (Role role : kRoles) s += role_rules(role);
    return s;
}

void apply(QApplication& app) {
    QFont::insertSubstitutions("Segoe UI", kSegoeFallbacks);
    QFont::insertSubstitutions("Arial", kArialFallbacks);
    // If the Fusion style cannot be created, the application keeps its current style.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);

    // The palette covers whatever the style sheet does not, for example tooltips, placeholders and
    // the highlight in widgets without a role.
    QPalette p = app.palette();
    p.setColor(QPalette::Window, QColor("#ffffff"));
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, QColor("#ffffff"));
    p.setColor(QPalette::AlternateBase, QColor("#f8f9fa"));
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::Button, QColor("#f1f3f5"));
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::Highlight, colour(Role::Primary));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor("#ffffff"));
    p.setColor(QPalette::ToolTipText, kText);
    p.setColor(QPalette::PlaceholderText, QColor("#868e96"));
    app.setPalette(p);

    // The default font is the 10 pt Segoe UI chain. The style sheet goes on last, after the style
    // and palette it draws on.
    app.setFont(ui_font(10));
    app.setStyleSheet(style_sheet());
}

}  // namespace kavoru::theme
