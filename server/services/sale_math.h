#pragma once
// The arithmetic of a sale, shared by the checkout, the settlement of an order and the
// refunds. It mirrors the till's preview exactly: amounts are doubles, nothing is rounded
// before the total, and rounding is always round_cents (ties to even on the binary value).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace kavoru::server {

struct Discount {
    std::string type;  // "percent" or "fixed"
    double value = 0.0;
};

struct PricedLine {
    double price = 0.0;
    std::int64_t quantity = 0;
};

// Unrounded figures, except `total`, which is the discounted subtotal plus tax in cents.
struct SaleTotals {
    double subtotal = 0.0;
    double discount_amount = 0.0;
    double tax_amount = 0.0;
    double total = 0.0;
};

// Subtotal in line order; "percent" takes min(value, 100) percent, "fixed" min(value,
// subtotal); tax at `tax_rate_percent` on the discounted subtotal.
SaleTotals compute_totals(const std::vector<PricedLine>& lines, const std::optional<Discount>& discount,
                          double tax_rate_percent);

// A restaurant bill: items total with tax on top, rounded to cents, as the settle window shows it.
double order_sale_total(double items_total, double tax_rate_percent);

// Reads a discount object ({"type", "value"}) or null; 422 for an unknown type or a
// negative value.
std::optional<Discount> parse_discount(const Json& member);

struct Tender {
    std::string method;
    double amount = 0.0;                  // in cents
    std::optional<double> cash_tendered;  // in cents
    double change_due = 0.0;
};

// Reads and checks the tender lines against `due` (already in cents): known methods,
// amounts above zero, cash tendered only on cash lines and not below the amount, and a
// sum that covers `due` to the cent. Every refusal is a 422 naming the problem.
std::vector<Tender> parse_tenders(const Json& member, double due);

// The one tender's method, "split" for several, "none" when nothing was paid (a total of 0).
std::string payment_method_of(const std::vector<Tender>& tenders);

// What a refund returns. The refunded lines' share of the discount and the tax follows the
// till's estimate; `empties_sale` (the refund takes the last units) returns exactly what is
// left of the total, and no refund returns more than is left.
struct SaleFigures {
    double subtotal = 0.0;
    double discount_amount = 0.0;
    double tax_amount = 0.0;
    double total = 0.0;
};
double refund_amount(const SaleFigures& sale, double refunded_subtotal, bool empties_sale, double already_refunded);

// How a refund is paid out, following the sale's tenders: cash first, up to the cash taken
// and not yet paid back, then the other methods in the order the sale was paid, each up to
// what it took and has not yet returned. `paid_out` holds earlier refunds by method.
std::vector<std::pair<std::string, double>> split_payout(double amount, const std::vector<Tender>& tenders,
                                                         const std::map<std::string, double>& paid_out);

}  // namespace kavoru::server
