/*
 * Sends receipt data to a printer over TCP, a serial port or USB. It also builds the printer's
 * command byte strings and encodes UTF-8 text as single bytes of code page 1252. Each open_
 * function returns a Device: write() pushes bytes within the write time-out, and the TCP and
 * serial close() also waits for the kernel's output queue to empty. Every failure is a
 * std::runtime_error whose text is meant for the user. TCP and serial use non-blocking
 * descriptors, which write_all() drives with poll(). USB goes through libusb, bound with dlopen on
 * the first USB open and reused after that. Callers open, write any number of times, then close;
 * destroying a device instead releases it without waiting.
 */
#include "hardware/escpos.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libusb-1.0/libusb.h>  // types and constants only: the functions come from dlopen
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kavoru::escpos {

namespace {

using Clock = std::chrono::steady_clock;

// Every failure in this file goes through here, as a std::runtime_error carrying a message for the
// user.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// %g drops trailing zeros: 2500 ms gives "2.5 s" and 3000 ms gives "3 s".
std::string seconds_text(milliseconds ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(ms.count()) / 1000.0);
    return buf;
}

// Clamped at 0, so once the deadline has passed, poll() returns at once instead of blocking; a
// negative poll time-out would wait forever.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Writes everything to a non-blocking descriptor, giving up at the deadline.
void write_all(int fd, std::string_view bytes, milliseconds timeout, bool is_socket) {
    // One deadline covers the whole buffer, not each chunk, so a printer that takes bytes slowly
    // still fails once the total time is spent.
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a connection the printer has closed into an EPIPE error, instead of a
        // SIGPIPE that would end the process.
        ssize_t n = is_socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                              : ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail(std::string("write failed: ") + std::strerror(errno));
        // A zero-byte write or EAGAIN ends up here, waiting for POLLOUT with whatever time is
        // left.
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) fail("printer stopped taking data (timed out after " + seconds_text(timeout) + ")");
        if (ready < 0) fail(std::string("write failed: ") + std::strerror(errno));
    }
}

