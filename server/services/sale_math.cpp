/*
 * Sale arithmetic and body parsing, with no database access. compute_totals derives the subtotal,
 * discount, tax and a cent-rounded total. parse_discount and parse_tenders turn JSON members into
 * checked Discount and Tender values, and parse_tenders also requires the tenders to match the
 * amount due to the cent. refund_amount shares the discount and tax out over the refunded lines,
 * and split_payout spreads a refund over the methods the sale was paid with. Callers supply every
 * figure.
 */
#include "services/sale_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/money.h"
#include "http/errors.h"

namespace kavoru::server {

namespace {

// These are the only payment methods parse_tenders accepts.
const char* const kMethods[] = {"cash", "card", "mobile_money", "other"};

bool known_method(const std::string& method) {
    return std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods);
}

std::string two_decimals(double amount) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", round_cents(amount));
    return text;
}

// A shared numeric check: it refuses non-numbers, NaN and infinities, and anything beyond plus or
// minus 1e12.
double finite_number(const Json& value, const std::string& what) {
    if (!value.is_number()) throw unprocessable(what + " must be a number.");
    double number = value.get<double>();
    if (!std::isfinite(number)) throw unprocessable(what + " must be a finite number.");
    if (std::fabs(number) > 1e12) throw unprocessable(what + " is too large.");
    return number;
}

}  // namespace

// Only the total is rounded. For example, lines of 2.50 x 2 and 1.00 x 1 give a subtotal of 6.00.
// A 10 percent discount takes 0.60, leaving 5.40. Tax at 16 percent adds 0.864, and only the
// total, 6.264, is rounded, giving 6.26.
SaleTotals compute_totals(const std::vector<PricedLine>& lines, const std::optional<Discount>& discount,
                          double tax_rate_percent) {
    SaleTotals t;
    for (const auto& line : lines) t.subtotal += line.price * static_cast<double>(line.quantity);
    if (discount && discount->type == "percent") {
        t.discount_amount = t.subtotal * (std::min(discount->value, 100.0) / 100.0);
    } else if (discount && discount->type == "fixed") {
        t.discount_amount = std::min(discount->value, t.subtotal);
    }
    // Both kinds of discount are capped, so for the non-negative values parse_discount allows,
    // taxable never drops below zero. With no discount, discount_amount stays 0.
    double taxable = t.subtotal - t.discount_amount;
    t.tax_amount = taxable * (tax_rate_percent / 100.0);
    t.total = round_cents(taxable + t.tax_amount);
    return t;
}

// Orders carry no discount, so tax goes straight onto the items total. For example, 40.00 at 15
// percent gives 46.00.
double order_sale_total(double items_total, double tax_rate_percent) {
    return round_cents(items_total * (1.0 + tax_rate_percent / 100.0));
}

std::optional<Discount> parse_discount(const Json& member) {
    if (member.is_null()) return std::nullopt;
    if (!member.is_object()) throw unprocessable("The discount must be an object with a type and a value, or null.");
    auto type = member.find("type");
    if (type == member.end() || !type->is_string() ||
        (type->get<std::string>() != "percent" && type->get<std::string>() != "fixed")) {
        throw unprocessable("The discount type must be \"percent\" or \"fixed\".");
    }
    Discount d;
    d.type = type->get<std::string>();
    auto value = member.find("value");
    // A missing or null value counts as 0, so {"type":"fixed"} alone takes nothing off.
    d.value = (value == member.end() || value->is_null()) ? 0.0 : finite_number(*value, "The discount value");
    // A negative discount would raise the price.
    if (d.value < 0) throw unprocessable("The discount cannot be negative.");
    return d;
}

