#pragma once
// The receipt of one sale on screen: the store server's PDF, saved to a temporary file of its
// own and shown as a picture of page 1, with "Print" handing that file to the operating
// system's print action (for terminals without a thermal printer, or when it failed).
#include <cstdint>
#include <optional>

#include <QImage>
#include <QString>
#include <QWidget>

namespace kavoru::ui {

// Page 1 of the PDF at `path`, two pixels per PDF point; a null image when it cannot be read.
QImage render_first_page(const QString& path);

// Writes `bytes` to a new, uniquely named file in the system's temporary directory whose name
// ends in "_receipt_{sale_id}.pdf", and returns its absolute path. The file is left in place
// for the print job. Throws std::runtime_error when it cannot be written.
QString save_receipt_file(const QByteArray& bytes, std::int64_t sale_id);

// Hands `path` to the operating system's print action: `lp` found on PATH (Linux and other
// Unix systems), the shell's "print" verb on Windows. Returns the system's error text, or
// nothing when the job was accepted.
std::optional<QString> print_document(const QString& path);

class ReceiptPreviewWindow : public QWidget {
    Q_OBJECT
public:
    // Fetches the receipt of `sale_id` and opens at once as a top-level window owned by `parent`.
    // When the fetch fails the error is shown under "Could Not Load Receipt" and the window is
    // never shown and deletes itself (deleteLater): keep it in a QPointer.
    ReceiptPreviewWindow(QWidget* parent, std::int64_t sale_id);

    std::int64_t sale_id() const { return sale_id_; }
    // The saved PDF, empty when nothing was saved.
    const QString& pdf_path() const { return path_; }

    // "Print": the saved file to the system's print action; "Print Failed" when it refuses.
    void print();

private:
    bool load();
    void build(const QImage& page);

    std::int64_t sale_id_;
    QString path_;
};

}  // namespace kavoru::ui
