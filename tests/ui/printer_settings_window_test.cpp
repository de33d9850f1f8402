// The terminal settings window: what it shows from config.json, the save check and what is
// written back, and test prints that reach a network printer listening on 127.0.0.1.
#include "ui/printer_settings_window.h"

#include <filesystem>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "api/json.h"
#include "config.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "printer_listener.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::PrinterSettingsWindow;

// The bytes of one print job with the test print's two lines (see hardware/escpos.h).
const std::string kTestPrintJob = std::string("\x1b@\x1bt\x10") + "Kavoru test print\nPrinter OK\n\n" +
                                  std::string("\x1b" "d\x03\x1dV\x01", 6);
// The length is given explicitly because the bytes include a zero byte, and construction from a
// plain literal would stop there.
const std::string kDrawerKick("\x1bp\x00\x19\xfa", 5);

// The values are the combo box indices, in the order none, network, usb, serial; choose() sets the
// index directly.
enum Type { kNone = 0, kNetwork = 1, kUsb = 2, kSerial = 3 };

// server_url is fixed, so the save test can check that a key the window does not edit is written
// back unchanged.
std::string config_file(const std::string& type, const std::string& target, bool drawer,
                        const std::string& name = "Till 1") {
    return Json{{"server_url", "http://127.0.0.1:1"},
                {"terminal_name", name},
                {"printer_type", type},
                {"printer_target", target},
                {"open_cash_drawer", drawer}}
        .dump();
}

class PrinterSettingsTest : public ::testing::Test {
protected:
    // The window is opened with sidebar_ as its parent. Toasts are searched for among the root's
    // children.
    PrinterSettingsTest() : root_(new QWidget) {
        root_->resize(800, 600);
        sidebar_ = new QWidget(root_);
    }
    // The root is deleted first, and pending events then run so deferred deletions finish before
    // the next test.
    ~PrinterSettingsTest() override {
        delete root_.data();
        process_events_for(20);
    }

    // emplace replaces any earlier environment, so each loop row starts from its own config file.
    // The window is built after it so it reads that file.
    void open(const std::string& config_json) {
        env_.emplace(std::nullopt, config_json);
        window_ = new PrinterSettingsWindow(sidebar_);
    }

