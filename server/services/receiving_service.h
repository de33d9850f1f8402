#pragma once
// Goods received from a supplier: every line raises its product's stock and sets its cost
// price to the line's unit cost, all in one transaction, so one refused line changes nothing.
#include <vector>

#include "http/body.h"
#include "services/context.h"
#include "storage/receipt_store.h"

namespace kavoru::server {

class ReceivingService {
public:
    explicit ReceivingService(ServiceContext ctx) : ctx_(ctx) {}

    // Newest first.
    std::vector<ReceiptRow> list();
    // 422 for a malformed body or line, 404 for an unknown supplier or product.
    ReceiptRow receive(const CurrentUser& actor, const Body& body);

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
