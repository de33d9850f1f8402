/*
 * Lays out one sale record as fixed-width receipt text. Layout collects lines and pads them by
 * character count, counting only UTF-8 lead bytes, so a multi-byte character takes one column.
 * build_receipt_text adds the header, items, totals, payments and refunds in that order, with a
 * rule between sections. Small helpers turn absent fields into 0 or empty text, so a partial
 * record still yields a receipt. Long lines are never cut; only the date and the refund reasons
 * are shortened.
 */
#include "hardware/receipt_text.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "api/records.h"
#include "utils/money.h"

namespace kavoru {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx. "é" is C3 A9, and only C3 counts as a
// character.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length in characters; a stray byte counts as one, as the printer shows it as one "?".
long char_count(const std::string& text) {
    // "café" is 5 bytes but counts 4.
    long n = 0;
    for (unsigned char c : text)
        if (!is_continuation(c)) ++n;
    return n;
}

// The first `count` characters.
std::string first_chars(const std::string& text, long count) {
    // Stops just before the (count+1)-th lead byte, so no multi-byte character is split. "abcdé"
    // with count 4 gives "abcd"; with count 5 the whole text comes back.
    long seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// A number present, not null; anything else reads as 0.
double number(const Json& record, const char* name) { return get_number(record, name, 0.0); }

// Whole numbers as integers ("2"), others in their shortest round-trip form.
std::string number_text(const Json& record, const char* name) {
    const Json* v = member(record, name);
    if (!v || !v->is_number()) return "0";
    if (v->is_number_integer()) return v->dump();
    const double d = v->get<double>();
    // 2.0 prints as "2" and 2.5 falls through to dump as "2.5". The 1e15 bound keeps %.0f exact
    // and well within buf.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    return v->dump();
}

// Present, not null, not the empty text.
std::string non_empty_text(const Json& record, const char* name) {
    const Json* v = member(record, name);
    if (!v) return {};
    // Non-string values come out as JSON text, so a numeric id 17 gives "17".
    return v->is_string() ? v->get<std::string>() : v->dump();
}

class Layout {
public:
    Layout(std::string currency, int width) : currency_(std::move(currency)), width_(width) {}

    std::string money(double amount) const { return currency_ + " " + format_two_decimals(amount); }

    void line(std::string text) { lines_.push_back(std::move(text)); }
    // A width of zero or less gives an empty rule line.
    void rule() { lines_.push_back(std::string(width_ > 0 ? width_ : 0, '-')); }

    void centred(const std::string& text) {
        const long padding = width_ - char_count(text);
        // Text as wide as the line or wider is added unpadded and is never cut.
        if (padding <= 0) return line(text);
        // Width 42 with 9 characters gives padding 33, split 16 left and 17 right. Width 41 with 8
        // characters gives 33 again, split 17 left and 16 right.
        long left = padding / 2;
        // An odd padding goes right, except on an odd width.
        if (padding % 2 == 1 && width_ % 2 == 1) ++left;
        line(std::string(left, ' ') + text + std::string(padding - left, ' '));
    }

    void columns(const std::string& left, const std::string& right) {
        // Width 42 with "Subtotal" (8) and a 7-character amount gives a gap of 27 spaces, for
        // exactly 42 characters.
        const long gap = width_ - char_count(left) - char_count(right);
        // Nothing is cut: a line that does not fit keeps one space and runs long.
        line(left + std::string(gap >= 1 ? gap : 1, ' ') + right);
    }

    std::string joined() const {
        std::string out;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // The join adds no line feed after the last line; the closing empty line added by
            // build_receipt_text supplies it.
            if (i) out += '\n';
            out += lines_[i];
        }
        return out;
    }

private:
    std::string currency_;
    long width_;
    std::vector<std::string> lines_;
};

const Json& list_member(const Json& record, const char* name) {
    // Static, so the returned reference stays valid; an absent or non-array member loops zero
    // times.
    static const Json empty = Json::array();
    const Json* v = member(record, name);
    return v && v->is_array() ? *v : empty;
}

}  // namespace