    // A missing widget is reported by name as a non-fatal failure, and null is returned.
    template <typename T>
    T* child(const char* name) {
        T* w = window_ ? window_->findChild<T*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Text arrives as key presses after clearing, as a user would type it.
    void set_text(const char* name, const QString& text) {
        auto* e = child<QLineEdit>(name);
        e->clear();
        QTest::keyClicks(e, text);
    }
    void choose(int type) { child<QComboBox>("printerTypeComboBox")->setCurrentIndex(type); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    QString hint() { return child<QLabel>("typeHintLabel")->text(); }
    // Reads the file from disk, not the running configuration.
    Json saved_file() { return Json::parse(env_->dir().read("config.json")); }
    // Only a visible toast counts, so a toast left hidden by an earlier row does not match.
    QLabel* toast() {
        for (QWidget* w : root_->findChildren<QWidget*>("toastWidget"))
            if (w->isVisible()) return w->findChild<QLabel*>("toastLabel");
        return nullptr;
    }

    QPointer<QWidget> root_;
    QWidget* sidebar_ = nullptr;
    // Optional because open() builds a fresh environment for each window.
    std::optional<TillEnvironment> env_;
    QPointer<PrinterSettingsWindow> window_;
};

TEST_F(PrinterSettingsTest, OpensWithTheConfiguredValuesAndTheTypeHint) {
    struct Row {
        const char* name;
        std::string type;
        QString label;
        QString hint;
    };
    const std::vector<Row> rows = {
        {"none", "none", "No thermal printer (use on-screen PDF)", ""},
        {"network", "escpos_network", "Network / Wi-Fi thermal (ESC/POS)", "host:port  e.g. 192.168.1.50:9100"},
        {"usb", "escpos_usb", "USB thermal (ESC/POS)", "vendor:product hex  e.g. 04b8:0202"},
        {"serial", "escpos_serial", "Serial thermal (ESC/POS)", "port  e.g. COM3"},
        {"type written by hand", "laser", "No thermal printer (use on-screen PDF)", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open(config_file(row.type, "the-target", true));
        ASSERT_TRUE(window_->isVisible());
        EXPECT_EQ(window_->windowTitle(), "Terminal Settings (this machine)");
        // Though parented to the sidebar widget, the window is its own top-level window.
        EXPECT_EQ(window_->window(), window_.data());
        EXPECT_EQ(window_->parentWidget(), sidebar_);
        EXPECT_EQ(child<QLineEdit>("terminalNameLineEdit")->text(), "Till 1");
        EXPECT_EQ(child<QComboBox>("printerTypeComboBox")->currentText(), row.label);
        EXPECT_FALSE(child<QComboBox>("printerTypeComboBox")->isEditable());
        EXPECT_EQ(child<QLineEdit>("connectionTargetLineEdit")->text(), "the-target");
        EXPECT_EQ(hint(), row.hint);
        EXPECT_TRUE(child<QCheckBox>("openCashDrawerCheckBox")->isChecked());
        // Closing destroys the window, which the QPointer shows by turning null.
        window_->close();
        process_events_for(10);
        EXPECT_TRUE(window_.isNull());
    }
}

TEST_F(PrinterSettingsTest, ChoosingATypeChangesTheHint) {
    open(config_file("escpos_network", "127.0.0.1", false));
    choose(kUsb);
    EXPECT_EQ(hint(), "vendor:product hex  e.g. 04b8:0202");
    choose(kNone);
    EXPECT_EQ(hint(), "");
    choose(kSerial);
    EXPECT_EQ(hint(), "port  e.g. COM3");
}

TEST_F(PrinterSettingsTest, SaveChecksTheTargetAndWritesTheTerminalsFile) {
    struct Row {
        const char* name;
        QString terminal_name;
        int type;
        QString target;
        bool drawer;
        std::optional<Json> saved;  // nothing: refused with the target error
    };
    // Rows are trimmed, as the expected saves show. A "none" type accepts an empty target and
    // keeps a trimmed one, and an empty name is saved as default_terminal_name(). A target of
    // blanks only counts as empty, so serial and network rows with one are refused.
    const std::vector<Row> rows = {
        {"none with no target", "Till 2", kNone, "", false,
         Json{{"terminal_name", "Till 2"}, {"printer_type", "none"}, {"printer_target", ""}, {"open_cash_drawer", false}}},
        {"none keeps its target", "Till 2", kNone, " 10.0.0.9 ", true,
         Json{{"terminal_name", "Till 2"}, {"printer_type", "none"}, {"printer_target", "10.0.0.9"}, {"open_cash_drawer", true}}},
        {"network trimmed", "  Front till  ", kNetwork, "  127.0.0.1:9100  ", true,
         Json{{"terminal_name", "Front till"}, {"printer_type", "escpos_network"}, {"printer_target", "127.0.0.1:9100"}, {"open_cash_drawer", true}}},
        {"usb", "Till 2", kUsb, "04b8:0202", false,
         Json{{"terminal_name", "Till 2"}, {"printer_type", "escpos_usb"}, {"printer_target", "04b8:0202"}, {"open_cash_drawer", false}}},
        {"empty name falls back to the computer's", "", kSerial, "ttyUSB0", false,
         Json{{"terminal_name", default_terminal_name()}, {"printer_type", "escpos_serial"}, {"printer_target", "ttyUSB0"}, {"open_cash_drawer", false}}},
        {"serial with blanks only", "Till 2", kSerial, "   ", false, std::nullopt},
        {"network with no target", "Till 2", kNetwork, "", true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from a network printer with the drawer off, so a refused save can be
        // checked against this exact text.
        const std::string before = config_file("escpos_network", "192.168.1.50", false);
        open(before);
        DialogScript dialogs;
        set_text("terminalNameLineEdit", row.terminal_name);
        choose(row.type);
        set_text("connectionTargetLineEdit", row.target);
        child<QCheckBox>("openCashDrawerCheckBox")->setChecked(row.drawer);
        // An answer is queued only for refused rows, as only they raise the error dialog.
        if (!row.saved) dialogs.answer_ok();
        click("saveButton");
        process_events_for(10);

        // A refused save leaves the window open, the file byte-for-byte unchanged and the running
        // printer type as loaded.
        if (!row.saved) {
            ASSERT_EQ(dialogs.seen().size(), 1u);
            EXPECT_EQ(dialogs.seen()[0].kind, DialogKind::Error);
            EXPECT_EQ(dialogs.seen()[0].title, "Error");
            EXPECT_EQ(dialogs.seen()[0].text, "Enter the printer connection target");
            ASSERT_FALSE(window_.isNull());
            EXPECT_TRUE(window_->isVisible());
            EXPECT_EQ(env_->dir().read("config.json"), before);
            EXPECT_EQ(config().printer_type, "escpos_network");
            window_->close();
            process_events_for(10);
            continue;
        }
        EXPECT_TRUE(dialogs.seen().empty());
        EXPECT_TRUE(window_.isNull());
        const Json file = saved_file();
        // Only the edited keys are compared; server_url is checked separately to show untouched
        // keys survive.
        for (const auto& [key, value] : row.saved->items()) EXPECT_EQ(file.at(key), value) << key;
        EXPECT_EQ(file.at("server_url"), "http://127.0.0.1:1");
        // The running configuration changed too, so the next print uses it without a restart.
        EXPECT_EQ(config().printer_type, row.saved->at("printer_type").get<std::string>());
        EXPECT_EQ(config().printer_target, row.saved->at("printer_target").get<std::string>());
        EXPECT_EQ(config().open_cash_drawer, row.saved->at("open_cash_drawer").get<bool>());
        EXPECT_EQ(config().terminal_name, row.saved->at("terminal_name").get<std::string>());
        // A successful save closes the window and confirms with a toast on the root.
        QLabel* label = toast();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Terminal settings saved");
    }
}

TEST_F(PrinterSettingsTest, AFileThatCannotBeWrittenIsReportedAndTheWindowStays) {
    const std::string before = config_file("none", "", false);
    open(before);
    // A directory where the file's replacement would be written makes the save fail, even as root.
    std::filesystem::create_directory(env_->dir().path() / "config.json.tmp");
    DialogScript dialogs;
    dialogs.answer_ok();
    choose(kNetwork);
    set_text("connectionTargetLineEdit", "127.0.0.1:9100");
    click("saveButton");
    process_events_for(10);

    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Error");
    EXPECT_EQ(dialogs.seen()[0].text,
              QString("The settings apply until the till is closed, but could not be saved to %1.")
                  .arg(QString::fromStdString((env_->dir().path() / "config.json").string())));
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(window_->isVisible());
    // A failed write shows the error dialog and no toast.
    EXPECT_EQ(toast(), nullptr);
    EXPECT_EQ(env_->dir().read("config.json"), before);
    EXPECT_EQ(config().printer_type, "escpos_network");  // holds for this run
    window_->close();
    process_events_for(10);
}

// Closing writes nothing, and the running configuration keeps the usb type even though network was
// chosen on screen.
TEST_F(PrinterSettingsTest, CloseLeavesTheFileAsItWas) {
    const std::string before = config_file("escpos_usb", "04b8:0202", true);
    open(before);
    set_text("connectionTargetLineEdit", "127.0.0.1");
    choose(kNetwork);
    click("closeButton");
    process_events_for(10);
    EXPECT_TRUE(window_.isNull());
    EXPECT_EQ(env_->dir().read("config.json"), before);
    EXPECT_EQ(config().printer_type, "escpos_usb");
}

TEST_F(PrinterSettingsTest, TestPrintReachesTheUnsavedPrinter) {
    // The drawer kick follows the saved setting; the check box's unsaved state plays no part.
    struct Row {
        const char* name;
        bool saved_drawer;
        bool box_ticked;
        bool kick;
    };
    const std::vector<Row> rows = {
        {"drawer off", false, false, false},
        {"box newly ticked, not saved", false, true, false},
        {"drawer on", true, true, true},
        {"drawer on, box cleared but not saved", true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new listener for each row, so each row's bytes are collected alone.
        PrinterListener printer;
        const std::string before = config_file("none", "", row.saved_drawer);
        open(before);
        DialogScript dialogs;
        choose(kNetwork);
        // The target is padded with blanks, and the job still arrives at the listener.
        set_text("connectionTargetLineEdit", QString(" %1 ").arg(QString::fromStdString(printer.target())));
        child<QCheckBox>("openCashDrawerCheckBox")->setChecked(row.box_ticked);
        dialogs.answer_ok();
        click("testPrintButton");

        // The listener waits for the connection to close, which marks the end of the job.
        ASSERT_TRUE(printer.wait_closed(1));
        // The drawer bytes follow the job only when the saved setting is on.
        EXPECT_EQ(printer.bytes(), kTestPrintJob + (row.kick ? kDrawerKick : ""));
        ASSERT_EQ(dialogs.seen().size(), 1u);
        EXPECT_EQ(dialogs.seen()[0].kind, DialogKind::Information);
        EXPECT_EQ(dialogs.seen()[0].title, "Test Print");
        EXPECT_EQ(dialogs.seen()[0].text, "Sent a test print to the printer.");
        // Nothing was saved by the test print.
        EXPECT_EQ(env_->dir().read("config.json"), before);
        // The test print used the unsaved type without applying it to the running configuration.
        EXPECT_EQ(config().printer_type, "none");
        ASSERT_FALSE(window_.isNull());
        window_->close();
        process_events_for(10);
    }
}

TEST_F(PrinterSettingsTest, TestPrintFailuresAndNoPrinterAreShownWithTheirTitles) {
    // A port with no listener, so a connection to it is refused.
    const int closed = PrinterListener::closed_port();
    struct Row {
        const char* name;
        int type;
        QString target;
        DialogKind kind;
        QString title;
        QString text_starts;  // the whole text when `whole`
        bool whole;
    };
    // With no type chosen the reply is information, not an error. Each failure names the type and
    // the target as entered, after trimming: blanks give "()".
    const std::vector<Row> rows = {
        {"no printer type", kNone, "127.0.0.1", DialogKind::Information, "Test Print",
         "Select a thermal printer type first.", true},
        {"empty network target", kNetwork, "  ", DialogKind::Error, "Test Print Failed",
         "Could not print to escpos_network (): ", false},
        {"refused connection", kNetwork, QString("127.0.0.1:%1").arg(closed), DialogKind::Error,
         "Test Print Failed", QString("Could not print to escpos_network (127.0.0.1:%1): ").arg(closed), false},
        {"port not a number", kNetwork, "127.0.0.1:abc", DialogKind::Error, "Test Print Failed",
         "Could not print to escpos_network (127.0.0.1:abc): ", false},
        {"usb without its product part", kUsb, "04b8", DialogKind::Error, "Test Print Failed",
         "Could not print to escpos_usb (04b8): ", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open(config_file("none", "", false));
        DialogScript dialogs;
        choose(row.type);
        set_text("connectionTargetLineEdit", row.target);
        dialogs.answer_ok();
        click("testPrintButton");
        ASSERT_EQ(dialogs.seen().size(), 1u);
        const DialogRequest& seen = dialogs.seen()[0];
        EXPECT_EQ(seen.kind, row.kind);
        EXPECT_EQ(seen.title, row.title);
        if (row.whole) {
            EXPECT_EQ(seen.text, row.text_starts);
        } else {
            // The text must begin with the expected prefix and be longer than it, so a cause
            // follows the colon.
            EXPECT_TRUE(seen.text.startsWith(row.text_starts)) << seen.text.toStdString();
            EXPECT_GT(seen.text.size(), row.text_starts.size()) << "the cause is missing";
        }
        // A failed or refused test print leaves the window open.
        ASSERT_FALSE(window_.isNull());
        EXPECT_TRUE(window_->isVisible());
        window_->close();
        process_events_for(10);
    }
}

}  // namespace
}  // namespace kavoru
