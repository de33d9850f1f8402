#pragma once
// The catalogue rules: prices rounded to cents, nothing negative, barcodes unique among
// visible products, audited price and stock changes, and deletion that keeps history.
#include <optional>
#include <string>
#include <vector>

#include "http/body.h"
#include "services/context.h"
#include "storage/product_store.h"

namespace kavoru::server {

enum class DeleteOutcome { Erased, Hidden };

class ProductService {
public:
    explicit ProductService(ServiceContext ctx) : ctx_(ctx) {}

    std::vector<ProductRow> list(const std::optional<std::string>& search, bool low_stock_only);
    ProductRow get(std::int64_t id);
    std::vector<std::string> categories();
    ProductRow create(const CurrentUser& actor, const Body& body);
    ProductRow update(const CurrentUser& actor, std::int64_t id, const Body& body);
    // Erased when nothing refers to it; hidden when a sale (or other line) does.
    DeleteOutcome remove(const CurrentUser& actor, std::int64_t id);
    ProductRow adjust_stock(const CurrentUser& actor, std::int64_t id, std::int64_t delta, const std::string& reason);

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
