/*
 * Fetches a sale's receipt PDF from the server, writes it to a uniquely named temporary file,
 * renders page 1 into an image and shows that image in a scrollable window with Print and Close
 * buttons. The constructor calls load, which fetches the PDF, saves it and reports any failure
 * against the parent; it then calls build with the rendered page. When load fails, the window is
 * deleted later without ever being shown. Print hands the saved path to print_document, which uses
 * the shell's print verb on Windows and runs lp elsewhere. The temporary file stays after the
 * window closes.
 */
#include "ui/receipt_preview_window.h"

#include <stdexcept>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QVBoxLayout>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <QProcess>
#include <QStandardPaths>
#endif

#include "api/sale_api.h"
#include "ui/dialogs.h"
#include "utils/errors.h"

namespace kavoru::ui {

namespace {

// For example, a page of 226 x 600 points renders as 452 x 1200 pixels.
constexpr double kScale = 2.0;  // two pixels per PDF point, 144 pixels per inch
const char* const kBackground = "#cccccc";  // gray80

#ifndef _WIN32
// Milliseconds to wait for lp to start, and again for it to end after a kill.
constexpr int kLpStartMs = 5000;
constexpr int kLpFinishMs = 30000;  // lp only queues the job; a spooler that hangs must not hold the till
#endif

}  // namespace

// Every failure (unreadable file, no pages, an empty size, a failed render) yields a null QImage,
// which build replaces with a text message.
QImage render_first_page(const QString& path) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1) return {};
    const QSizeF points = document.pagePointSize(0);
    const QSize size = (points * kScale).toSize();
    if (size.isEmpty()) return {};
    const QImage page = document.render(0, size);
    // The document is closed once rendering is done, because the returned QImage holds its own
    // pixels.
    document.close();
    if (page.isNull()) return {};
    // The renderer leaves unpainted areas transparent: put the page on white paper.
    QImage paper(page.size(), QImage::Format_RGB32);
    // White fill first, then the rendered page painted over it, so transparent areas come out
    // white in an RGB32 image.
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, page);
    painter.end();
    return paper;
}

QString save_receipt_file(const QByteArray& bytes, std::int64_t sale_id) {
    // QTemporaryFile replaces the last XXXXXX with a unique part and creates the file exclusively.
    QTemporaryFile file(QDir(QDir::tempPath()).absoluteFilePath(
        QString("kavoru_XXXXXX_receipt_%1.pdf").arg(sale_id)));
    file.setAutoRemove(false);  // the print job may read it after the window has closed
    // open() is what creates the file; its error text travels in the exception, which load turns
    // into a dialog.
    if (!file.open()) throw std::runtime_error(file.errorString().toStdString());
    // Read after open(), because only then does fileName() hold the generated unique name.
    const QString path = QFileInfo(file.fileName()).absoluteFilePath();
    // A short write or a failed flush deletes the half-written file before throwing, so no partial
    // receipt is left behind.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const std::string why = file.errorString().toStdString();
        file.close();
        QFile::remove(path);
        throw std::runtime_error(why);
    }
    file.close();
    return path;
}

std::optional<QString> print_document(const QString& path) {
#ifdef _WIN32
    // ShellExecuteW returns a value greater than 32 when it succeeds; any other value is an error,
    // described through GetLastError and FormatMessageW.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"print", file.c_str(), nullptr, nullptr, SW_HIDE));
    if (result > 32) return std::nullopt;
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
    // buffer, which is why the address of buffer is passed and LocalFree follows.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When no system text is available, the numeric code is reported instead, for example "error
    // 5".
    QString text = buffer ? QString::fromWCharArray(buffer).trimmed() : QString("error %1").arg(code);
    if (buffer) LocalFree(buffer);
    return text;
#else
    // lp is looked up on PATH; when it is missing, the problem is returned as text rather than
    // thrown.
    const QString lp = QStandardPaths::findExecutable("lp");
    if (lp.isEmpty()) return QString("lp not found");
    // The path is one argument of its own: no shell ever parses it.
    QProcess process;
    process.setProgram(lp);
    process.setArguments({path});
    // Standard input comes from the null device, so lp reads only the named file and never waits
    // for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(kLpStartMs)) return process.errorString();
    // On a timeout the process is killed and waited for again; with 30000 ms the message reads "lp
    // did not finish within 30 seconds".
    if (!process.waitForFinished(kLpFinishMs)) {
        process.kill();
        process.waitForFinished(kLpStartMs);
        return QString("lp did not finish within %1 seconds").arg(kLpFinishMs / 1000);
    }
    // A crash counts as a failure even when an exit code is present.
    if (process.exitStatus() != QProcess::NormalExit) return QString("lp stopped unexpectedly");
    if (process.exitCode() == 0) return std::nullopt;
    // A non-zero exit reports lp's own error output when there is any, and otherwise its exit
    // status.
    const QString error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!error.isEmpty()) return error;
    return QString("lp exited with status %1").arg(process.exitCode());
