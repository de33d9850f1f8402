/*
 * Tests printer selection and the bytes a printer is sent. get_printer builds a printer from the
 * saved configuration at each call: a NullPrinter when no printer is set, otherwise an
 * EscposPrinter carrying the type and target. Bad targets raise PrinterError texts naming the
 * type, the target and the cause. Output reaching a loopback listener or a pseudo terminal is
 * compared with hand-written byte sequences. A job is the init bytes, the code page bytes, the
 * text at one byte per character, a line feed and the cut, with the drawer kick appended when the
 * drawer is enabled. open_drawer sends init and kick only. The receipt's store details come from
 * the settings cache filled in SetUp.
 */
#include "hardware/printers.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "hardware/escpos.h"
#include "hardware/receipt_text.h"
#include "printer_listener.h"
#include "pty_pair.h"
#include "settings_cache.h"
#include "temp_dir.h"
#include "utils/logging.h"

namespace kavoru {
namespace {

using testing::PrinterListener;
using testing::PtyPair;
using testing::TempDir;
using namespace std::chrono_literals;

// What a working printer receives for a print of `text`, written out by hand.
const std::string kInit = "\x1b@";
const std::string kCodePage("\x1bt\x10", 3);
const std::string kCut("\x1b" "d\x03" "\x1dV\x01", 6);
const std::string kKick("\x1bp\x00\x19\xfa", 5);
const std::string kTestPrint = "Kavoru test print\nPrinter OK\n";

// SetUp gives each test a fresh configuration and store settings for receipts; TearDown clears
// both so later tests do not inherit a printer or store details.
class PrintersTest : public ::testing::Test {
protected:
    void SetUp() override {
        config() = ClientConfig(dir_.path());
        settings_cache().set_data(Json{{"store_name", "Corner Shop"}, {"currency_symbol", "KES"},
                                       {"address", "12 Market Street"}, {"phone", nullptr},
                                       {"receipt_footer", ""}});
    }
    void TearDown() override {
        settings_cache().set_data(Json::object());
        config() = ClientConfig(dir_.path());
    }
    // get_printer reads the configuration saved here at each call.
    void configure(const std::string& type, const std::string& target, bool drawer = false) {
        config().save_printer(type, target, drawer);
    }
    // The PrinterError text of `action`, or "" when nothing was thrown.
    template <typename F>
    static std::string error_of(F action) {
        // Only PrinterError is caught; any other exception escapes and fails the test.
        try {
            action();
        } catch (const PrinterError& e) {
            return e.what();
        }
        return "";
    }