// Waits until the kernel's count of unsent (or, for TCP, unacknowledged) bytes is zero.
bool wait_drained(int fd, unsigned long request, milliseconds timeout) {
    // Checks every 5 ms. An ioctl error also ends the wait as drained, so false means only that
    // bytes were still queued at the deadline.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, request, &queued) != 0 || queued <= 0) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// ------------------------------------------------------------------------------ network

class TcpDevice final : public Device {
public:
    TcpDevice(int fd, Timeouts t) : fd_(fd), timeouts_(t) {}
    ~TcpDevice() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void write(std::string_view bytes) override { write_all(fd_, bytes, timeouts_.write, true); }
    void close() override {
        // Done only when the printer has acknowledged every byte: a stalled printer is an error.
        const bool drained = wait_drained(fd_, SIOCOUTQ, timeouts_.write);
        ::shutdown(fd_, SHUT_WR);
        ::close(fd_);
        // fd_ is cleared before failing, so the destructor does not close the descriptor a second
        // time.
        fd_ = -1;
        if (!drained) fail("printer stopped taking data (timed out after " + seconds_text(timeouts_.write) + ")");
    }

private:
    int fd_;
    Timeouts timeouts_;
};

// ------------------------------------------------------------------------------ serial

class SerialDevice final : public Device {
public:
    SerialDevice(int fd, Timeouts t) : fd_(fd), timeouts_(t) {}
    ~SerialDevice() override {
        if (fd_ >= 0) {
            ::tcflush(fd_, TCOFLUSH);  // so close() cannot hang on output the port never sends
            ::close(fd_);
        }
    }
    void write(std::string_view bytes) override { write_all(fd_, bytes, timeouts_.write, false); }
    void close() override {
        // TIOCOUTQ counts the bytes still waiting to leave the port.
        const bool drained = wait_drained(fd_, TIOCOUTQ, timeouts_.write);
        // On time-out the pending output is discarded so that close() cannot block on it, as in
        // the destructor.
        if (!drained) ::tcflush(fd_, TCOFLUSH);
        ::close(fd_);
        fd_ = -1;
        if (!drained) fail("serial port stopped sending (timed out after " + seconds_text(timeouts_.write) + ")");
    }

private:
    int fd_;
    Timeouts timeouts_;
};

// ------------------------------------------------------------------------------ USB

// libusb entry points, bound on the first USB open so the till never needs libusb to start.
struct LibUsb {
    decltype(&libusb_init) init;
    decltype(&libusb_exit) exit;
    decltype(&libusb_get_device_list) get_device_list;
    decltype(&libusb_free_device_list) free_device_list;
    decltype(&libusb_get_device_descriptor) get_device_descriptor;
    decltype(&libusb_open) open;
    decltype(&libusb_close) close;
    decltype(&libusb_get_active_config_descriptor) get_active_config_descriptor;
    decltype(&libusb_get_config_descriptor) get_config_descriptor;
    decltype(&libusb_free_config_descriptor) free_config_descriptor;
    decltype(&libusb_set_auto_detach_kernel_driver) set_auto_detach_kernel_driver;
    decltype(&libusb_claim_interface) claim_interface;
    decltype(&libusb_release_interface) release_interface;
    decltype(&libusb_set_interface_alt_setting) set_interface_alt_setting;
    decltype(&libusb_bulk_transfer) bulk_transfer;
    decltype(&libusb_strerror) strerror;
};

// Loading runs under one mutex shared by all threads. Once the table is stored, the handle from
// dlopen is never closed, so the stored pointers stay valid.
const LibUsb& libusb() {
    static std::mutex mutex;
    static std::optional<LibUsb> loaded;
    std::lock_guard lock(mutex);
    if (loaded) return *loaded;
    // Kept loaded for the life of the program once found; a failure is retried next time.
    void* lib = ::dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = ::dlerror();
        fail(std::string("USB support is not available (") + (why ? why : "libusb-1.0.so.0 not found") + ")");
    }
    // RTLD_NOW above resolves every symbol at load time, and RTLD_LOCAL keeps the library's
    // symbols out of global look-up.
    LibUsb api{};
    bool missing = false;
    // Each pointer is looked up by name and cast to its member's type. A missing name only sets
    // the flag, so every name is tried before failing.
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
        if (!fn) missing = true;
    };
    bind(api.init, "libusb_init");
    bind(api.exit, "libusb_exit");
    bind(api.get_device_list, "libusb_get_device_list");
    bind(api.free_device_list, "libusb_free_device_list");
    bind(api.get_device_descriptor, "libusb_get_device_descriptor");
    bind(api.open, "libusb_open");
    bind(api.close, "libusb_close");
    bind(api.get_active_config_descriptor, "libusb_get_active_config_descriptor");
    bind(api.get_config_descriptor, "libusb_get_config_descriptor");
    bind(api.free_config_descriptor, "libusb_free_config_descriptor");
    bind(api.set_auto_detach_kernel_driver, "libusb_set_auto_detach_kernel_driver");
    bind(api.claim_interface, "libusb_claim_interface");
    bind(api.release_interface, "libusb_release_interface");
    bind(api.set_interface_alt_setting, "libusb_set_interface_alt_setting");
    bind(api.bulk_transfer, "libusb_bulk_transfer");
    bind(api.strerror, "libusb_strerror");
    // All sixteen functions are required. If any is missing, the library is closed and nothing is
    // stored, so the next call loads it again.
    if (missing) {
        ::dlclose(lib);
        fail("USB support is not available (libusb-1.0.so.0 lacks required functions)");
    }
    loaded = api;
    return *loaded;
}

// Vendor 0x1234 with product 0x0abc gives "1234:0abc", the form used in every USB message here.
std::string usb_id(std::uint16_t vendor, std::uint16_t product) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x:%04x", vendor, product);
    return buf;
}

// The interface number, alternate setting and endpoint address (direction bit included) that the
// bulk transfers use. Interface -1 means nothing has been found.
struct UsbEndpoint {
    int interface = -1;
    int alt_setting = 0;
    unsigned char address = 0;
};

