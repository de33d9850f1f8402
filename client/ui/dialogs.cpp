/*
 * Sends every dialog helper through show, which packs the call into a DialogRequest and passes it
 * to the installed handler, or to show_qt_dialog when none is installed. The handler lives in one
 * function-local static, so a handler set by set_dialog_handler serves every later call until it
 * is replaced or cleared. The public helpers only build the request and read the DialogAnswer
 * back: ask_yes_no returns accepted, and the two prompts return nullopt when the answer was
 * declined.
 */
#include "ui/dialogs.h"

#include <utility>

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "utils/errors.h"

namespace kavoru {

namespace {

// Made on first use, so it exists whether set_dialog_handler or show touches it first.
DialogHandler& installed_handler() {
    static DialogHandler handler;
    return handler;
}

// Message kinds keep accepted at its default of true. A text prompt confirmed with OK is accepted
// even when its text is empty. A save dialog counts as accepted only with a path, because Qt
// returns an empty string on cancel.
DialogAnswer show_qt_dialog(const DialogRequest& r) {
    DialogAnswer answer;
    switch (r.kind) {
    case DialogKind::Error:
        QMessageBox::critical(r.owner, r.title, r.text);
        break;
    case DialogKind::Warning:
        QMessageBox::warning(r.owner, r.title, r.text);
        break;
    case DialogKind::Information:
        QMessageBox::information(r.owner, r.title, r.text);
        break;
    case DialogKind::Question:
        answer.accepted = QMessageBox::question(r.owner, r.title, r.text,
                                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        break;
    case DialogKind::TextPrompt: {
        bool ok = false;
        answer.text = QInputDialog::getText(r.owner, r.title, r.text, QLineEdit::Normal, r.initial, &ok);
        answer.accepted = ok;
        break;
    }
    case DialogKind::SaveFile:
        answer.text = QFileDialog::getSaveFileName(r.owner, r.title, r.initial, r.filter);
        answer.accepted = !answer.text.isEmpty();
        break;
    }
    return answer;
}

DialogAnswer show(DialogRequest request) {
    // Copy: a handler may replace itself while it runs.
    DialogHandler handler = installed_handler();
    // An empty std::function tests false, so installing an empty handler brings the Qt dialogs
    // back.
    return handler ? handler(request) : show_qt_dialog(request);
}

}  // namespace

void set_dialog_handler(DialogHandler handler) { installed_handler() = std::move(handler); }

void show_error(QWidget* owner, const QString& title, const QString& text) {
    show({DialogKind::Error, title, text, owner, {}, {}});
}

void show_warning(QWidget* owner, const QString& title, const QString& text) {
    show({DialogKind::Warning, title, text, owner, {}, {}});
}

void show_info(QWidget* owner, const QString& title, const QString& text) {
    show({DialogKind::Information, title, text, owner, {}, {}});
}

bool ask_yes_no(QWidget* owner, const QString& title, const QString& text) {
    return show({DialogKind::Question, title, text, owner, {}, {}}).accepted;
}

std::optional<QString> ask_text(QWidget* owner, const QString& title, const QString& label,
                                const QString& initial) {
    DialogAnswer answer = show({DialogKind::TextPrompt, title, label, owner, initial, {}});
    if (!answer.accepted) return std::nullopt;
    return answer.text;
}

std::optional<QString> ask_save_file(QWidget* owner, const QString& title,
                                     const QString& suggested_name, const QString& filter) {
    DialogAnswer answer = show({DialogKind::SaveFile, title, {}, owner, suggested_name, filter});
    if (!answer.accepted || answer.text.isEmpty()) return std::nullopt;
    return answer.text;
}

void show_api_error(QWidget* owner, const std::exception& error, const QString& title) {
    ErrorDialogContent content = api_error_dialog_content(error, title.toStdString());
    show_error(owner, QString::fromStdString(content.title), QString::fromStdString(content.text));
}

}  // namespace kavoru
