/*
 * Turns the configured printer type and target into a receipt printer and runs ESC/POS print jobs
 * on it. get_printer picks a NullPrinter or an EscposPrinter from config().
 * EscposPrinter::open_device parses the target for its type and opens a new device for every print
 * or drawer kick, closing it when done. Parse and device failures are thrown as std::runtime_error
 * and rewrapped as PrinterError carrying the type and target. print_receipt builds the text from
 * the sale and the cached store settings, then hands it to print_text.
 */
#include "hardware/printers.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "config.h"
#include "hardware/receipt_text.h"
#include "settings_cache.h"
#include "utils/logging.h"

namespace kavoru {

namespace {

// Throws a plain runtime_error, not PrinterError, so print_text's second catch adds the type and
// target to the text.
[[noreturn]] void bad_target(const std::string& text) { throw std::runtime_error(text); }

// `text` as a whole number in `base` (no sign, no blanks), or nothing when it is not one.
std::optional<unsigned long> parse_number(const std::string& text, int base) {
    // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge value, so
    // these first characters are refused before the call.
    if (text.empty() || text.front() == '-' || text.front() == '+' || text.front() == ' ') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, base);
    // errno catches overflow, and the end check refuses trailing text, so "91x" gives nothing
    // rather than 91.
    if (errno != 0 || !end || *end != '\0') return std::nullopt;
    return value;
}

std::unique_ptr<escpos::Device> open_network_target(const std::string& target, const escpos::Timeouts& t) {
    // Without a colon, find gives npos and substr takes the whole target as host. "printer:" keeps
    // port 9100 because nothing follows the colon; "printer:9101" gives port 9101.
    const auto colon = target.find(':');
    const std::string host = target.substr(0, colon);
    int port = 9100;
    if (colon != std::string::npos && colon + 1 < target.size()) {
        const std::string text = target.substr(colon + 1);
        auto value = parse_number(text, 10);
        if (!value) bad_target("port '" + text + "' is not a number");
        // Port 0 and anything above 65535, such as "70000", are refused before a connect is tried.
        if (*value < 1 || *value > 65535) bad_target("port " + text + " is out of range");
        port = static_cast<int>(*value);
    }
    return escpos::open_network(host, port, t);
}

std::unique_ptr<escpos::Device> open_usb_target(const std::string& target, const escpos::Timeouts& t) {
    const auto colon = target.find(':');
    if (colon == std::string::npos) bad_target("USB target must be vendor:product in hexadecimal");
    auto id = [&](const std::string& text, const char* what) -> std::uint16_t {
        auto value = parse_number(text, 16);
        // strtoul in base 16 also accepts a "0x" prefix, so "0x04b8" reads as 04b8; "10000" is
        // refused because it exceeds 0xFFFF.
        if (!value || *value > 0xFFFF) bad_target(std::string("USB ") + what + " id '" + text + "' is not a hexadecimal number");
        return static_cast<std::uint16_t>(*value);
    };
    const std::uint16_t vendor = id(target.substr(0, colon), "vendor");
    // Everything after the first colon is the product, so "04b8:02:02" fails here because its
    // product text holds a colon.
    const std::uint16_t product = id(target.substr(colon + 1), "product");
    return escpos::open_usb(vendor, product, t);
}

bool is_none(const std::string& type) { return type.empty() || type == "none"; }

}  // namespace

void ReceiptPrinter::print_receipt(const Json& sale) {
    const SettingsCache& s = settings_cache();
    print_text(build_receipt_text(sale, s.store_name(), s.currency_symbol(), s.address(), s.phone(),
                                  s.receipt_footer()));
}

void NullPrinter::print_text(const std::string&) { log::info("No thermal printer configured; skipping direct print"); }

EscposPrinter::EscposPrinter(std::string printer_type, std::string target, escpos::Timeouts timeouts)
    : type_(std::move(printer_type)), target_(std::move(target)), timeouts_(timeouts) {}

std::unique_ptr<escpos::Device> EscposPrinter::open_device() const {
    if (type_ == "escpos_network") return open_network_target(target_, timeouts_);
    if (type_ == "escpos_usb") return open_usb_target(target_, timeouts_);
    if (type_ == "escpos_serial") return escpos::open_serial(target_, timeouts_);
    throw PrinterError("Unknown printer type: " + type_);
}

void EscposPrinter::print_text(const std::string& text) {
    try {
        // The device is released by its destructor when any step fails.
        auto device = open_device();
        // Initialise and code page share one write with the text, so the printer is reset and
        // reading WPC1252 before the first character; the trailing line feed prints a last line
        // the text left unfinished.
        device->write(escpos::initialize() + escpos::select_code_page() + escpos::encode(text) + "\n");
        device->write(escpos::feed_and_cut());
        // config() is read on every print, so a changed drawer setting applies to the next
        // receipt.
        if (config().open_cash_drawer) device->write(escpos::drawer_kick_pin2());
        device->close();
    } catch (const PrinterError&) {
        throw;
    } catch (const std::exception& e) {
        throw PrinterError("Could not print to " + type_ + " (" + target_ + "): " + e.what());
    }
}

void EscposPrinter::open_drawer() {
    try {
        auto device = open_device();
        device->write(escpos::initialize() + escpos::drawer_kick_pin2());
        device->close();
    } catch (const std::exception& e) {
        throw PrinterError(std::string("Could not open cash drawer: ") + e.what());
    }
}

// An unknown type counts as configured; only a print then fails.
bool printer_configured() { return !is_none(config().printer_type); }

std::unique_ptr<ReceiptPrinter> get_printer() {
    const ClientConfig& c = config();
    if (is_none(c.printer_type)) return std::make_unique<NullPrinter>();
    // No timeouts are passed, so the defaults apply: 5 s to connect and 10 s per write.
    return std::make_unique<EscposPrinter>(c.printer_type, c.printer_target);
}

}  // namespace kavoru