// The printer-class interface's bulk OUT endpoint; many POS printers report a vendor class
// instead, so failing that, the first interface that has a bulk OUT endpoint.
std::optional<UsbEndpoint> find_bulk_out(const libusb_config_descriptor* config) {
    // Walks interfaces, alternate settings and endpoints in descriptor order, keeping only
    // endpoints that are bulk and point to the device.
    std::optional<UsbEndpoint> any;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& intf = config->interface[i];
        for (int a = 0; a < intf.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = intf.altsetting[a];
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                const bool bulk = (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
                const bool out = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_OUT;
                if (!bulk || !out) continue;
                UsbEndpoint found{alt.bInterfaceNumber, alt.bAlternateSetting, ep.bEndpointAddress};
                // A match on a printer-class interface returns at once. Otherwise, only the first
                // bulk OUT endpoint seen is remembered.
                if (alt.bInterfaceClass == LIBUSB_CLASS_PRINTER) return found;
                if (!any) any = found;
            }
        }
    }
    return any;
}

class UsbDevice final : public Device {
public:
    // api_ is bound first, so a missing libusb throws before any context exists. Each UsbDevice
    // then starts its own libusb context.
    UsbDevice(std::uint16_t vendor, std::uint16_t product, Timeouts t)
        : api_(libusb()), id_(usb_id(vendor, product)), timeouts_(t) {
        if (int rc = api_.init(&ctx_); rc != 0) {
            // ctx_ is cleared so that release() does not call exit on a context that never
            // started.
            ctx_ = nullptr;
            fail(std::string("could not start USB access: ") + api_.strerror(rc));
        }
        // A constructor that throws never runs the destructor, so whatever opening and claiming
        // managed is undone here before the exception is rethrown.
        try {
            open_device(vendor, product);
            claim();
        } catch (...) {
            release();
            throw;
        }
    }
    ~UsbDevice() override { release(); }

    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            int sent = 0;
            // Chunks of at most 16384 bytes. Each bulk transfer gets the full write time-out in
            // milliseconds, so a long write can take longer in total.
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 16384));
            int rc = api_.bulk_transfer(handle_, endpoint_.address,
                                        reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), chunk,
                                        &sent, static_cast<unsigned int>(timeouts_.write.count()));
            // A partial transfer that returns 0 loops again to send the rest of the chunk and what
            // follows.
            if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
            if (rc == LIBUSB_ERROR_TIMEOUT)
                fail("USB printer " + id_ + " stopped taking data (timed out after " + seconds_text(timeouts_.write) + ")");
            if (rc == LIBUSB_ERROR_NO_DEVICE) fail("USB device " + id_ + " was disconnected");
            if (rc != 0) fail("USB write to " + id_ + " failed: " + api_.strerror(rc));
        }
    }

    // close() and the destructor share release(), which clears its handles, so calling both does
    // nothing extra.
    void close() override { release(); }

