#pragma once
// Checkout, the sales list, refunds and receipts. Every write is one transaction: the
// sale, its lines, its tenders and the stock it takes are stored together or not at all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/current_user.h"
#include "core/json.h"
#include "services/context.h"
#include "services/date_range.h"
#include "storage/sale_store.h"

namespace kavoru::server {

// A line to sell at the product's current price.
struct SellLine {
    std::int64_t product_id = 0;
    std::int64_t quantity = 0;
};

// Reads the "items" member of a checkout: a non-empty list of {product_id, quantity > 0}.
std::vector<SellLine> parse_sell_lines(const Json& member);

// Takes the stock of `sale`'s lines (409 naming the product when short), stores the sale
// and attaches it to the open drawer of its terminal. Runs inside the caller's transaction.
void store_sale(SQLite::Database& db, const std::string& now, SaleRow& sale);

class SaleService {
public:
    explicit SaleService(ServiceContext ctx) : ctx_(ctx) {}

    SaleRow checkout(const CurrentUser& cashier, const Json& body);
    // A cashier gets only their own sales.
    std::vector<SaleRow> list(const CurrentUser& caller, const DateRange& range);
    // 404 when unknown, 403 when a cashier asks for someone else's sale.
    SaleRow get(const CurrentUser& caller, std::int64_t id);
    SaleRow refund(const CurrentUser& actor, std::int64_t sale_id, const Json& body);
    // The receipt as a PDF document.
    std::string receipt_pdf(const CurrentUser& caller, std::int64_t id);

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
