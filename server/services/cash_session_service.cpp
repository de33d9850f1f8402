/*
 * Implements the cash-drawer lifecycle over the cash-session store. Local helpers validate money
 * and text fields in JSON bodies and load a session, optionally requiring it to be open. open
 * starts a session for a terminal name, and add_movement records cash while the session is open.
 * report builds the figures for any session. close stores the count, expected cash and variance in
 * one transaction and returns the same report shape.
 */
#include "services/cash_session_service.h"

#include <cmath>

#include "core/money.h"
#include "http/body.h"
#include "http/errors.h"

namespace kavoru::server {

namespace {

// A missing or null field is "required", and a non-number or non-finite value is refused. A
// magnitude above 1e12 is refused. Negative values pass here, and each caller decides about them.
double money_field(const Json& body, const char* name, const char* label) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) throw unprocessable(std::string(label) + " is required.");
    if (!it->is_number() || !std::isfinite(it->get<double>())) throw unprocessable(std::string(label) + " must be a number.");
    double value = it->get<double>();
    if (std::fabs(value) > 1e12) throw unprocessable(std::string(label) + " is too large.");
    return value;
}

std::string text_field(const Json& body, const char* name) {
    auto it = body.find(name);
    // Absent or null text reads as empty, so callers that need the field check empty() themselves.
    if (it == body.end() || it->is_null()) return "";
    if (!it->is_string()) throw unprocessable(std::string("The field '") + name + "' must be text.");
    // The text is trimmed, so whitespace alone counts as empty.
    return trim(it->get<std::string>());
}

CashSessionRow existing(SQLite::Database& db, std::int64_t id) {
    auto session = select_cash_session(db, id);
    if (!session) throw not_found("Cash-drawer session not found.");
    return *session;
}

// A missing session gives a 404 through existing, and a closed one gives a 409.
CashSessionRow still_open(SQLite::Database& db, std::int64_t id) {
    CashSessionRow session = existing(db, id);
    if (!session.is_open()) throw conflict("This cash drawer is already closed.");
    return session;
}

}  // namespace

CashSessionRow CashSessionService::open(const CurrentUser& actor, const Json& body) {
    if (!body.is_object()) throw unprocessable("The request body must be a JSON object.");
    CashSessionRow s;
    s.terminal_name = text_field(body, "terminal_name");
    if (s.terminal_name.empty()) throw unprocessable("The terminal name is required.");
    double opening = money_field(body, "opening_float", "The opening float");
    if (opening < 0) throw unprocessable("The opening float cannot be negative.");
    // The float is stored rounded to cents.
    s.opening_float = round_cents(opening);
    s.opened_by = actor.id;
    return ctx_.db.transaction([&](SQLite::Database& db) {
        // The open-session check runs in the same transaction as the insert that follows.
        if (select_open_session(db, s.terminal_name)) {
            throw conflict("A cash drawer is already open on " + s.terminal_name + ".");
        }
        s.opened_at = ctx_.clock.now_iso();
        s.id = insert_cash_session(db, s);
        return s;
    });
}

std::optional<CashSessionRow> CashSessionService::current(const std::optional<std::string>& terminal_name) {
    auto name = trimmed_or_null(terminal_name);
    if (!name) throw unprocessable("The parameter 'terminal_name' is required.");
    return ctx_.db.read([&](SQLite::Database& db) { return select_open_session(db, *name); });
}

void CashSessionService::add_movement(const CurrentUser& actor, std::int64_t id, const Json& body) {
    if (!body.is_object()) throw unprocessable("The request body must be a JSON object.");
    // Rounding comes first, so 0.004 becomes 0 and is refused as zero. Negative amounts are
    // accepted.
    double amount = round_cents(money_field(body, "amount", "The amount"));
    if (amount == 0) throw unprocessable("The amount cannot be zero.");
    std::string reason = text_field(body, "reason");
    if (reason.empty()) throw unprocessable("A reason for the cash movement is required.");
    ctx_.db.transaction([&](SQLite::Database& db) {
        still_open(db, id);
        insert_cash_movement(db, id, ctx_.clock.now_iso(), actor.id, amount, reason);
    });
}

Json CashSessionService::report(std::int64_t id) {
    return ctx_.db.read([&](SQLite::Database& db) {
        CashSessionRow session = existing(db, id);
        return report_json(session, select_cash_figures(db, id));
    });
}

Json CashSessionService::close(const CurrentUser& actor, std::int64_t id, const Json& body) {
    if (!body.is_object()) throw unprocessable("The request body must be a JSON object.");
    double counted = money_field(body, "counted_cash", "The counted cash");
    if (counted < 0) throw unprocessable("The counted cash cannot be negative.");
    std::string notes = text_field(body, "notes");
    return ctx_.db.transaction([&](SQLite::Database& db) {
        CashSessionRow session = still_open(db, id);
        CashFigures figures = select_cash_figures(db, id);
        session.closed_at = ctx_.clock.now_iso();
        session.closed_by = actor.id;
        session.counted_cash = round_cents(counted);
        // The expected cash is derived from the opening float and the session figures. The
        // variance is counted minus expected: 195.50 counted against 200.00 expected gives -4.50.
        session.expected_cash = figures.expected_cash(session.opening_float);
        session.variance = round_cents(*session.counted_cash - *session.expected_cash);
        // Empty notes leave session.notes as it was.
        if (!notes.empty()) session.notes = notes;
        close_cash_session(db, session);
        return report_json(session, figures);
    });
}

}  // namespace kavoru::server
