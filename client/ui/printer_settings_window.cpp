/*
 * Builds and runs a top-level window that edits this terminal's name, its receipt printer type and
 * connection target, and the cash-drawer flag, all read from config() when the window is built.
 * The constructor builds the column of widgets and then shows and activates the window. The type
 * drop-down drives the hint label through update_hint. Save checks the selected type and the
 * trimmed target with check_printer_settings, writes both groups to config(), then closes and
 * toasts on the parent. Test Print builds a printer object straight from the unsaved fields. The
 * window deletes itself when closed.
 */
#include "ui/printer_settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config.h"
#include "hardware/printers.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/theme.h"

namespace kavoru::ui {

namespace {

// Fixed width of the three entry widgets, counted in average digit widths; char_width turns it
// into pixels for each widget's own font.
constexpr int kEntryChars = 45;
// Left and right margin of the whole column in pixels; the top and bottom margins are zero, and
// all vertical gaps are added explicitly with addSpacing.
constexpr int kSideMargin = 15;

// Maps a saved type value to its drop-down position by a linear search of PRINTER_TYPES; for
// example, "escpos_usb" gives 2.
int index_of_type(const std::string& value) {
    for (std::size_t i = 0; i < PRINTER_TYPES.size(); ++i)
        if (value == PRINTER_TYPES[i].value) return static_cast<int>(i);
    // Falls back to row 0, "none", so saving without touching the drop-down replaces such a value
    // with "none".
    return 0;  // a type written by hand that the window does not offer
}

// Width of `chars` average digits plus the frame, as a character-sized entry is measured.
int char_width(const QWidget* widget, int chars) {
    // For example, a font whose '0' is 7 px wide with 45 chars gives 7 * 45 + 12 = 327 px.
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * chars + 12;
}

}  // namespace

// Only a type other than "none" needs a target: ("none", empty) passes, while any thermal type
// with an empty target fails. The caller trims the target first, as save does, so a target of only
// spaces also fails.
std::optional<QString> check_printer_settings(const QString& type, const QString& target) {
    if (type != "none" && target.isEmpty()) return QString("Enter the printer connection target");
    return std::nullopt;
}

// Qt::Window makes this a separate top-level window while `parent` still owns it; parent_ is a
// QPointer, so it reads as null once the parent has been destroyed.
PrinterSettingsWindow::PrinterSettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window), parent_(parent) {
    setObjectName("printerSettingsWindow");
    // With this attribute, close() also schedules deletion, so nothing may keep a plain pointer to
    // the window after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    build();
    show();
    activateWindow();
}