    TempDir dir_;
};

// An empty type and "none" give a NullPrinter, and printer_configured is false for them. Every
// other type, even the unknown "laser", gives an EscposPrinter that keeps the type and target as
// given.
TEST_F(PrintersTest, GetPrinterFollowsTheConfigurationAtEachCall) {
    struct Row {
        const char* type;
        bool configured;
    };
    const Row rows[] = {{"", false}, {"none", false}, {"escpos_network", true},
                        {"escpos_usb", true}, {"escpos_serial", true}, {"laser", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        configure(row.type, "some-target");
        EXPECT_EQ(printer_configured(), row.configured);
        auto printer = get_printer();
        auto* escpos = dynamic_cast<EscposPrinter*>(printer.get());
        if (row.configured) {
            ASSERT_NE(escpos, nullptr);
            EXPECT_EQ(escpos->printer_type(), row.type);
            EXPECT_EQ(escpos->target(), "some-target");
        } else {
            EXPECT_NE(dynamic_cast<NullPrinter*>(printer.get()), nullptr);
        }
    }
}

// NullPrinter never throws and writes an INFO line saying the direct print was skipped; logging is
// reset before the file is read.
TEST_F(PrintersTest, NullPrinterLogsAndNeverFails) {
    setup_logging(dir_.path());
    configure("none", "");
    EXPECT_NO_THROW(get_printer()->print_receipt(Json{{"id", 1}}));
    EXPECT_NO_THROW(get_printer()->open_drawer());
    reset_logging();
    std::ifstream in(dir_.path() / "logs" / "client.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find(" INFO kavoru_client: No thermal printer configured; skipping direct print\n"),
              std::string::npos)
        << log.str();
}

// The unknown type fails only when printing is attempted; the drawer error adds the "Could not
// open cash drawer: " prefix to the same text.
TEST_F(PrintersTest, UnknownTypeIsReportedAsSuch) {
    configure("laser", "whatever");
    auto printer = get_printer();
    EXPECT_EQ(error_of([&] { printer->print_receipt(Json{{"id", 1}}); }), "Unknown printer type: laser");
    EXPECT_EQ(error_of([&] { printer->open_drawer(); }), "Could not open cash drawer: Unknown printer type: laser");
}

// Each bad target yields "Could not print to <type> (<target>): <cause>" when printing, and the
// same cause behind the drawer prefix. The rows cover parsing of the target, a refused connection
// and serial device checks.
TEST_F(PrintersTest, BadTargetsNameTypeTargetAndCause) {
    // A port with nothing listening, so connecting gives "Connection refused".
    const int closed = PrinterListener::closed_port();
    const std::string refused = "127.0.0.1:" + std::to_string(closed);
    struct Row {
        const char* name;
        std::string type;
        std::string target;
        std::string cause;
    };
    const Row rows[] = {
        {"port not a number", "escpos_network", "192.168.1.50:abc", "port 'abc' is not a number"},
        {"port out of range", "escpos_network", "127.0.0.1:70000", "port 70000 is out of range"},
        {"empty target", "escpos_network", "", "no printer host given"},
        {"refused connection", "escpos_network", refused, "Connection refused"},
        {"usb without product", "escpos_usb", "04b8", "USB target must be vendor:product in hexadecimal"},
        {"usb vendor not hex", "escpos_usb", "epson:0202", "USB vendor id 'epson' is not a hexadecimal number"},
        {"usb empty product", "escpos_usb", "04b8:", "USB product id '' is not a hexadecimal number"},
        {"usb id too large", "escpos_usb", "04b8:10000", "USB product id '10000' is not a hexadecimal number"},
        {"serial empty", "escpos_serial", "", "no serial port given"},
        {"serial missing", "escpos_serial", "/nonexistent/ttyS9", "serial port /nonexistent/ttyS9 not found"},
        {"serial bare name looked up in /dev", "escpos_serial", "ttyKAVORU9", "serial port /dev/ttyKAVORU9 not found"},
        {"serial not a tty", "escpos_serial", "/dev/null", "/dev/null is not a serial port"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        configure(row.type, row.target);
        // The lambdas capture nothing; get_printer picks up the configuration saved just above.
        EXPECT_EQ(error_of([] { get_printer()->print_text(kTestPrint); }),
                  "Could not print to " + row.type + " (" + row.target + "): " + row.cause);
        EXPECT_EQ(error_of([] { get_printer()->open_drawer(); }), "Could not open cash drawer: " + row.cause);
    }
}

// The listener receives the exact job, with the kick at the end only when the drawer setting is
// on.
TEST_F(PrintersTest, NetworkPrinterReceivesTheJob) {
    struct Row {
        const char* name;
        bool drawer;
        std::string expected;
    };
    const Row rows[] = {
        {"without drawer kick", false, kInit + kCodePage + kTestPrint + "\n" + kCut},
        {"with drawer kick", true, kInit + kCodePage + kTestPrint + "\n" + kCut + kKick},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterListener listener;
        // The test print of the settings window: an unsaved printer, the saved drawer setting.
        configure("none", "", row.drawer);
        // The printer is built directly with the listener's target rather than through
        // get_printer, yet the second row still ends in the kick taken from the saved drawer
        // setting.
        EscposPrinter printer("escpos_network", listener.target());
        printer.print_text(kTestPrint);
        // Waiting until the printer closes the connection ensures bytes() holds the whole job.
        ASSERT_TRUE(listener.wait_closed());
        EXPECT_EQ(listener.bytes(), row.expected);
    }
}

TEST_F(PrintersTest, OpenDrawerSendsOnlyTheKick) {
    PrinterListener listener;
    configure("escpos_network", listener.target(), false);
    get_printer()->open_drawer();
    ASSERT_TRUE(listener.wait_closed());
    // No code page, text or cut is sent, and the kick goes out even though the drawer setting is
    // off.
    EXPECT_EQ(listener.bytes(), kInit + kKick);
}

TEST_F(PrintersTest, ReceiptIsTheReceiptTextWithOneMoreLineFeed) {
    PrinterListener listener;
    configure("escpos_network", listener.target(), true);
    const Json sale = Json::parse(R"({"id": 8, "status": "completed", "total": 6.5, "subtotal": 6.5,
        "items": [{"product_name": "Bread", "quantity": 2, "price": 3.25}],
        "payments": [{"method": "card", "amount": 6.5}]})");
    get_printer()->print_receipt(sale);
    ASSERT_TRUE(listener.wait_closed());
    // Store details from the settings cache: a null phone prints no line, an empty footer
    // falls back to the default one.
    const std::string text =
        build_receipt_text(sale, "Corner Shop", "KES", "12 Market Street", "", "Thank you for your business!");
    EXPECT_NE(text.find("Bread x2 @ 3.25"), std::string::npos);
    // The kick comes last because the drawer setting is on for this printer.
    EXPECT_EQ(listener.bytes(), kInit + kCodePage + text + "\n" + kCut + kKick);
}

TEST_F(PrintersTest, NonAsciiTextIsOneBytePerCharacterInTheCodePage) {
    PrinterListener listener;
    configure("escpos_network", listener.target());
    const Json sale = Json::parse(R"({"items": [{"product_name": "Café crème", "quantity": 2, "price": 3.25}],
                                      "payments": [{"method": "other", "amount": 6.5}]})");
    get_printer()->print_receipt(sale);
    ASSERT_TRUE(listener.wait_closed());
    const std::string bytes = listener.bytes();
    // 42 bytes between line feeds, as on paper.
    const std::string line = "Caf\xe9 cr\xe8me x2 @ 3.25                  6.50\n";
    // é and è are one byte each here, so the item line keeps its 42 columns plus the line feed.
    EXPECT_EQ(line.size(), 43u);
    EXPECT_NE(bytes.find("\n" + line), std::string::npos);
    EXPECT_EQ(bytes.find("\xc3\xa9"), std::string::npos);  // no UTF-8 left
}

// escpos::encode turns UTF-8 into single bytes of the code page. Characters outside it, control
// characters other than the line feed, and invalid, overlong or surrogate sequences all become ?.
TEST(EscposEncodeTest, CharactersMapToWpc1252OrQuestionMark) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"ascii and line feed", "Total 5\n", "Total 5\n"},
        {"latin-1 letters", "Bäckerei Ñandú", "B\xe4" "ckerei \xd1" "and\xfa"},
        {"euro, dashes and quotes", "€5 – “ok” — ™", "\x80" "5 \x96 \x93" "ok\x94 \x97 \x99"},
        {"outside the code page", "茶 Ω ✓", "? ? ?"},
        {"emoji is one character", "a😀b", "a?b"},
        {"control characters cannot become commands", std::string("a\x1b" "p\x00\x19" "b\r\t", 8), "a?p??b??"},
        {"invalid UTF-8", "a\xc3(b\xff\x80\x80" "c\xe2\x82", "a?(b?c?"},
        {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", "??"},
        {"C1 control", "x\xc2\x85y", "x?y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(escpos::encode(row.in), row.out);
    }
}

// A host with no port, or with an empty port after the colon, connects to 9100; the test is
// skipped when that port cannot be bound here.
TEST_F(PrintersTest, HostWithoutPortUsesPort9100) {
    std::unique_ptr<PrinterListener> listener;
    try {
        listener = std::make_unique<PrinterListener>(PrinterListener::Mode::Read, 9100);
    } catch (const std::exception&) {
        GTEST_SKIP() << "port 9100 is in use on this machine";
    }
    for (const std::string target : {"127.0.0.1", "127.0.0.1:"}) {
        SCOPED_TRACE(target);
        configure("escpos_network", target);
        const int before = listener->connections();
        get_printer()->print_text("x\n");
        EXPECT_TRUE(listener->wait_closed(before + 1));
    }
    // One connection for each of the two targets.
    EXPECT_EQ(listener->connections(), 2);
}

// The pty's slave side acts as the serial port; what arrives at the master must match byte for
// byte, with UTF-8 é sent as one byte.
TEST_F(PrintersTest, SerialPrinterOverAPseudoTerminal) {
    PtyPair pty;
    configure("escpos_serial", pty.slave_name(), true);
    get_printer()->print_text(kTestPrint + "Caf\xc3\xa9\n");
    // Raw line: no "\r\n" for "\n", nothing echoed or translated.
    EXPECT_EQ(pty.read_all(), kInit + kCodePage + kTestPrint + "Caf\xe9\n" + "\n" + kCut + kKick);
}

// The listener never reads, so a 4 MiB job stalls once buffers fill. The error then reports the
// 300 ms second timeout; the 2000 ms one applies to the connect.
TEST_F(PrintersTest, StalledNetworkPrinterFailsWithinTheWriteTimeout) {
    PrinterListener listener(PrinterListener::Mode::NeverRead);
    EscposPrinter printer("escpos_network", listener.target(), escpos::Timeouts{2000ms, 300ms});
    // Far more than the socket buffers hold, so the printer's full window stops the job.
    const std::string text(4 * 1024 * 1024, 'x');
    EXPECT_EQ(error_of([&] { printer.print_text(text); }),
              "Could not print to escpos_network (" + listener.target() +
                  "): printer stopped taking data (timed out after 0.3 s)");
}

// A 64 KiB job, about the size of a receipt, must still fail when the listener never reads.
TEST_F(PrintersTest, SmallJobToAPrinterThatNeverAcknowledgesFails) {
    // Accepts (so connect succeeds) but its window is tiny and never read: even a receipt-sized
    // job must not be reported as printed once the bytes stop being acknowledged.
    PrinterListener listener(PrinterListener::Mode::NeverRead);
    EscposPrinter printer("escpos_network", listener.target(), escpos::Timeouts{2000ms, 300ms});
    const std::string text(64 * 1024, 'y');
    EXPECT_NE(error_of([&] { printer.print_text(text); }).find("printer stopped taking data"), std::string::npos);
}

TEST_F(PrintersTest, SilentHostFailsWithinTheConnectTimeout) {
    // A listener whose accept queue is full: the kernel drops further SYNs, as from a printer
    // that does not answer.
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Backlog 0 keeps the accept queue as short as the kernel allows.
    ASSERT_EQ(::listen(lfd, 0), 0);
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    // Non-blocking connects that are never accepted fill the queue, so the printer's own connect
    // gets no answer.
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    EscposPrinter printer("escpos_network", target, escpos::Timeouts{300ms, 300ms});
    const std::string error = error_of([&] { printer.print_text(kTestPrint); });
    // The fillers and the listener are closed only after the attempt, so the queue stays full
    // throughout it.
    for (int fd : fillers) ::close(fd);
    ::close(lfd);
    EXPECT_EQ(error, "Could not print to escpos_network (" + target + "): connection timed out after 0.3 s");
}

// No device has this vendor:product pair. Either way, the drawer error carries the same cause as
// the print error.
TEST_F(PrintersTest, UsbLookupOfAMissingDevice) {
    configure("escpos_usb", "ffff:fffe");
    const std::string error = error_of([] { get_printer()->print_text(kTestPrint); });
    const std::string prefix = "Could not print to escpos_usb (ffff:fffe): ";
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    const std::string cause = error.substr(prefix.size());
    // Without USB support on the machine (no usbfs, as in a container) libusb cannot start;
    // with it, the device is looked up and not found.
    EXPECT_TRUE(cause == "USB device ffff:fffe not found" || cause.starts_with("could not start USB access: "))
        << cause;
    EXPECT_EQ(error_of([] { get_printer()->open_drawer(); }), "Could not open cash drawer: " + cause);
}

}  // namespace
}  // namespace kavoru
