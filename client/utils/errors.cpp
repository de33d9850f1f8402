/*
 * Maps a failure to the title and text of its error dialog. The two special ApiError kinds get
 * fixed titles, other ApiErrors keep the caller's title with their own message, and anything else
 * is reported as unexpected with its what() text.
 */
#include "utils/errors.h"

namespace kavoru {

ErrorDialogContent api_error_dialog_content(const std::exception& error, const std::string& title) {
    // Order matters: both special kinds are ApiErrors too.
    if (auto* e = dynamic_cast<const ConnectionFailedError*>(&error)) return {"Connection Error", e->message()};
    if (auto* e = dynamic_cast<const UnauthorizedError*>(&error)) return {"Session Expired", e->message()};
    if (auto* e = dynamic_cast<const ApiError*>(&error)) return {title, e->message()};
    return {title, std::string("Unexpected error: ") + error.what()};
}

ErrorDialogContent api_error_dialog_content_unknown(const std::string& title) {
    return {title, "Unexpected error: unknown failure"};
}

}  // namespace kavoru
