#pragma once
// This terminal's own settings: its name, its receipt printer (type and connection target) and
// whether each print kicks the cash drawer. Kept in config.json on this computer only; a test
// print uses the values as they stand in the window, before they are saved.
#include <array>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kavoru::ui {

struct PrinterTypeRow {
    const char* value;  // saved as config().printer_type
    const char* label;  // shown in the drop-down
    const char* hint;   // shown under the target while the type is selected
};

// In the order of the drop-down.
inline constexpr std::array<PrinterTypeRow, 4> PRINTER_TYPES{{
    {"none", "No thermal printer (use on-screen PDF)", ""},
    {"escpos_network", "Network / Wi-Fi thermal (ESC/POS)", "host:port  e.g. 192.168.1.50:9100"},
    {"escpos_usb", "USB thermal (ESC/POS)", "vendor:product hex  e.g. 04b8:0202"},
    {"escpos_serial", "Serial thermal (ESC/POS)", "port  e.g. COM3"},
}};

// The reason the printer settings cannot be saved (type value, target already trimmed), or
// nothing when they can.
std::optional<QString> check_printer_settings(const QString& type, const QString& target);

class PrinterSettingsWindow : public QWidget {
    Q_OBJECT
public:
    // Opens at once as a top-level window owned by `parent` (the sidebar), filled from config().
    // The toast after saving goes to `parent`'s top-level window.
    explicit PrinterSettingsWindow(QWidget* parent);

    // "Save": checks, writes the terminal name and the printer to config(), closes, toasts.
    void save();
    // "Test Print": two lines to an unsaved printer built from the selected type and target.
    void test_print();

    // The value of the selected printer type.
    QString selected_type() const;

private:
    void build();
    void update_hint();

    QPointer<QWidget> parent_;
    QLineEdit* name_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* target_ = nullptr;
    QLabel* type_hint_ = nullptr;
    QCheckBox* drawer_ = nullptr;
};

}  // namespace kavoru::ui
