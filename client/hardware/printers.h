#pragma once
// The terminal's receipt printer: an ESC/POS thermal printer on the network, USB or a serial
// line, or no printer at all. The configuration is read at each call, so a change saved in
// the printer settings applies to the next print.
//
// Targets: "escpos_network"  host or host:port (port 9100 when missing or empty)
//          "escpos_usb"      vendor:product in hexadecimal, e.g. 04b8:0202
//          "escpos_serial"   the serial port's name, e.g. /dev/ttyUSB0 or ttyUSB0
#include <memory>
#include <stdexcept>
#include <string>

#include "api/json.h"
#include "hardware/escpos.h"

namespace kavoru {

// Every printer failure; the text is shown to the user unchanged.
class PrinterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReceiptPrinter {
public:
    virtual ~ReceiptPrinter() = default;
    virtual void print_text(const std::string& text) = 0;
    virtual void open_drawer() {}
    virtual void close() {}
    // The receipt text of `sale` with the store's details from settings_cache(), at width 42.
    void print_receipt(const Json& sale);
};

// No printer: logs that it skipped the print and never fails.
class NullPrinter : public ReceiptPrinter {
public:
    void print_text(const std::string& text) override;
};

class EscposPrinter : public ReceiptPrinter {
public:
    EscposPrinter(std::string printer_type, std::string target, escpos::Timeouts timeouts = {});

    // Opens the device, prints the text and one more line feed, cuts, kicks the drawer when
    // config().open_cash_drawer, closes. Throws PrinterError:
    //   "Unknown printer type: {type}" for a type no kind knows,
    //   "Could not print to {type} ({target}): {cause}" for any other failure.
    void print_text(const std::string& text) override;
    // Opens the device, kicks the drawer, closes. Throws "Could not open cash drawer: {cause}".
    void open_drawer() override;

    const std::string& printer_type() const { return type_; }
    const std::string& target() const { return target_; }

private:
    std::unique_ptr<escpos::Device> open_device() const;

    std::string type_;
    std::string target_;
    escpos::Timeouts timeouts_;
};

// True when config().printer_type is neither empty nor "none" (an unknown type counts).
bool printer_configured();
// A new EscposPrinter for the configured type and target, or a NullPrinter.
std::unique_ptr<ReceiptPrinter> get_printer();

}  // namespace kavoru