void PrinterSettingsWindow::build() {
    setWindowTitle("Terminal Settings (this machine)");
    resize(440, 430);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    column->setSpacing(0);
    // Every row is added left-aligned, so the fixed-width entries keep their width instead of
    // being stretched or centred in the column.
    auto add_left = [&](QWidget* w) { column->addWidget(w, 0, Qt::AlignLeft); };
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, this);
        add_left(l);
        return l;
    };
    auto gray_hint = [&](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setStyleSheet("color: gray;");
        add_left(l);
        return l;
    };

    // 1-2: terminal name and its hint.
    column->addSpacing(15);
    label("Terminal name");
    column->addSpacing(2);
    // Each field starts from the value currently held by config(), not from the file directly.
    name_ = new QLineEdit(QString::fromStdString(config().terminal_name), this);
    name_->setObjectName("terminalNameLineEdit");
    name_->setFixedWidth(char_width(name_, kEntryChars));
    add_left(name_);
    column->addSpacing(2);
    auto* name_hint = gray_hint("Shown on cash-up and Z-reports. Defaults to this computer's name.", "terminalNameHintLabel");
    name_hint->setFont(HINT_FONT);
    column->addSpacing(8);

    // 3: printer type, read-only.
    column->addSpacing(6);
    label("Printer type");
    column->addSpacing(2);
    type_ = new QComboBox(this);
    type_->setObjectName("printerTypeComboBox");
    type_->setEditable(false);
    for (const PrinterTypeRow& row : PRINTER_TYPES) type_->addItem(row.label, QString(row.value));
    // The index is set before the currentIndexChanged connection below, so no hint update fires
    // here; update_hint is called once by hand instead.
    type_->setCurrentIndex(index_of_type(config().printer_type));
    type_->setFixedWidth(char_width(type_, kEntryChars));
    add_left(type_);

    // 4-5: connection target and the selected type's hint.
    column->addSpacing(12);
    label("Connection target");
    column->addSpacing(2);
    target_ = new QLineEdit(QString::fromStdString(config().printer_target), this);
    target_->setObjectName("connectionTargetLineEdit");
    target_->setFixedWidth(char_width(target_, kEntryChars));
    add_left(target_);
    column->addSpacing(2);
    // Created empty; update_hint fills it with the selected row's hint, and the "none" row's hint
    // is empty.
    type_hint_ = gray_hint({}, "typeHintLabel");
    // Keeps its line when empty, so choosing "none" does not make the rows below jump.
    type_hint_->setMinimumHeight(QFontMetrics(type_hint_->font()).height());
    column->addSpacing(10);
    update_hint();
    // From here on, every change of the selected type rewrites the hint.
    connect(type_, &QComboBox::currentIndexChanged, this, &PrinterSettingsWindow::update_hint);

    // 6: drawer kick.
    drawer_ = new QCheckBox("Open cash drawer on cash sales", this);
    drawer_->setObjectName("openCashDrawerCheckBox");
    drawer_->setChecked(config().open_cash_drawer);
    add_left(drawer_);

    // 7: centred buttons.
    column->addSpacing(20);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);  // 5 px on each side of each button
    row->addStretch(1);
    auto add_button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    QPushButton* test = add_button("Test Print", "testPrintButton");
    QPushButton* save = add_button("Save", "saveButton");
    QPushButton* close = add_button("Close", "closeButton");
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(20);
    // The final stretch keeps the rows packed at the top when the window is taller than they need.
    column->addStretch(1);

    connect(test, &QPushButton::clicked, this, &PrinterSettingsWindow::test_print);
    connect(save, &QPushButton::clicked, this, &PrinterSettingsWindow::save);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

// Reads the item data stored by addItem, which is the type value, not the visible label.
QString PrinterSettingsWindow::selected_type() const { return type_->currentData().toString(); }

void PrinterSettingsWindow::update_hint() {
    const int index = type_->currentIndex();
    // The combo's indices match PRINTER_TYPES because the items were added in that order; -1
    // occurs only for an empty combo and clears the hint.
    type_hint_->setText(index >= 0 ? QString(PRINTER_TYPES[static_cast<std::size_t>(index)].hint) : QString());
}

void PrinterSettingsWindow::save() {
    const QString type = selected_type();
    const QString target = target_->text().trimmed();
    // A failed check leaves the window open with every field as typed.
    if (auto problem = check_printer_settings(type, target)) {
        show_error(this, "Error", *problem);
        return;
    }
    // Both writes are attempted even when the first fails, so a failed name write does not stop
    // the printer settings from being written.
    const bool name_saved = config().save_terminal_name(name_->text().toStdString());
    const bool printer_saved = config().save_printer(type.toStdString(), target.toStdString(), drawer_->isChecked());
    if (!name_saved || !printer_saved) {
        // The values hold for this run; say plainly that they will not survive a restart.
        show_error(this, "Error",
                   QString("The settings apply until the till is closed, but could not be saved to %1.")
                       .arg(QString::fromStdString(config().file_path().string())));
        return;
    }
    // Copied to a local before close(), which schedules this window's deletion, so the toast does
    // not depend on this object afterwards; the QPointer is null if the parent is already gone.
    QPointer<QWidget> toast_owner = parent_;
    close();
    if (toast_owner) show_toast(toast_owner, "Terminal settings saved", theme::Role::Success);
}

void PrinterSettingsWindow::test_print() {
    const QString type = selected_type();
    // "none" has no device to print to, so nothing is built.
    if (type == "none") {
        show_info(this, "Test Print", "Select a thermal printer type first.");
        return;
    }
    // The unsaved type and target; the drawer kick follows the saved setting, as for every print.
    EscposPrinter printer(type.toStdString(), target_->text().trimmed().toStdString());
    try {
        // Only PrinterError is caught here; any other exception passes to the caller.
        printer.print_text("Kavoru test print\nPrinter OK\n");
    } catch (const PrinterError& error) {
        show_error(this, "Test Print Failed", QString::fromStdString(error.what()));
        return;
    }
    // Success means the text was handed to the printer object without an error.
    show_info(this, "Test Print", "Sent a test print to the printer.");
}

}  // namespace kavoru::ui
