#pragma once
// The one door to every message box, yes/no question, text prompt and save-file dialog.
// By default it shows Qt dialogs; tests install a handler that records and answers each.
#include <exception>
#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace kavoru {

enum class DialogKind { Error, Warning, Information, Question, TextPrompt, SaveFile };

struct DialogRequest {
    DialogKind kind;
    QString title;
    QString text;           // message, question, or the prompt's label
    QWidget* owner = nullptr;
    QString initial;        // text prompt: initial text; save file: suggested file name
    QString filter;         // save file: file type filter
};

struct DialogAnswer {
    bool accepted = true;   // Yes / OK; false for No / Cancel
    QString text;           // text prompt: the text; save file: the chosen path
};

using DialogHandler = std::function<DialogAnswer(const DialogRequest&)>;

// Replaces the Qt dialogs (pass an empty handler to restore them).
void set_dialog_handler(DialogHandler handler);

void show_error(QWidget* owner, const QString& title, const QString& text);
void show_warning(QWidget* owner, const QString& title, const QString& text);
void show_info(QWidget* owner, const QString& title, const QString& text);
bool ask_yes_no(QWidget* owner, const QString& title, const QString& text);
std::optional<QString> ask_text(QWidget* owner, const QString& title, const QString& label,
                                const QString& initial = {});
std::optional<QString> ask_save_file(QWidget* owner, const QString& title,
                                     const QString& suggested_name, const QString& filter);

// Reports a failed server call: "Connection Error" / "Session Expired" for those two kinds,
// otherwise `title` with the error's message; anything else as "Unexpected error: ...".
void show_api_error(QWidget* owner, const std::exception& error, const QString& title = "Error");

}  // namespace kavoru
