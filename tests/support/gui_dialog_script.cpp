/*
 * Lets tests answer the till's dialogs from a queue. Each DialogScript becomes the dialog handler
 * when built and, when destroyed, hands the handler back to the script it displaced, so scripts
 * nest like scopes. Every request is recorded and then matched by kind against the front of the
 * queue. An empty queue or a wrong kind fails the test and gets a refusal. The builder methods
 * only push onto the queue and return the script so calls can be chained.
 */
#include "gui_dialog_script.h"

#include <gtest/gtest.h>

namespace kavoru::testing {

namespace {

// The script answering dialogs now; a script made inside another one's scope stacks on it.
DialogScript* g_active = nullptr;

bool is_message_box(DialogKind kind) {
    return kind == DialogKind::Error || kind == DialogKind::Warning || kind == DialogKind::Information;
}

// A refusal with no text, given to unexpected and mismatched dialogs alike, so the code under test
// sees Cancel/No.
DialogAnswer refused() { return DialogAnswer{false, {}}; }

}  // namespace

const char* dialog_kind_name(DialogKind kind) {
    switch (kind) {
    case DialogKind::Error: return "Error";
    case DialogKind::Warning: return "Warning";
    case DialogKind::Information: return "Information";
    case DialogKind::Question: return "Question";
    case DialogKind::TextPrompt: return "TextPrompt";
    case DialogKind::SaveFile: return "SaveFile";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

// Scripts must end in the reverse order of creation, since each destructor restores the script it
// displaced.
DialogScript::DialogScript() : previous_(g_active) {
    g_active = this;
    install();
}

DialogScript::~DialogScript() {
    if (!queue_.empty()) {
        ADD_FAILURE() << "DialogScript ended with " << queue_.size()
                      << " queued answer(s) unused; dialogs seen: " << seen_.size();
    }
    g_active = previous_;
    if (previous_) previous_->install();
    else set_dialog_handler({});
}

void DialogScript::install() {
    // The lambda captures this, so the handler must be replaced before the script dies; the
    // destructor does this.
    set_dialog_handler([this](const DialogRequest& request) { return handle(request); });
}

DialogAnswer DialogScript::handle(const DialogRequest& request) {
    // The request is recorded before any check, so seen() also lists unexpected and mismatched
    // dialogs.
    seen_.push_back(request);
    const std::string what = std::string(dialog_kind_name(request.kind)) + " dialog \"" +
                             request.title.toStdString() + "\": " + request.text.toStdString();
    if (queue_.empty()) {
        ADD_FAILURE() << "Unexpected " << what;
        return refused();
    }
    Expected next = queue_.front();
    // The entry is consumed even when its kind does not fit, so the next dialog is matched against
    // the next answer.
    queue_.pop_front();
    // An entry without a kind, as queued by answer_ok, fits any Error, Warning or Information
    // dialog, but never a question, text prompt or save dialog.
    const bool kind_fits = next.kind ? *next.kind == request.kind : is_message_box(request.kind);
    if (!kind_fits) {
        ADD_FAILURE() << "Expected a " << (next.kind ? dialog_kind_name(*next.kind) : "message box")
                      << " dialog, got " << what;
        return refused();
    }
    return next.answer;
}

DialogScript& DialogScript::expect(DialogKind kind, DialogAnswer answer) {
    queue_.push_back({kind, std::move(answer)});
    return *this;
}

DialogScript& DialogScript::answer_ok() {
    queue_.push_back({std::nullopt, DialogAnswer{true, {}}});
    return *this;
}

DialogScript& DialogScript::answer_yes() { return expect(DialogKind::Question, {true, {}}); }
DialogScript& DialogScript::answer_no() { return expect(DialogKind::Question, {false, {}}); }
DialogScript& DialogScript::answer_text(const QString& text) { return expect(DialogKind::TextPrompt, {true, text}); }
DialogScript& DialogScript::cancel_text() { return expect(DialogKind::TextPrompt, {false, {}}); }
DialogScript& DialogScript::answer_save_path(const QString& path) { return expect(DialogKind::SaveFile, {true, path}); }
DialogScript& DialogScript::cancel_save() { return expect(DialogKind::SaveFile, {false, {}}); }

}  // namespace kavoru::testing
