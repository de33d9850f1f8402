/*
 * Wraps the cash-session endpoints for this terminal. The current and open calls read
 * config().terminal_name at each call, so a changed name applies to the next request. The other
 * calls address a session by id under /cash-sessions/.
 */
#include "api/cash_session_api.h"

#include <string>

#include "api/endpoint_support.h"
#include "api/http.h"
#include "config.h"

namespace kavoru::cash_session_api {

namespace {
// Example: id 42 with tail "/report" gives "/cash-sessions/42/report".
std::string session_path(std::int64_t session_id, std::string_view tail) {
    return "/cash-sessions/" + endpoint::id(session_id) + std::string(tail);
}
}  // namespace

Json current_session() {
    return get("/cash-sessions/current", {{"terminal_name", config().terminal_name}}).value();
}

Json open_session(double opening_float) {
    Json body = Json::object();
    body["terminal_name"] = config().terminal_name;
    body["opening_float"] = opening_float;
    return post("/cash-sessions", {}, body).value();
}

void add_movement(std::int64_t session_id, double amount, std::string_view reason) {
    Json body = Json::object();
    body["amount"] = amount;
    body["reason"] = std::string(reason);
    // The reply is ignored, but request still throws on a failed transfer or a status of 400 or
    // more.
    post(session_path(session_id, "/movements"), {}, body);
}

Json get_report(std::int64_t session_id) { return get(session_path(session_id, "/report")).value(); }

Json close_session(std::int64_t session_id, double counted_cash, std::string_view notes) {
    Json body = Json::object();
    body["counted_cash"] = counted_cash;
    body["notes"] = text_or_null(notes);
    return post(session_path(session_id, "/close"), {}, body).value();
}

}  // namespace kavoru::cash_session_api
