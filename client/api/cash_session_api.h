#pragma once
// The cash drawer of this terminal. The terminal name comes from config() at call time.
#include <cstdint>
#include <string_view>

#include "api/json.h"

namespace kavoru::cash_session_api {

// GET /cash-sessions/current?terminal_name=.. -> CashSession, or JSON null when none is open.
Json current_session();
// POST /cash-sessions {terminal_name, opening_float} -> CashSession
Json open_session(double opening_float);
// POST /cash-sessions/{id}/movements {amount, reason}; a negative amount takes cash out.
void add_movement(std::int64_t session_id, double amount, std::string_view reason);
// GET /cash-sessions/{id}/report -> CashReport
Json get_report(std::int64_t session_id);
// POST /cash-sessions/{id}/close {counted_cash, notes or null} -> CashReport (the Z-report)
Json close_session(std::int64_t session_id, double counted_cash, std::string_view notes = "");

}  // namespace kavoru::cash_session_api
