/*
 * Keeps the cart as an insertion-ordered vector of (product id, entry) pairs, with find as the
 * only lookup, used by add, increase and decrease. The payment builder keeps its tender lines in a
 * vector. Both just hold and sum what they are given and build JSON arrays for the checkout
 * request; only remaining() rounds.
 */
#include "services/cart.h"

#include <algorithm>

#include "utils/money.h"

namespace kavoru {

// Returns a pointer into the vector, which any later add or remove can invalidate.
CartEntry* Cart::find(std::int64_t product_id) {
    for (auto& [id, entry] : entries_)
        if (id == product_id) return &entry;
    return nullptr;
}

void Cart::add(const Json& product, std::int64_t qty) {
    const std::int64_t id = get_int(product, "id");
    if (CartEntry* entry = find(id)) {
        // The first record stays, so a later price change does not reach this sale.
        entry->qty += qty;
        return;
    }
    entries_.emplace_back(id, CartEntry{product, qty});
}

void Cart::increase(std::int64_t product_id) {
    if (CartEntry* entry = find(product_id)) ++entry->qty;
}

void Cart::decrease(std::int64_t product_id) {
    CartEntry* entry = find(product_id);
    if (!entry) return;
    // A quantity of 1 drops to 0 and the entry is removed; remove searches again by id.
    if (--entry->qty <= 0) remove(product_id);
}

void Cart::remove(std::int64_t product_id) {
    // Removes every pair with that id and keeps the others in order.
    std::erase_if(entries_, [product_id](const auto& item) { return item.first == product_id; });
}

std::vector<CartEntry> Cart::values() const {
    std::vector<CartEntry> out;
    out.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) out.push_back(entry);
    return out;
}

double Cart::total() const {
    double sum = 0.0;
    for (const auto& [id, entry] : entries_)
        sum += get_number(entry.product, "price") * static_cast<double>(entry.qty);
    return sum;
}

Json Cart::to_checkout_payload() const {
    Json items = Json::array();
    for (const auto& [id, entry] : entries_) {
        Json item = Json::object();
        item["product_id"] = id;
        item["quantity"] = entry.qty;
        items.push_back(std::move(item));
    }
    return items;
}

void PaymentBuilder::add_line(std::string method, double amount, std::optional<double> cash_tendered) {
    lines_.push_back(PaymentLine{std::move(method), amount, cash_tendered});
}

void PaymentBuilder::remove_line(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(lines_.size())) return;
    lines_.erase(lines_.begin() + index);
}

double PaymentBuilder::total_paid() const {
    double sum = 0.0;
    for (const auto& line : lines_) sum += line.amount;
    return sum;
}

// Due 12.5 with 10 paid gives 2.5; due 10 with 4 + 7 paid gives -1.
double PaymentBuilder::remaining(double total_due) const { return round_money(total_due - total_paid()); }

Json PaymentBuilder::to_payload() const {
    Json payments = Json::array();
    for (const auto& line : lines_) {
        Json p = Json::object();
        p["method"] = line.method;
        p["amount"] = line.amount;
        // The key is left out, not sent as null, when no cash was tendered.
        if (line.cash_tendered) p["cash_tendered"] = *line.cash_tendered;
        payments.push_back(std::move(p));
    }
    return payments;
}

}  // namespace kavoru
