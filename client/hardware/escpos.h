#pragma once
// Our ESC/POS device layer: raw byte channels to a thermal printer on the network (TCP),
// on USB (libusb, loaded on first use) or on a serial line (termios), and the command bytes.
//
// One print job, as EscposPrinter sends it:
//   ESC @            1B 40           initialise (clears any half-received command)
//   ESC t 16         1B 74 10        code page WPC1252 (Latin-1 plus the euro and typographic signs)
//   text LF          ...  0A         the text, one byte per character in that code page
//   ESC d 3          1B 64 03        feed three lines so the last one clears the cutter
//   GS V 1           1D 56 01        partial cut
//   ESC p 0 25 250   1B 70 00 19 FA  drawer kick on connector pin 2: 50 ms on, 500 ms off
//                                    (only when the terminal is set to open the drawer)
//
// Every failure is thrown as std::runtime_error whose text says what went wrong.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavoru::escpos {

using std::chrono::milliseconds;

struct Timeouts {
    milliseconds connect{5000};  // TCP connect
    milliseconds write{10000};   // each write, and the wait until the printer has taken the bytes
};

// A byte channel to one printer; released by close() or the destructor.
class Device {
public:
    virtual ~Device() = default;
    virtual void write(std::string_view bytes) = 0;
    // Releases the channel, reporting a failure to do so; the destructor releases silently.
    virtual void close() = 0;
};

// TCP to host:port. Returns once connected; write() waits until the printer has acknowledged
// every byte, so a printer that stops taking data fails within the write time-out.
std::unique_ptr<Device> open_network(const std::string& host, int port, const Timeouts& timeouts = {});

// The USB printer vendor:product: libusb is loaded on the first call, the kernel's printer
// driver detached, the printer-class interface claimed (else the first one with a bulk OUT
// endpoint) and its bulk OUT endpoint, found from the descriptors, written to.
std::unique_ptr<Device> open_usb(std::uint16_t vendor, std::uint16_t product, const Timeouts& timeouts = {});

// The serial port `port` (a bare name such as "ttyUSB0" is looked up in /dev), raw, 9600 baud,
// 8 data bits, no parity, 1 stop bit, no flow control.
inline constexpr int SERIAL_BAUD = 9600;
std::unique_ptr<Device> open_serial(const std::string& port, const Timeouts& timeouts = {});

// Command bytes.
std::string initialize();
std::string select_code_page();
// UTF-8 in, one WPC1252 byte per character out; a character the code page lacks, an invalid
// byte, or a control character other than line feed becomes "?" (so no text can smuggle
// printer commands in).
std::string encode(std::string_view utf8);
std::string feed_and_cut();
std::string drawer_kick_pin2();

}  // namespace kavoru::escpos