private:
    void open_device(std::uint16_t vendor, std::uint16_t product) {
        libusb_device** list = nullptr;
        ssize_t count = api_.get_device_list(ctx_, &list);
        if (count < 0) fail(std::string("could not list USB devices: ") + api_.strerror(static_cast<int>(count)));
        libusb_device* match = nullptr;
        for (ssize_t i = 0; i < count && !match; ++i) {
            libusb_device_descriptor d{};
            if (api_.get_device_descriptor(list[i], &d) == 0 && d.idVendor == vendor && d.idProduct == product)
                match = list[i];
        }
        // rc stays 0 when no device matched. "Not found" is reported only after the list has been
        // freed.
        int rc = match ? api_.open(match, &handle_) : 0;
        libusb_config_descriptor* config = nullptr;
        // The active configuration is preferred. If it cannot be read, configuration index 0 is
        // tried, and config stays null only when both fail.
        if (match && rc == 0 && api_.get_active_config_descriptor(match, &config) != 0)
            if (api_.get_config_descriptor(match, 0, &config) != 0) config = nullptr;
        // The list is freed with its devices unreferenced before any failure is raised. An opened
        // handle holds its own reference to the device.
        api_.free_device_list(list, 1);

        if (!match) fail("USB device " + id_ + " not found");
        if (rc == LIBUSB_ERROR_ACCESS)
            fail("no permission to open USB device " + id_ + " (grant access with a udev rule)");
        if (rc != 0) {
            // handle_ is cleared so that release() does not close a handle that never opened.
            handle_ = nullptr;
            fail("could not open USB device " + id_ + ": " + api_.strerror(rc));
        }
        if (!config) fail("could not read the configuration of USB device " + id_);
        auto endpoint = find_bulk_out(config);
        // The descriptor is freed right after the search; endpoint holds copied values, not
        // pointers into it.
        api_.free_config_descriptor(config);
        if (!endpoint) fail("USB device " + id_ + " has no printer interface with a bulk OUT endpoint");
        endpoint_ = *endpoint;
    }

    void claim() {
        // Lets libusb unbind the kernel's usblp driver while we hold the interface and rebind it
        // after; not supported everywhere, and then claiming tells whether the device is free.
        api_.set_auto_detach_kernel_driver(handle_, 1);
        // A busy interface, missing permission and other errors each get their own message.
        int rc = api_.claim_interface(handle_, endpoint_.interface);
        if (rc == LIBUSB_ERROR_BUSY) fail("USB device " + id_ + " is busy (in use by another program or driver)");
        if (rc == LIBUSB_ERROR_ACCESS)
            fail("no permission to use USB device " + id_ + " (grant access with a udev rule)");
        if (rc != 0) fail("could not claim USB device " + id_ + ": " + api_.strerror(rc));
        // claimed_ is set before the alternate setting is chosen, so a failure there still
        // releases the interface.
        claimed_ = true;
        // Setting 0 is in effect after claiming, so another setting is selected only when the
        // endpoint lies there.
        if (endpoint_.alt_setting != 0) {
            rc = api_.set_interface_alt_setting(handle_, endpoint_.interface, endpoint_.alt_setting);
            if (rc != 0) fail("could not select the printer interface of " + id_ + ": " + api_.strerror(rc));
        }
    }

    // Undoes what exists in order (interface, then handle, then context) and clears every member,
    // so further calls do nothing.
    void release() {
        if (handle_) {
            if (claimed_) api_.release_interface(handle_, endpoint_.interface);
            api_.close(handle_);
        }
        if (ctx_) api_.exit(ctx_);
        claimed_ = false;
        handle_ = nullptr;
        ctx_ = nullptr;
    }

    const LibUsb& api_;
    std::string id_;
    Timeouts timeouts_;
    libusb_context* ctx_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    UsbEndpoint endpoint_;
    bool claimed_ = false;
};

// ------------------------------------------------------------------------------ code page

// WPC1252 bytes 0x80-0x9F; 0 where the code page has no character.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Maps one code point to one printer byte. Newline passes through, and other control characters
// become '?'.
char to_cp1252(char32_t cp) {
    if (cp == '\n') return '\n';
    if (cp < 0x20 || cp == 0x7F) return '?';  // control characters would be printer commands
    if (cp < 0x80) return static_cast<char>(cp);
    // In 0xA0-0xFF the code point equals the byte: U+00E9 gives 0xE9.
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(cp);
    // Other code points are searched for in the table. Entry i stands for byte 0x80 + i, and zero
    // entries never match.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
    // Anything else, such as U+4E2D, prints as '?'.
    return '?';
}

}  // namespace

std::unique_ptr<Device> open_network(const std::string& host, int port, const Timeouts& timeouts) {
    if (host.empty()) fail("no printer host given");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as decimal text, and AI_NUMERICSERV skips any service-name look-up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
        fail("cannot find host " + host + ": " + ::gai_strerror(rc));
    // Frees the address list on every path, the failures thrown below included.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    // One connect deadline covers all of the host's addresses, not each one.
    const auto deadline = Clock::now() + timeouts.connect;
    std::string last_error = "no address for host " + host;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        // Non-blocking so that poll can bound the connect. The socket stays non-blocking
        // afterwards, for write_all.
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_error = std::strerror(errno);
            continue;
        }
        int err = 0;
        // EINPROGRESS means waiting until the socket is writable; SO_ERROR then holds the outcome.
        // Any other errno is the result itself.
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int ready;
                do ready = ::poll(&p, 1, remaining_ms(deadline));
                while (ready < 0 && errno == EINTR);
                // A time-out fails at once, without trying the host's remaining addresses.
                if (ready == 0) {
                    ::close(fd);
                    fail("connection timed out after " + seconds_text(timeouts.connect));
                }
                socklen_t len = sizeof err;
                // If poll or getsockopt fails, errno from that call is taken as the connection
                // error.
                if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
        if (err == 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return std::make_unique<TcpDevice>(fd, timeouts);
        }
        ::close(fd);
        // When every address fails, only the last error is reported. With no addresses at all, the
        // initial text stands.
        last_error = std::strerror(err);
    }
    fail(last_error);
}

