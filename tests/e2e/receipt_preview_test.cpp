// The on-screen receipt against the real store server: the PDF saved to a file of its own per
// window, page 1 shown, an unknown sale refused, and "Print" through a stand-in `lp` put first
// on PATH.
#include "ui/receipt_preview_window.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "api/product_api.h"
#include "api/sale_api.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "server_process.h"
#include "store_accounts.h"
#include "temp_dir.h"

namespace kavoru {
namespace {

namespace fs = std::filesystem;
using namespace kavoru::testing;
using ui::ReceiptPreviewWindow;

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    // The old value is recorded only when the variable is set. That lets the destructor tell a
    // variable that was unset, which it unsets again, from one set to an empty value, which it
    // restores as empty.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
        qputenv(name, value);
    }
    // In one scope several ScopedEnv objects are destroyed in reverse order of declaration, so
    // PATH, LP_RECORD and TMPDIR are put back one after another.
    ~ScopedEnv() {
        if (old_) qputenv(name_, *old_);
        else qunsetenv(name_);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive the object; the string literals
    // used here do.
    const char* name_;
    std::optional<QByteArray> old_;
};

// One server and one sale for the whole suite: starting the server is the slow part.
class ReceiptPreview : public ::testing::Test {
protected:
    // Runs once before the first test. It starts the server, points the till environment at it,
    // prepares the admin, adds "Tea" and sells two at 2.5. The id of that sale is what every test
    // reads through sale_id_.
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        env_ = new TillEnvironment(server_->url());
        prepare_admin();
        const std::int64_t tea = add_product("Tea", 2.5, 100);
        sale_id_ = get_int(sell(tea, 2, 2.5), "id");
    }
    // The environment is deleted before the server it points at. Both pointers are then nulled so
    // nothing later sees freed objects.
    static void TearDownTestSuite() {
        delete env_;
        env_ = nullptr;
        delete server_;
        server_ = nullptr;
    }

    // root_ is the parent of every preview a test opens, so deleting it in the destructor also
    // takes down any preview the test left open.
    ReceiptPreview() : root_(new QWidget) {}
    ~ReceiptPreview() override {
        // If root_ is already gone, data() is null and the delete does nothing. The event pump
        // then lets deferred deletions run before the files are removed.
        delete root_.data();
        process_events_for(20);
        // Only files recorded by open() are removed. The tests require files to outlive their
        // windows, so nothing else deletes them.
        for (const QString& path : written_) QFile::remove(path);
    }

    // Opens a preview and remembers its file for removal.
    QPointer<ReceiptPreviewWindow> open(std::int64_t sale_id) {
        // The window is parented to root_. QPointer turns null if the window deletes itself, which
        // the unknown-sale test expects. The pump gives the window time to load and show before
        // the checks.
        QPointer<ReceiptPreviewWindow> window = new ReceiptPreviewWindow(root_, sale_id);
        process_events_for(10);
        // A window with an empty PDF path wrote no file, so there is nothing to record.
        if (window && !window->pdf_path().isEmpty()) written_.push_back(window->pdf_path());
        return window;
    }
    // A missing receiptImageLabel yields a null pixmap, so the size checks fail instead of
    // crashing.
    static QPixmap shown_image(ReceiptPreviewWindow* window) {
        auto* label = window->findChild<QLabel*>("receiptImageLabel");
        return label ? label->pixmap() : QPixmap();
    }
    // Matches names in the system temp directory that end in "_receipt_<id>.pdf" with at least one
    // character before that suffix. For id 7, "abc_receipt_7.pdf" matches, while "_receipt_7.pdf"
    // and "abc_receipt_77.pdf" do not.
    static std::set<std::string> receipt_files(std::int64_t sale_id) {
        std::set<std::string> out;
        const std::string suffix = "_receipt_" + std::to_string(sale_id) + ".pdf";
        for (const auto& entry : fs::directory_iterator(QDir::tempPath().toStdString())) {
            const std::string name = entry.path().filename().string();
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.insert(entry.path().string());
        }
        return out;
    }

    // These are shared by the whole suite and set once in SetUpTestSuite.
    static ServerProcess* server_;
    static TillEnvironment* env_;
    static std::int64_t sale_id_;
    QPointer<QWidget> root_;
    std::vector<QString> written_;
};

ServerProcess* ReceiptPreview::server_ = nullptr;
TillEnvironment* ReceiptPreview::env_ = nullptr;
std::int64_t ReceiptPreview::sale_id_ = 0;

