/*
 * Builds the fixed-width dark navigation rail: a brand block and user badge read once at
 * construction, a navigation column filled later through add_nav_item, and account buttons pinned
 * at the bottom. Each navigation row and its label are watched by this sidebar's eventFilter,
 * which finds the item through owners_ (widget to key) and then items_ (key to item), repaints it
 * on hover and runs its action on a left press. set_active moves the active colours from the
 * previously active item to the new one, tracked in active_. All colours go through paint as
 * per-widget style sheets, so each repaint replaces the previous sheet.
 */
#include "ui/sidebar.h"

#include <utility>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "session.h"
#include "settings_cache.h"
#include "ui/printer_settings_window.h"
#include "ui/theme.h"

namespace kavoru::ui {

namespace {

// Account windows of later modules, each opened owned by the sidebar. A null hook means that the
// window is not part of the build yet, and its button stays disabled; hook a window in as
// open_owned<TheWindow> (with its header included).
using WindowOpener = void (*)(QWidget* owner);

// Creates a new window on every call, parented to `owner` so Qt deletes it with the sidebar; the
// Qt::Window flag makes it a separate top-level window despite having a parent.
template <typename W>
void open_owned(QWidget* owner) {
    auto* window = new W(owner);
    window->setWindowFlag(Qt::Window);
    window->show();
}

// Null, so the Cash Drawer button is built disabled and never connected (see hook in the
// constructor).
constexpr WindowOpener OPEN_CASH_DRAWER_WINDOW = nullptr;       // open_owned<CashUpWindow>
constexpr WindowOpener OPEN_PRINTER_SETTINGS_WINDOW = open_owned<PrinterSettingsWindow>;

// Text colour of the active item, drawn on the Primary background.
const QColor kActiveText("#ffffff");

// Upper-cases the first character and lower-cases the rest, for the role in the user badge:
// "ADMIN" and "admin" both give "Admin", and an empty role stays empty.
QString capitalised(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

// Wraps `widget` in a transparent holder with the given outer margins, so the rail shows around it.
QWidget* padded(QWidget* parent, QWidget* widget, int left, int top, int right, int bottom) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    // Moves `widget` from the parent it was created with into the holder, so the holder owns it
    // from here on.
    widget->setParent(holder);
    layout->addWidget(widget);
    return holder;
}

// A one-pixel-high frame coloured by the Secondary role, used as a horizontal rule.
QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    theme::set_style(line, theme::Role::Secondary);
    return line;
}

QLabel* label_on(QWidget* parent, const QString& text, const QFont& font, theme::Role role) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    theme::set_style(label, role, theme::Variant::Inverse);
    return label;
}

}  // namespace

QFont nav_font() { return theme::ui_font(11); }
QFont small_font() { return theme::ui_font(9); }

