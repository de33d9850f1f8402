#pragma once
// Restaurant orders: filled while guests are served, then settled into a sale (or
// cancelled). Only an open order changes; a settled or cancelled one is final.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/current_user.h"
#include "core/json.h"
#include "services/context.h"
#include "storage/order_store.h"

namespace kavoru::server {

class OrderService {
public:
    explicit OrderService(ServiceContext ctx) : ctx_(ctx) {}

    OrderRow create(const CurrentUser& actor, const Json& body);
    // 422 for a status other than open, settled or cancelled.
    std::vector<OrderRow> list(const std::optional<std::string>& status);
    OrderRow get(std::int64_t id);
    // `lines` is a JSON array of {product_id, quantity, notes}; each is priced at the
    // product's current price.
    OrderRow add_items(std::int64_t id, const Json& lines);
    OrderRow remove_item(std::int64_t id, std::int64_t item_id);
    OrderRow cancel(std::int64_t id);
    // Payments must cover the items with tax plus the tip; creates the sale (its total
    // without the tip), lowers stock, and returns the order with its sale_id.
    OrderRow settle(const CurrentUser& actor, std::int64_t id, const Json& body);

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