TEST_F(ReceiptPreview, TwoPreviewsOfOneSaleWriteTwoFilesThatOutliveTheirWindows) {
    // The bytes straight from the API are the reference that each saved file must equal byte for
    // byte. rfind at position 0 checks that they begin with the PDF header.
    const std::string pdf = sale_api::get_receipt_pdf_bytes(sale_id_);
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    const QString suffix = QString("_receipt_%1.pdf").arg(sale_id_);

    // Both windows show the same sale, so only the shared suffix plus the inequality checked after
    // the loop show that each one got a file of its own.
    QPointer<ReceiptPreviewWindow> first = open(sale_id_);
    QPointer<ReceiptPreviewWindow> second = open(sale_id_);
    for (ReceiptPreviewWindow* window : {first.data(), second.data()}) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isModal());
        EXPECT_EQ(window->window(), window);
        EXPECT_EQ(window->windowTitle(), QString("Receipt #%1").arg(sale_id_));
        EXPECT_EQ(window->size(), QSize(420, 600));
        const QString path = window->pdf_path();
        EXPECT_TRUE(path.endsWith(suffix)) << path.toStdString();
        // Both sides are made absolute, so a differently written temp path still compares equal.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), pdf);
        EXPECT_NE(window->findChild<QPushButton*>("printButton"), nullptr);
    }
    EXPECT_NE(first->pdf_path(), second->pdf_path());

    const QString first_path = first->pdf_path();
    // Closing must destroy the window, leaving its QPointer null, while its file and the second
    // window both stay.
    QTest::mouseClick(first->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    process_events_for(10);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(QFile::exists(first_path)) << "a print job may still read it";
    EXPECT_FALSE(second.isNull());
}

TEST_F(ReceiptPreview, ShowsPage1AtTwoPixelsPerPointOnGray) {
    QPointer<ReceiptPreviewWindow> window = open(sale_id_);
    ASSERT_FALSE(window.isNull());
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(window->pdf_path()), QPdfDocument::Error::None);
    // The expected image is page 0 in points, doubled. A 226×400 point page, for example, gives
    // 452×800 pixels; toSize rounds.
    const QSize expected = (pdf.pagePointSize(0) * 2.0).toSize();

    const QImage image = shown_image(window).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), expected);
    // Text was drawn: some dark pixels on the paper.
    int dark = 0;
    // Every other row is sampled to halve the work. More than 100 pixels with a gray value under
    // 100 counts as text having been drawn.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 100);

    auto* surface = window->findChild<QScrollArea*>("receiptScrollArea");
    ASSERT_NE(surface, nullptr);
    // The gray background is checked as the colour #cccccc in the scroll area's stylesheet.
    EXPECT_TRUE(surface->styleSheet().contains("#cccccc")) << "gray80";
    // The picture starts at the surface's top-left corner.
    EXPECT_EQ(surface->widget()->pos(), QPoint(0, 0));
}

TEST_F(ReceiptPreview, ALongReceiptShowsOnlyItsFirstPage) {
    // One line per item: enough items to run onto a second, shorter page.
    Json items = Json::array();
    double total = 0;
    // Ninety products at 1.0, each bought once, make a total of 90.0. The single cash payment
    // matches that total exactly.
    for (int i = 0; i < 90; ++i) {
        const std::int64_t id = add_product("Item " + std::to_string(i), 1.0, 10);
        items.push_back(Json{{"product_id", id}, {"quantity", 1}});
        total += 1.0;
    }
    const Json sale = sale_api::checkout(items, std::nullopt, Json::array({Json{{"method", "cash"}, {"amount", total}}}));

    QPointer<ReceiptPreviewWindow> window = open(get_int(sale, "id"));
    ASSERT_FALSE(window.isNull());
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(window->pdf_path()), QPdfDocument::Error::None);
    // The receipt needs at least two pages, and the first and last must differ in size. Otherwise
    // the size check could not tell page 1 from another page.
    ASSERT_GE(pdf.pageCount(), 2);
    const QSize page1 = (pdf.pagePointSize(0) * 2.0).toSize();
    const QSize last = (pdf.pagePointSize(pdf.pageCount() - 1) * 2.0).toSize();
    ASSERT_NE(page1, last);
    EXPECT_EQ(shown_image(window).size(), page1);
}