Sidebar::Sidebar(QWidget* parent, std::function<void()> on_logout, std::function<void()> on_change_password)
    : QFrame(parent) {
    setObjectName("sidebar");
    // WIDTH (224 px) is fixed, so the dashboard's layout can neither stretch nor squeeze the rail.
    setFixedWidth(WIDTH);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The style sheet fills plain frames only, so the dark fill is on an inner panel.
    auto* rail = new QFrame(this);
    rail->setObjectName("railFrame");
    theme::set_style(rail, theme::Role::Dark);
    outer->addWidget(rail);
    auto* layout = new QVBoxLayout(rail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Brand block.
    const std::string store = settings_cache().store_name();
    auto* brand = new QWidget(rail);
    auto* brand_layout = new QVBoxLayout(brand);
    brand_layout->setContentsMargins(16, 18, 16, 6);
    brand_layout->setSpacing(0);
    // An empty store name in the settings cache falls back to the label "Kavoru".
    auto* store_label = label_on(brand, store.empty() ? QString("Kavoru") : QString::fromStdString(store),
                                 theme::ui_font(14, true), theme::Role::Dark);
    store_label->setObjectName("storeNameLabel");
    brand_layout->addWidget(store_label);
    // Only the exact value "restaurant" gives the Restaurant tag; any other mode, including an
    // empty one, reads as Retail.
    const QString tag = settings_cache().business_mode() == "restaurant" ? "Restaurant" : "Retail";
    auto* mode_label = label_on(brand, tag + " POS", small_font(), theme::Role::Dark);
    mode_label->setObjectName("businessModeLabel");
    brand_layout->addWidget(mode_label);
    layout->addWidget(brand);

    // User badge.
    auto* badge = new QFrame(rail);
    badge->setObjectName("userBadgeFrame");
    theme::set_style(badge, theme::Role::Secondary);
    auto* badge_layout = new QVBoxLayout(badge);
    badge_layout->setContentsMargins(4, 6, 4, 6);
    badge_layout->setSpacing(0);
    // A missing user name or role shows as empty text; the role's leading spaces line it up under
    // the name, past the icon.
    const QString username = QString::fromStdString(session().username().value_or(""));
    const QString role = QString::fromStdString(session().role().value_or(""));
    auto* user_label = label_on(badge, "  👤  " + username, theme::ui_font(10, true), theme::Role::Secondary);
    user_label->setObjectName("userNameLabel");
    badge_layout->addWidget(user_label);
    auto* role_label = label_on(badge, "      " + capitalised(role), small_font(), theme::Role::Secondary);
    role_label->setObjectName("userRoleLabel");
    badge_layout->addWidget(role_label);
    layout->addWidget(padded(rail, badge, 12, 6, 12, 12));

    layout->addWidget(padded(rail, separator(rail), 12, 0, 12, 8));

    // Navigation area; the stretch below it pins the account block to the bottom.
    auto* nav = new QWidget(rail);
    nav->setObjectName("navWidget");
    // Kept so add_nav_item can append rows after construction; they land above the stretch added
    // next.
    nav_layout_ = new QVBoxLayout(nav);
    nav_layout_->setContentsMargins(0, 0, 0, 0);
    nav_layout_->setSpacing(0);
    layout->addWidget(nav);
    layout->addStretch(1);

    layout->addWidget(padded(rail, separator(rail), 12, 8, 12, 0));

    // Account block: 3 px above and below each button.
    auto* account = new QWidget(rail);
    auto* account_layout = new QVBoxLayout(account);
    // Top and bottom are 12 + 3 = 15 px, and a spacing of 6 = 3 + 3 gives each pair of
    // neighbouring buttons 3 px each.
    account_layout->setContentsMargins(12, 12 + 3, 12, 12 + 3);
    account_layout->setSpacing(6);
    auto add_button = [&](const char* name, const QString& text, theme::Role style) {
        auto* button = new QPushButton(text, account);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        theme::set_style(button, style, theme::Variant::Outline);
        account_layout->addWidget(button);
        return button;
    };
    auto* cash = add_button("cashDrawerButton", "💵  Cash Drawer", theme::Role::Secondary);
    auto* printer = add_button("printerButton", "🖨  Printer", theme::Role::Secondary);
    auto* change = add_button("changePasswordButton", "🔑  Change Password", theme::Role::Info);
    auto* logout = add_button("logoutButton", "⎋  Logout", theme::Role::Danger);
    layout->addWidget(account);
    // The theme fades disabled outlines towards white, which on this dark rail would make a
    // disabled button the brightest of the four; dim it into the rail instead.
    account->setStyleSheet(QString("QPushButton:disabled { color: %1; border-color: %1; }")
                               .arg(theme::colour(theme::Role::Secondary).darker(150).name()));

    // A button whose window is missing from the build stays disabled.
    auto hook = [this](QPushButton* button, WindowOpener open) {
        // Enabling and connecting follow the same null check, so a disabled button never has a
        // slot attached.
        button->setEnabled(open != nullptr);
        if (open) connect(button, &QPushButton::clicked, this, [this, open] { open(this); });
    };
    hook(cash, OPEN_CASH_DRAWER_WINDOW);
    hook(printer, OPEN_PRINTER_SETTINGS_WINDOW);
    // An empty callback is skipped rather than calling an empty std::function, which would throw
    // std::bad_function_call.
    connect(change, &QPushButton::clicked, this, [action = std::move(on_change_password)] {
        if (action) action();
    });
    // Logout destroys the dashboard and with it this button, so it runs once the click is over.
    connect(logout, &QPushButton::clicked, this, [this, action = std::move(on_logout)] {
        // A zero-delay single shot runs the action after this click handler has returned; qApp is
        // the timer's context because the sidebar may already be gone when it fires, and `alive`
        // is then null so the action is skipped.
        QPointer<Sidebar> alive(this);
        QTimer::singleShot(0, qApp, [alive, action] {
            if (alive && action) action();
        });
    });
}

QFrame* Sidebar::add_nav_item(const std::string& key, const QString& label, std::function<void()> on_click) {
    // Created on the sidebar, then moved by padded into a holder inside the navigation widget.
    auto* row = new QFrame(this);
    row->setObjectName(QString::fromStdString(key) + "NavFrame");
    row->setCursor(Qt::PointingHandCursor);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(0);
    // Two leading spaces plus 14 px side margins indent the text; the label fills the row, so most
    // presses land on the label rather than the row.
    auto* text = new QLabel("  " + label, row);
    text->setObjectName(QString::fromStdString(key) + "NavLabel");
    text->setFont(nav_font());
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setContentsMargins(14, 9, 14, 9);
    row_layout->addWidget(text);
    // parentWidget() of nav_layout_ is the navigation widget, so the holder joins the column above
    // the stretch.
    nav_layout_->addWidget(padded(nav_layout_->parentWidget(), row, 12, 2, 12, 2));

    // A key added twice keeps its newest row.
    if (auto old = items_.find(key); old != items_.end()) {
        // The replaced row and label stop mapping to a key, so their events no longer reach an
        // item; the items_ entry is overwritten just below.
        owners_.erase(old->second.row);
        owners_.erase(old->second.label);
    }
    NavItem& item = items_[key];
    item = NavItem{row, text, std::move(on_click)};
    owners_[row] = key;
    owners_[text] = key;
    // Both row and label are filtered so hover and clicks work on either part of the item.
    row->installEventFilter(this);
    text->installEventFilter(this);
    // Every new item starts with the inactive colours.
    paint_inactive(item);
    return row;
}

void Sidebar::set_active(const std::string& key) {
    // Repaints the previous item only while it is still registered; an active key set before its
    // item existed has nothing to repaint.
    if (active_) {
        if (auto it = items_.find(*active_); it != items_.end()) paint_inactive(it->second);
    }
    if (auto it = items_.find(key); it != items_.end()) paint_active(it->second);
    // Recorded unconditionally, so once an item with this key is added, eventFilter skips hover
    // painting for it.
    active_ = key;
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
    // Widgets not registered as a row or label, replaced ones included, go straight to the base
    // filter.
    const std::string* found = key_of(watched);
    if (!found) return QFrame::eventFilter(watched, event);
    const std::string key = *found;  // the item may be repainted or replaced below
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave: {
            // The active item keeps its Primary colours while the pointer moves over it.
            if (active_ == key) break;
            const NavItem& item = items_.at(key);
            // Enter paints HOVER_BG and Leave restores the Dark background; the text stays Light
            // either way.
            paint(item, event->type() == QEvent::Enter ? HOVER_BG : theme::colour(theme::Role::Dark),
                  theme::colour(theme::Role::Light));
            break;
        }
        case QEvent::MouseButtonPress: {
            // Right and middle presses fall through to the base filter unhandled.
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            QPointer<Sidebar> alive(this);
            // Copied out of the item so the callable stays alive even if on_click adds an item
            // under the same key and overwrites this one.
            const auto on_click = items_.at(key).on_click;
            if (on_click) on_click();
            // on_click may navigate away and destroy the sidebar; the QPointer is then null and
            // set_active is skipped.
            if (alive) set_active(key);
            // Returning true consumes the press, so the watched widget gets no further handling of
            // it.
            return true;
        }
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

const std::string* Sidebar::key_of(QObject* widget) const {
    // The pointer refers into owners_ and stays valid only until that entry is erased.
    auto it = owners_.find(widget);
    return it == owners_.end() ? nullptr : &it->second;
}

void Sidebar::paint(const NavItem& item, const QColor& background, const QColor& text) {
    // HexRgb gives "#rrggbb", dropping any alpha.
    const QString bg = background.name(QColor::HexRgb);
    // setStyleSheet replaces the whole sheet, so repeated hover repaints do not pile up rules.
    item.row->setStyleSheet(QString("QFrame { background-color: %1; border: none; }").arg(bg));
    // The label gets its own sheet with the same background plus the text colour.
    item.label->setStyleSheet(QString("QLabel { background-color: %1; color: %2; }").arg(bg, text.name(QColor::HexRgb)));
}

void Sidebar::paint_inactive(const NavItem& item) {
    paint(item, theme::colour(theme::Role::Dark), theme::colour(theme::Role::Light));
}

void Sidebar::paint_active(const NavItem& item) {
    paint(item, theme::colour(theme::Role::Primary), kActiveText);
}

}  // namespace kavoru::ui