// Each amount is rounded on its own before it joins the sum. A missing or null payments member
// means no tenders at all.
std::vector<Tender> parse_tenders(const Json& member, double due) {
    if (!member.is_null() && !member.is_array()) throw unprocessable("The payments must be a list.");
    std::vector<Tender> tenders;
    double paid = 0.0;
    if (member.is_array()) {
        for (const auto& line : member) {
            if (!line.is_object()) throw unprocessable("Each payment must be an object with a method and an amount.");
            auto method = line.find("method");
            if (method == line.end() || !method->is_string() || !known_method(method->get<std::string>())) {
                throw unprocessable("The payment method must be one of cash, card, mobile_money, other.");
            }
            Tender t;
            t.method = method->get<std::string>();
            auto amount = line.find("amount");
            if (amount == line.end() || amount->is_null()) throw unprocessable("Each payment needs an amount.");
            double raw = finite_number(*amount, "The payment amount");
            if (raw <= 0) throw unprocessable("A payment amount must be greater than zero.");
            t.amount = round_cents(raw);
            // Change is worked out per cash line. For example, a payment of 18.00 with 20.00
            // tendered gives change_due 2.00. Only the amount counts toward paid; the cash
            // tendered does not.
            auto tendered = line.find("cash_tendered");
            if (tendered != line.end() && !tendered->is_null()) {
                if (t.method != "cash") throw unprocessable("Only a cash payment can have cash tendered.");
                double cash = round_cents(finite_number(*tendered, "The cash tendered"));
                if (cash < t.amount) {
                    throw unprocessable("The cash tendered (" + two_decimals(cash) +
                                        ") is less than the amount it pays (" + two_decimals(t.amount) + ").");
                }
                t.cash_tendered = cash;
                t.change_due = round_cents(cash - t.amount);
            }
            paid += t.amount;
            tenders.push_back(std::move(t));
        }
    }
    // A sale with no tenders passes only when due is below one cent, which is how a free sale ends
    // up with method "none".
    double remaining = round_cents(due - paid);
    if (std::fabs(remaining) >= 0.01) {
        throw unprocessable("The payments (" + two_decimals(paid) + ") must cover the total of " +
                            two_decimals(due) + " exactly.");
    }
    return tenders;
}

std::string payment_method_of(const std::vector<Tender>& tenders) {
    if (tenders.empty()) return "none";
    if (tenders.size() == 1) return tenders.front().method;
    return "split";
}

// left caps every refund at what remains of the total. A refund that empties the sale returns
// exactly that rest, which absorbs any earlier rounding.
double refund_amount(const SaleFigures& sale, double refunded_subtotal, bool empties_sale, double already_refunded) {
    double left = round_cents(sale.total - already_refunded);
    if (left < 0) left = 0;
    if (empties_sale) return left;
    // For example, take subtotal 100, discount 10, tax 13.50 and total 103.50. Refunding lines
    // worth 40 gives a discount share of 4 and a refunded taxable amount of 36. The tax share is
    // 13.50 * 36/90 = 5.40, so the refund is 41.40. A zero denominator gives a share of 0.
    double discount_share = sale.subtotal != 0 ? sale.discount_amount * (refunded_subtotal / sale.subtotal) : 0.0;
    double refunded_taxable = refunded_subtotal - discount_share;
    double taxable_base = sale.subtotal - sale.discount_amount;
    double tax_share = taxable_base != 0 ? sale.tax_amount * (refunded_taxable / taxable_base) : 0.0;
    double amount = round_cents(refunded_taxable + tax_share);
    return std::clamp(amount, 0.0, left);
}

std::vector<std::pair<std::string, double>> split_payout(double amount, const std::vector<Tender>& tenders,
                                                         const std::map<std::string, double>& paid_out) {
    // Methods in payout order: cash, then the others as the sale was paid.
    std::vector<std::string> order;
    // taken sums the tenders by method, so two card tenders form a single card budget. order keeps
    // each method at the place it first appears.
    std::map<std::string, double> taken;
    for (const auto& t : tenders) {
        if (!taken.count(t.method)) order.push_back(t.method);
        taken[t.method] += t.amount;
    }
    // stable_partition moves cash to the front and keeps the other methods in the order they were
    // paid.
    std::stable_partition(order.begin(), order.end(), [](const std::string& m) { return m == "cash"; });

    std::vector<std::pair<std::string, double>> payouts;
    double left = round_cents(amount);
    for (const auto& method : order) {
        if (left <= 0) break;
        auto earlier = paid_out.find(method);
        // room is what the method took minus what earlier refunds already paid out through it. For
        // example, with cash 30 and card 70, a refund of 50 after 10 cash was already returned
        // pays 20 in cash and 30 by card.
        double room = round_cents(taken[method] - (earlier == paid_out.end() ? 0.0 : earlier->second));
        double part = std::min(room, left);
        if (part <= 0) continue;
        payouts.emplace_back(method, part);
        left = round_cents(left - part);
    }
    // Only a sale paid with nothing (a total of 0) could leave a rest; it goes back as cash.
    if (left > 0) payouts.emplace_back("cash", left);
    return payouts;
}

}  // namespace kavoru::server
