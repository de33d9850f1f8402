#pragma once
// Vocabularies of the server's coded values, with the labels the screens show.
#include <array>
#include <string_view>

namespace kavoru {

struct CodeLabel {
    std::string_view code;
    std::string_view label;
};

inline constexpr std::array<std::string_view, 3> ROLES{"admin", "manager", "cashier"};
inline constexpr std::array<std::string_view, 2> BUSINESS_MODES{"retail", "restaurant"};

inline constexpr std::array<CodeLabel, 3> SALE_STATUSES{{
    {"completed", "Completed"},
    {"partially_refunded", "Partially Refunded"},
    {"refunded", "Refunded/Voided"},
}};

// Tender methods, in the order the screens offer them.
inline constexpr std::array<CodeLabel, 4> PAYMENT_METHODS{{
    {"cash", "Cash"},
    {"card", "Card"},
    {"mobile_money", "Mobile Money"},
    {"other", "Other"},
}};
// What a receipt prints for a sale's method; "split" marks several tenders.
inline constexpr std::array<CodeLabel, 5> PAYMENT_METHOD_LABELS{{
    {"cash", "Cash"},
    {"card", "Card"},
    {"mobile_money", "Mobile Money"},
    {"other", "Other"},
    {"split", "Split"},
}};

inline constexpr std::array<std::string_view, 2> DISCOUNT_TYPES{"percent", "fixed"};

inline constexpr std::array<CodeLabel, 3> ORDER_TYPES{{
    {"dine_in", "Dine-in"},
    {"takeaway", "Takeaway"},
    {"delivery", "Delivery"},
}};

inline constexpr std::array<std::string_view, 10> AUDIT_ACTIONS{
    "login.success", "login.failed", "login.locked", "sale.refund", "product.stock_adjust",
    "product.price_change", "user.create", "user.update", "user.deactivate", "settings.update"};

// The label of `code` in `table`, or `code` itself when the table lacks it.
template <std::size_t N>
constexpr std::string_view label_of(const std::array<CodeLabel, N>& table, std::string_view code) {
    for (const auto& row : table)
        if (row.code == code) return row.label;
    return code;
}

}  // namespace kavoru