std::string build_receipt_text(const Json& sale, const std::string& store_name, const std::string& currency,
                               const std::string& address, const std::string& phone, const std::string& footer,
                               int width) {
    Layout r(currency, width);

    r.centred(store_name);
    if (!address.empty()) r.centred(address);
    if (!phone.empty()) r.centred(phone);
    r.rule();

    r.line("Receipt #: " + non_empty_text(sale, "id"));
    if (std::string created = non_empty_text(sale, "created_at"); !created.empty()) {
        // Every 'T' becomes a space, turning an ISO 8601 separator into a blank. Cutting to 19
        // characters then drops fractional seconds and any zone offset.
        for (char& c : created)
            if (c == 'T') c = ' ';
        r.line("Date: " + first_chars(created, 19));
    }
    // The usual "completed" status is left off; any other status is printed.
    if (std::string status = non_empty_text(sale, "status"); !status.empty() && status != "completed")
        r.line("Status: " + status);
    r.rule();

    for (const Json& item : list_member(sale, "items")) {
        std::string name = non_empty_text(item, "product_name");
        if (name.empty()) name = "Product #" + non_empty_text(item, "product_id");
        const double qty = number(item, "quantity");
        const double price = number(item, "price");
        // The line total is computed here as qty * price, not read from the record. Quantity 3 at
        // price 2.5 puts 7.5 on the right.
        r.columns(name + " x" + number_text(item, "quantity") + " @ " + format_two_decimals(price),
                  format_two_decimals(qty * price));
        if (number(item, "refunded_quantity") != 0.0)
            r.line("   (" + number_text(item, "refunded_quantity") + " refunded)");
    }
    r.rule();

    r.columns("Subtotal", r.money(number(sale, "subtotal")));
    if (const double discount = number(sale, "discount_amount"); discount != 0.0) {
        std::string label = "Discount";
        if (get_string(sale, "discount_type") == "percent") {
            // nearbyint under the default rounding mode sends exact halves to the even neighbour.
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.0f", std::nearbyint(number(sale, "discount_value")));
            // 12.5 rounds to 12 and 13.5 to 14. A small negative value such as -0.4 rounds to -0,
            // which is printed as "0".
            label = std::string("Discount (") + (std::string(buf) == "-0" ? "0" : buf) + "%)";
        }
        r.columns(label, "-" + r.money(discount));
    }
    if (const double tax = number(sale, "tax_amount"); tax != 0.0) r.columns("Tax", r.money(tax));
    r.columns("TOTAL", r.money(number(sale, "total")));
    if (const double tip = number(sale, "tip_amount"); tip != 0.0) r.columns("Tip", r.money(tip));
    r.line("");

    for (const Json& payment : list_member(sale, "payments")) {
        const std::string method = non_empty_text(payment, "method");
        r.columns(std::string(label_of(PAYMENT_METHOD_LABELS, method)), r.money(number(payment, "amount")));
        // Tendered and Change appear whenever the key is present, whatever its value; change_due
        // is read as a number, or 0 when absent.
        if (member(payment, "cash_tendered")) {
            r.columns("  Tendered", r.money(number(payment, "cash_tendered")));
            r.columns("  Change", r.money(number(payment, "change_due")));
        }
    }

    if (const Json& refunds = list_member(sale, "refunds"); !refunds.empty()) {
        r.line("");
        r.line("Refunds:");
        for (const Json& refund : refunds)
            r.columns("  " + first_chars(non_empty_text(refund, "reason"), 24), "-" + r.money(number(refund, "amount")));
    }

    r.line("");
    if (!footer.empty()) r.centred(footer);
    r.line("");
    // The closing empty line makes the result end in exactly one line feed.
    return r.joined();
}

}  // namespace kavoru
