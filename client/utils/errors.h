#pragma once
// The kinds in which every failure of a server call reaches the screens.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kavoru {

// A failed server call: the message is fit to show to the user.
class ApiError : public std::runtime_error {
public:
    explicit ApiError(std::string message, std::optional<int> status_code = std::nullopt)
        : std::runtime_error(message), message_(std::move(message)), status_code_(status_code) {}
    const std::string& message() const noexcept { return message_; }
    std::optional<int> status_code() const noexcept { return status_code_; }

private:
    std::string message_;
    std::optional<int> status_code_;
};

// The server rejected the session's token (always status 401).
class UnauthorizedError : public ApiError {
public:
    static constexpr const char* kMessage = "Session expired or invalid, please log in again";
    UnauthorizedError() : ApiError(kMessage, 401) {}
};

// The server could not be reached or did not answer in time (no status code).
class ConnectionFailedError : public ApiError {
public:
    explicit ConnectionFailedError(std::string message) : ApiError(std::move(message)) {}
};

// Title and text of the dialog that reports a failure; `show_api_error` (ui/dialogs) shows it.
struct ErrorDialogContent {
    std::string title;
    std::string text;
};
ErrorDialogContent api_error_dialog_content(const std::exception& error,
                                            const std::string& title = "Error");
// For failures that are not std::exceptions at all.
ErrorDialogContent api_error_dialog_content_unknown(const std::string& title = "Error");

}  // namespace kavoru