#endif
}

ReceiptPreviewWindow::ReceiptPreviewWindow(QWidget* parent, std::int64_t sale_id)
    : QWidget(parent, Qt::Window), sale_id_(sale_id) {
    setObjectName("receiptPreviewWindow");
    // Closing the window deletes it; the saved PDF file is not removed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString("Receipt #%1").arg(sale_id));
    resize(420, 600);
    // deleteLater rather than delete: the object must still exist when the constructor returns,
    // and it is removed once control is back in the event loop.
    if (!load()) {
        deleteLater();
        return;
    }
    // A page that cannot be rendered arrives as a null image, which build shows as a message
    // instead.
    build(render_first_page(path_));
    show();
    activateWindow();
}

bool ReceiptPreviewWindow::load() {
    // Errors are shown against the parent, because this window has not been shown yet.
    QWidget* owner = parentWidget();
    std::string bytes;
    try {
        // Only ApiError is caught here; any other exception from the fetch leaves the constructor.
        bytes = sale_api::get_receipt_pdf_bytes(sale_id_);
    } catch (const ApiError& error) {
        show_api_error(owner, error, "Could Not Load Receipt");
        return false;
    }
    try {
        // path_ stays empty on failure, which print checks before doing anything.
        path_ = save_receipt_file(QByteArray::fromStdString(bytes), sale_id_);
    } catch (const std::runtime_error& error) {
        show_error(owner, "Could Not Load Receipt",
                   QString("Could not save the receipt to a temporary file: %1").arg(error.what()));
        return false;
    }
    return true;
}

void ReceiptPreviewWindow::build(const QImage& page) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Scroll bars as needed: a receipt at this scale is wider and longer than the window.
    auto* surface = new QScrollArea(this);
    surface->setObjectName("receiptScrollArea");
    surface->setFrameShape(QFrame::NoFrame);
    surface->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The selector also matches the widgets nested two levels inside the scroll area, so the area
    // around a page narrower than the window shows kBackground.
    surface->setStyleSheet(QString("QScrollArea, QScrollArea > QWidget > QWidget { background-color: %1; }")
                               .arg(kBackground));
    auto* image = new QLabel(surface);
    image->setObjectName("receiptImageLabel");
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!page.isNull()) {
        image->setPixmap(QPixmap::fromImage(page));
        // The label is sized to the image because the scroll area is not set to resize it; scroll
        // bars appear wherever the image is larger than the viewport.
        image->resize(page.size());
    } else {
        image->setText("This receipt could not be displayed.");
        image->setContentsMargins(10, 10, 10, 10);
        // The label is sized to fit the message plus its 10 px margins.
        image->adjustSize();
    }
    surface->setWidget(image);
    column->addWidget(surface, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 5, 10, 5);
    auto* print = new QPushButton("Print", this);
    print->setObjectName("printButton");
    print->setAutoDefault(false);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("closeButton");
    close->setAutoDefault(false);
    row->addWidget(print);
    row->addStretch(1);
    row->addWidget(close);
    column->addLayout(row);

    connect(print, &QPushButton::clicked, this, &ReceiptPreviewWindow::print);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void ReceiptPreviewWindow::print() {
    // An empty path means nothing was saved; the window is not normally shown in that case.
    if (path_.isEmpty()) return;
    // A returned text means the system refused the job, and it is shown verbatim after the fixed
    // prefix.
    if (auto error = print_document(path_)) {
        show_error(this, "Print Failed", QString("Could not send receipt to printer: %1").arg(*error));
    }
}

}  // namespace kavoru::ui
