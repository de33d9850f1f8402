/*
 * Turns a sale record into fixed-width receipt text and draws that text onto an 80 mm wide PDF.
 * receipt_lines reads every field through number_of and text_of, so a missing or mistyped field
 * becomes 0 or an empty string rather than an error, and it lays out each line with Layout, which
 * measures text in UTF-8 characters rather than bytes. render_receipt_pdf accepts any list of
 * lines, such as the one receipt_lines returns. It draws them with cairo into an in-memory string
 * through the append_bytes stream callback, sizing each page to the number of lines it holds.
 */
#include "receipt/receipt_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/money.h"
#include "http/body.h"

namespace kavoru::server {

namespace {

// Unknown codes give nullptr, and the caller then prints the raw method code instead.
const char* method_label(const std::string& code) {
    if (code == "cash") return "Cash";
    if (code == "card") return "Card";
    if (code == "mobile_money") return "Mobile Money";
    if (code == "other") return "Other";
    if (code == "split") return "Split";
    return nullptr;
}

// A missing or non-numeric field reads as 0.0, and the discount, tax and tip lines take 0 to mean
// that the line is left out.
double number_of(const Json& record, const char* name) {
    auto it = record.find(name);
    if (it == record.end() || !it->is_number()) return 0.0;
    return it->get<double>();
}

// A missing or non-string field reads as an empty string, which callers use to skip or replace a
// line.
std::string text_of(const Json& record, const char* name) {
    auto it = record.find(name);
    if (it == record.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

// Always prints exactly two decimals of the round_cents value, so 3 prints as "3.00".
std::string plain_amount(double amount) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", round_cents(amount));
    return text;
}

// The first `count` characters of UTF-8 text.
std::string utf8_prefix(const std::string& text, std::size_t count) {
    // Only lead bytes are counted, because continuation bytes have the form 10xxxxxx (masked with
    // 0xC0 they give 0x80). The cut falls just before lead byte number count+1, so "héllo" with
    // count 2 returns "hé" (3 bytes), and text of count characters or fewer comes back whole.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// Pads text to a fixed column count, measuring with utf8_length so that multi-byte characters take
// one column each.
class Layout {
public:
    Layout(std::string currency, int width) : currency_(std::move(currency)), width_(width) {}

    std::string money(double amount) const { return currency_ + " " + plain_amount(amount); }

    std::string two_columns(const std::string& left, const std::string& right) const {
        // The gap is signed so that a pair wider than the line cannot wrap around. Such a pair is
        // joined by one space and overruns the width. At width 42, "Tax" (3) and "USD 1.50" (8)
        // are separated by 31 spaces.
        long gap = static_cast<long>(width_) - static_cast<long>(utf8_length(left) + utf8_length(right));
        if (gap < 1) return left + " " + right;
        return left + std::string(static_cast<std::size_t>(gap), ' ') + right;
    }

    std::string centred(const std::string& text) const {
        long pad = static_cast<long>(width_) - static_cast<long>(utf8_length(text));
        if (pad <= 0) return text;
        long left = pad / 2;
        // The spare column goes to the left only when both the padding and the width are odd.
        // Width 41 with a 6-character text gives a pad of 35, split as 18 left and 17 right. Width
        // 42 with a 7-character text also gives 35, split as 17 left and 18 right.
        if (pad % 2 == 1 && width_ % 2 == 1) ++left;
        return std::string(static_cast<std::size_t>(left), ' ') + text +
               std::string(static_cast<std::size_t>(pad - left), ' ');
    }

    std::string rule() const { return std::string(static_cast<std::size_t>(width_), '-'); }

private:
    std::string currency_;
    int width_;
};

// Stream write callback for cairo: the closure is the std::string given at surface creation, and
// each write reports success, so the PDF collects in memory.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<std::string> receipt_lines(const Json& sale, const ReceiptStore& store, int width) {
    Layout l(store.currency, width);
    std::vector<std::string> out;
    out.push_back(l.centred(store.name));
    if (!store.address.empty()) out.push_back(l.centred(store.address));
    if (!store.phone.empty()) out.push_back(l.centred(store.phone));
    out.push_back(l.rule());
    // The id is printed only when it is an integer; otherwise the line ends right after "Receipt
    // #: ".
    std::string id = sale.contains("id") && sale["id"].is_number_integer() ? std::to_string(sale["id"].get<std::int64_t>()) : "";
    out.push_back("Receipt #: " + id);
    std::string created = text_of(sale, "created_at");
    if (!created.empty()) {
        // Every 'T' becomes a space, and only the first 19 characters are kept, which drops
        // anything after the seconds field of an ISO-style timestamp, such as fractions or a zone.
        std::replace(created.begin(), created.end(), 'T', ' ');
        out.push_back("Date: " + created.substr(0, 19));
    }
    std::string status = text_of(sale, "status");
    // A status line appears only for a non-empty status other than "completed".
    if (!status.empty() && status != "completed") out.push_back("Status: " + status);
    out.push_back(l.rule());

    if (sale.contains("items") && sale["items"].is_array()) {
        for (const auto& item : sale["items"]) {
            std::string name = text_of(item, "product_name");
            if (name.empty()) name = "Product #" + std::to_string(static_cast<std::int64_t>(number_of(item, "product_id")));
            // The cast truncates the quantity to a whole number. The line total is computed here
            // as quantity × price and not read from the record: 3 @ 2.50 shows "x3 @ 2.50" on the
            // left and "7.50" on the right. Refunded units are noted underneath but not
            // subtracted.
            auto quantity = static_cast<std::int64_t>(number_of(item, "quantity"));
            double price = number_of(item, "price");
            out.push_back(l.two_columns(name + " x" + std::to_string(quantity) + " @ " + plain_amount(price),
                                        plain_amount(static_cast<double>(quantity) * price)));
            auto refunded = static_cast<std::int64_t>(number_of(item, "refunded_quantity"));
            if (refunded != 0) out.push_back("   (" + std::to_string(refunded) + " refunded)");
        }
    }
    out.push_back(l.rule());
    out.push_back(l.two_columns("Subtotal", l.money(number_of(sale, "subtotal"))));
    double discount = number_of(sale, "discount_amount");
    if (discount != 0) {
        std::string label = "Discount";
        if (text_of(sale, "discount_type") == "percent") {
            // nearbyint in the default rounding mode sends exact halves to the even neighbour.
            char value[64];
            // The percentage is shown as a whole number, so 12.5 prints as "12" and 13.5 as "14".
            std::snprintf(value, sizeof value, "%.0f", std::nearbyint(number_of(sale, "discount_value")));
            label = std::string("Discount (") + value + "%)";
        }
        // The minus sign goes before the currency code, giving "-" followed by the currency, a
        // space and the amount.
        out.push_back(l.two_columns(label, "-" + l.money(discount)));
    }
    double tax = number_of(sale, "tax_amount");
    if (tax != 0) out.push_back(l.two_columns("Tax", l.money(tax)));
    out.push_back(l.two_columns("TOTAL", l.money(number_of(sale, "total"))));
    double tip = number_of(sale, "tip_amount");
    if (tip != 0) out.push_back(l.two_columns("Tip", l.money(tip)));
    out.push_back("");

    if (sale.contains("payments") && sale["payments"].is_array()) {
        for (const auto& payment : sale["payments"]) {
            std::string method = text_of(payment, "method");
            const char* label = method_label(method);
            out.push_back(l.two_columns(label ? label : method, l.money(number_of(payment, "amount"))));
            auto tendered = payment.find("cash_tendered");
            // Tendered and Change lines appear only when cash_tendered is numeric; a missing
            // change_due then shows as 0.00.
            if (tendered != payment.end() && tendered->is_number()) {
                out.push_back(l.two_columns("  Tendered", l.money(tendered->get<double>())));
                out.push_back(l.two_columns("  Change", l.money(number_of(payment, "change_due"))));
            }
        }
    }
    if (sale.contains("refunds") && sale["refunds"].is_array() && !sale["refunds"].empty()) {
        out.push_back("");
        out.push_back("Refunds:");
        for (const auto& refund : sale["refunds"]) {
            // The reason is cut to 24 characters to leave room for the amount on the same line.
            out.push_back(l.two_columns("  " + utf8_prefix(text_of(refund, "reason"), 24),
                                        "-" + l.money(number_of(refund, "amount"))));
        }
    }
    out.push_back("");
    if (!store.footer.empty()) out.push_back(l.centred(store.footer));
    return out;
}

// Each page is 2 × 12 pt margins plus 10 pt per line on it. With 100 lines at 80 per page, page
// one is 824 pt tall and page two is 224 pt. An empty list still yields count 1, which is one
// blank 34 pt page.
std::string render_receipt_pdf(const std::vector<std::string>& lines, int lines_per_page) {
    // 80 mm roll; 8 pt DejaVu Sans Mono puts 42 columns (about 202 pt) inside the margins.
    constexpr double kWidth = 80.0 / 25.4 * 72.0;
    constexpr double kMargin = 12.0;
    constexpr double kFontSize = 8.0;
    constexpr double kLineHeight = 10.0;
    // Clamping to at least 1 keeps the page loop's step from being zero.
    lines_per_page = std::max(1, lines_per_page);

    std::string pdf;
    const std::size_t count = std::max<std::size_t>(lines.size(), 1);
    auto page_height = [&](std::size_t on_page) { return 2 * kMargin + kLineHeight * static_cast<double>(on_page); };
    // The first page's size has to be known when the surface is created; later pages are resized
    // with cairo_pdf_surface_set_size before anything is drawn on them.
    std::size_t first_page = std::min<std::size_t>(count, static_cast<std::size_t>(lines_per_page));
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(append_bytes, &pdf, kWidth, page_height(first_page));
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    cairo_set_source_rgb(cr, 0, 0, 0);

    for (std::size_t start = 0; start < count; start += static_cast<std::size_t>(lines_per_page)) {
        std::size_t on_page = std::min<std::size_t>(count - start, static_cast<std::size_t>(lines_per_page));
        if (start > 0) cairo_pdf_surface_set_size(surface, kWidth, page_height(on_page));
        // The check against lines.size() covers an empty list, where count is 1 but there is no
        // line to read.
        for (std::size_t i = 0; i < on_page && start + i < lines.size(); ++i) {
            const std::string& text = lines[start + i];
            // Blank lines are not drawn, but i still advances, so they keep their vertical slot.
            if (text.find_first_not_of(' ') == std::string::npos) continue;
            // The y value is a baseline: top margin, plus the row offset, plus the font size, so
            // the first row's glyphs sit just below the margin.
            cairo_move_to(cr, kMargin, kMargin + kLineHeight * static_cast<double>(i) + kFontSize);
            cairo_show_text(cr, text.c_str());
        }
        cairo_show_page(cr);
    }
    // The context's status is read before it is destroyed. Finishing the surface flushes the
    // remaining PDF bytes into the string, and the surface's own status is checked only when the
    // context reported no error. On any error the collected bytes are discarded and a
    // runtime_error carries cairo's message.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("receipt PDF: ") + cairo_status_to_string(status));
    }
    return pdf;
}

}  // namespace kavoru::server
