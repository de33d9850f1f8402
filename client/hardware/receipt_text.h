#pragma once
// The plain text of a thermal-printer receipt for one sale: fixed-width lines (42 characters
// by default) joined by line feeds, ending with one line feed. Depends on its arguments only.
// Widths are counted in characters (UTF-8 code points), as the printer prints one per column.
#include <string>

#include "api/json.h"

namespace kavoru {

std::string build_receipt_text(const Json& sale, const std::string& store_name, const std::string& currency,
                               const std::string& address = "", const std::string& phone = "",
                               const std::string& footer = "", int width = 42);

}  // namespace kavoru