TEST_F(ReceiptPreview, AnUnknownSaleShowsTheRefusalAndLeavesNoWindow) {
    // An id the test expects the server not to know; the expected dialog text depends on that.
    const std::int64_t unknown = 987654;
    DialogScript dialogs;
    // The OK answer is queued before open(), because the refusal is expected to appear while the
    // window opens.
    dialogs.answer_ok();
    QPointer<ReceiptPreviewWindow> window = open(unknown);
    // The extra pump lets the refused window's deferred deletion happen before the checks.
    process_events_for(20);

    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(root_->findChildren<ReceiptPreviewWindow*>().isEmpty());
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs.seen()[0].title, "Could Not Load Receipt");
    EXPECT_EQ(dialogs.seen()[0].text, "Sale not found.");
    // No "_receipt_987654.pdf" file may be left in the temp directory.
    EXPECT_TRUE(receipt_files(unknown).empty());
}

TEST_F(ReceiptPreview, PrintHandsTheFileToLpOnThePath) {
    struct Row {
        const char* name;
        const char* script;  // the stand-in lp; nullptr: no lp on PATH
        std::optional<QString> error;
    };
    // The accepting script writes each argument it gets on a line of its own into $LP_RECORD. So a
    // single line equal to the PDF path proves that lp got exactly one argument.
    const std::vector<Row> rows = {
        {"accepted", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$LP_RECORD\"\n", std::nullopt},
        {"refused with a message", "#!/bin/sh\necho 'lp: The printer or class does not exist.' >&2\nexit 1\n",
         QString("lp: The printer or class does not exist.")},
        {"failed silently", "#!/bin/sh\nexit 3\n", QString("lp exited with status 3")},
        {"no lp at all", nullptr, QString("lp not found")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh bin per row keeps one row's script and argument record away from the next.
        TempDir bin;
        // A temporary directory whose name a shell would split and expand: the path must reach
        // lp as one argument, untouched.
        TempDir tmp;
        const fs::path odd = tmp.path() / "receipts $(touch pwned); x";
        fs::create_directory(odd);
        // On Unix, QDir::tempPath() follows TMPDIR, so the preview's PDF lands inside the odd
        // directory, as checked after open().
        ScopedEnv tmpdir("TMPDIR", QByteArray::fromStdString(odd.string()));
        ScopedEnv record("LP_RECORD", QByteArray::fromStdString((bin.path() / "args").string()));
        if (row.script) {
            const fs::path lp = bin.write("lp", row.script);
            // owner_all gives the owner read, write and execute, so the script can run as lp.
            fs::permissions(lp, fs::perms::owner_all);
        }
        // With no lp, PATH holds only the empty directory, so a system lp cannot be found either.
        const QByteArray path = row.script ? QByteArray::fromStdString(bin.path().string()) + ":" + qgetenv("PATH")
                                           : QByteArray::fromStdString(bin.path().string());
        // PATH is replaced before open() and restored when the row's scope ends.
        ScopedEnv path_env("PATH", path);

        QPointer<ReceiptPreviewWindow> window = open(sale_id_);
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(QFileInfo(window->pdf_path()).absolutePath().toStdString(), odd.string());
        DialogScript dialogs;
        // Only rows that expect an error queue an OK answer for the dialog.
        if (row.error) dialogs.answer_ok();
        QTest::mouseClick(window->findChild<QPushButton*>("printButton"), Qt::LeftButton);

        if (row.error) {
            ASSERT_EQ(dialogs.seen().size(), 1u);
            EXPECT_EQ(dialogs.seen()[0].kind, DialogKind::Error);
            EXPECT_EQ(dialogs.seen()[0].title, "Print Failed");
            EXPECT_EQ(dialogs.seen()[0].text, "Could not send receipt to printer: " + *row.error);
        } else {
            EXPECT_TRUE(dialogs.seen().empty());
            EXPECT_EQ(bin.read("args"), window->pdf_path().toStdString() + "\n");
        }
        // No "pwned" file may appear in the working directory or the odd directory, showing that
        // the path was never run through a shell.
        EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
        EXPECT_FALSE(fs::exists(odd / "pwned"));
        ASSERT_FALSE(window.isNull()) << "the window stays open either way";
        EXPECT_TRUE(window->isVisible());
        // Each row closes its window, so the next row starts with a fresh one.
        window->close();
        process_events_for(10);
    }
}

}  // namespace
}  // namespace kavoru
