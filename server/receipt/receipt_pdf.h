#pragma once
// The receipt of a sale as a PDF, 80 mm wide: the same lines as the till's printed receipt,
// in a monospaced font, running onto further pages when it is long.
#include <string>
#include <vector>

#include "core/json.h"

namespace kavoru::server {

struct ReceiptStore {
    std::string name;
    std::string currency;
    std::string address;
    std::string phone;
    std::string footer;
};

// The receipt's lines for `sale` (a Sale record) at `width` characters: store header,
// lines, totals, tenders, refunds and footer, laid out as the thermal printer prints them.
std::vector<std::string> receipt_lines(const Json& sale, const ReceiptStore& store, int width = 42);

// Draws the lines with cairo; each page holds at most `lines_per_page` lines.
std::string render_receipt_pdf(const std::vector<std::string>& lines, int lines_per_page = 80);

}  // namespace kavoru::server
