#pragma once
// Answers the till's dialogs in GUI tests and records what was asked.
//
//   DialogScript dialogs;                 // installed until the end of the scope
//   dialogs.answer_yes();                 // for the next question
//   ...drive the window...
//   EXPECT_EQ(dialogs.seen().at(0).title, "Confirm Refund");
//
// Answers are used in the order queued. A dialog with no answer queued, or of another kind
// than the one queued, fails the test and is answered Cancel/No; answers still queued when
// the script ends fail the test too. Nothing is kept between scripts.
#include <deque>
#include <optional>
#include <vector>

#include <QString>

#include "ui/dialogs.h"

namespace kavoru::testing {

class DialogScript {
public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // Queues the answer to the next dialog, which must be of `kind`.
    DialogScript& expect(DialogKind kind, DialogAnswer answer = {});
    // Dismisses the next message box (error, warning or information).
    DialogScript& answer_ok();
    DialogScript& answer_yes();
    DialogScript& answer_no();
    DialogScript& answer_text(const QString& text);
    DialogScript& cancel_text();
    DialogScript& answer_save_path(const QString& path);
    DialogScript& cancel_save();

    // Every dialog shown while the script was installed, in order.
    const std::vector<DialogRequest>& seen() const { return seen_; }
    // Answers queued and not used yet.
    std::size_t pending() const { return queue_.size(); }

private:
    struct Expected {
        std::optional<DialogKind> kind;  // nullopt: any message box
        DialogAnswer answer;
    };
    DialogAnswer handle(const DialogRequest& request);
    void install();

    std::deque<Expected> queue_;
    std::vector<DialogRequest> seen_;
    DialogScript* previous_ = nullptr;
};

// Readable name of a dialog kind for failure messages ("Error", "Question", ...).
const char* dialog_kind_name(DialogKind kind);

}  // namespace kavoru::testing