std::unique_ptr<Device> open_usb(std::uint16_t vendor, std::uint16_t product, const Timeouts& timeouts) {
    return std::make_unique<UsbDevice>(vendor, product, timeouts);
}

std::unique_ptr<Device> open_serial(const std::string& port, const Timeouts& timeouts) {
    if (port.empty()) fail("no serial port given");
    // "ttyUSB0" becomes "/dev/ttyUSB0". Any name containing a slash is used as given.
    const std::string path = port.find('/') == std::string::npos ? "/dev/" + port : port;
    // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK keeps open and
    // writes from blocking, so write_all can enforce its deadline.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) fail("serial port " + path + " not found");
        if (errno == EACCES) fail("no permission to open serial port " + path);
        fail("could not open serial port " + path + ": " + std::strerror(errno));
    }
    termios tio{};
    // isatty rejects regular files and other non-terminals, and tcgetattr supplies the settings
    // changed below.
    if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        fail(path + " is not a serial port");
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    // Raw mode at 9600 baud, with 8 data bits, no parity, one stop bit and no RTS/CTS. CLOCAL
    // ignores modem control lines and CREAD turns on the receiver.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // Software flow control is off as well, so no byte is treated as flow control.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        // errno is saved first, because close() may change it.
        const int err = errno;
        ::close(fd);
        fail("could not set up serial port " + path + ": " + std::strerror(err));
    }
    return std::make_unique<SerialDevice>(fd, timeouts);
}

std::string initialize() { return "\x1b@"; }
// Lengths are given explicitly so that every byte is kept exactly.
std::string select_code_page() { return std::string("\x1bt\x10", 3); }
// The literal is split because "\x1bd" would be read as one hex escape, swallowing the letter.
std::string feed_and_cut() { return std::string("\x1b" "d\x03" "\x1dV\x01", 6); }
// The explicit length 5 keeps the embedded zero byte, where a plain C string would stop.
std::string drawer_kick_pin2() { return std::string("\x1bp\x00\x19\xfa", 5); }

// Decodes UTF-8 one sequence at a time and maps each code point to a single byte.
std::string encode(std::string_view utf8) {
    std::string out;
    // Each code point or broken sequence gives exactly one byte, so the output is never longer
    // than the input.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t len;
        char32_t cp;
        char32_t min;
        // The lead byte sets the length, the payload bits, and the smallest code point that length
        // may encode. Other leads (lone continuation bytes, 0xF8 and above) get length 0 and count
        // as invalid.
        if (lead < 0x80) len = 1, cp = lead, min = 0;
        else if ((lead & 0xE0) == 0xC0) len = 2, cp = lead & 0x1F, min = 0x80;
        else if ((lead & 0xF0) == 0xE0) len = 3, cp = lead & 0x0F, min = 0x800;
        else if ((lead & 0xF8) == 0xF0) len = 4, cp = lead & 0x07, min = 0x10000;
        else len = 0, cp = 0, min = 0;

        // The whole sequence must fit before the end, or it counts as invalid.
        bool valid = len > 0 && i + len <= utf8.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are refused. For example, "\xC0\xAF"
        // decodes to 0x2F, below the minimum of 0x80.
        if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (!valid) {
            // One "?" for the broken sequence: the lead byte and any continuation bytes after it.
            out += '?';
            // A "\xE2\x82" cut off at the end gives one '?', not two, because the continuation
            // byte is skipped with its lead.
            ++i;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
            continue;
        }
        // A valid code point goes through to_cp1252: "\n" stays, tab becomes '?', and U+00E9
        // becomes 0xE9.
        out += to_cp1252(cp);
        i += len;
    }
    return out;
}

}  // namespace kavoru::escpos
