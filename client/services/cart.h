#pragma once
// The sale being built (Cart) and its tenders (PaymentBuilder). Both are plain in-memory
// holders: the screens validate amounts, stock and methods before calling in, and the
// server judges the final request.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/json.h"

namespace kavoru {

struct CartEntry {
    Json product;       // the Product record as it was when first added
    std::int64_t qty = 0;
};

class Cart {
public:
    // Adds `qty` to the product's entry, or appends a new entry holding this record.
    // Never removes an entry, whatever the quantity.
    void add(const Json& product, std::int64_t qty = 1);
    // Quantity + 1; an id without an entry is ignored.
    void increase(std::int64_t product_id);
    // Quantity - 1, removing the entry at 0 or below; an id without an entry is ignored.
    void decrease(std::int64_t product_id);
    void remove(std::int64_t product_id);
    void clear() { entries_.clear(); }
    bool is_empty() const { return entries_.empty(); }

    // Entries in the order their products were first added.
    std::vector<CartEntry> values() const;
    // Sum of price * qty in entry order; not rounded.
    double total() const;
    // [{"product_id": id, "quantity": qty}, ...] in entry order. Prices are not sent.
    Json to_checkout_payload() const;

private:
    // Insertion-ordered; a cart holds a handful of entries, so a linear search is fine.
    std::vector<std::pair<std::int64_t, CartEntry>> entries_;
    CartEntry* find(std::int64_t product_id);
};

struct PaymentLine {
    std::string method;                  // "cash", "card", "mobile_money", "other" (not checked)
    double amount = 0.0;                 // applied to the bill, stored as given
    std::optional<double> cash_tendered; // cash handed over, only when it exceeds the amount
};

class PaymentBuilder {
public:
    // Appends the line unchanged; no check of any kind.
    void add_line(std::string method, double amount, std::optional<double> cash_tendered = std::nullopt);
    // Removes the line at `index` (from 0); an index out of range, negative ones too, is ignored.
    void remove_line(std::int64_t index);
    void clear() { lines_.clear(); }
    // A copy: changing it does not change the builder.
    std::vector<PaymentLine> lines() const { return lines_; }
    // Sum of the amounts in line order; not rounded.
    double total_paid() const;
    // total_due - total_paid, rounded to cents; negative when overpaid.
    double remaining(double total_due) const;
    // [{"method", "amount"[, "cash_tendered"]}, ...]: "cash_tendered" only on lines that have it.
    Json to_payload() const;

private:
    std::vector<PaymentLine> lines_;
};

}  // namespace kavoru
