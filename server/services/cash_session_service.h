#pragma once
// The cash drawer of each terminal: one open session per terminal name, its float, cash
// in and out, and the close against a counted amount that yields the Z-report.
#include <cstdint>
#include <optional>
#include <string>

#include "core/current_user.h"
#include "core/json.h"
#include "services/context.h"
#include "storage/cash_session_store.h"

namespace kavoru::server {

class CashSessionService {
public:
    explicit CashSessionService(ServiceContext ctx) : ctx_(ctx) {}

    // 409 when the terminal already has an open drawer.
    CashSessionRow open(const CurrentUser& actor, const Json& body);
    std::optional<CashSessionRow> current(const std::optional<std::string>& terminal_name);
    // 409 once the session is closed.
    void add_movement(const CurrentUser& actor, std::int64_t id, const Json& body);
    Json report(std::int64_t id);
    // Stores the count, the expected cash and the variance; returns the Z-report.
    Json close(const CurrentUser& actor, std::int64_t id, const Json& body);

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
