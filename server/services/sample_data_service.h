#pragma once
// Demonstration products for a new store, chosen by its business mode: shelf goods with
// EAN-13 barcodes for a shop, a menu for a restaurant. Only into an empty catalogue.
#include <cstdint>
#include <string>
#include <vector>

#include "services/context.h"
#include "storage/product_store.h"

namespace kavoru::server {

struct SampleDataResult {
    std::int64_t created = 0;
    std::string business_mode;
};

// The products offered for `business_mode` ("restaurant" gives the menu, anything else
// the retail set). created_at/updated_at are left empty.
std::vector<ProductRow> sample_products(const std::string& business_mode);

// `stem` of twelve digits followed by its EAN-13 check digit.
std::string ean13(const std::string& stem);
// True when `code` is thirteen digits whose last is the right check digit.
bool valid_ean13(const std::string& code);

class SampleDataService {
public:
    explicit SampleDataService(ServiceContext ctx) : ctx_(ctx) {}

    // 409 when the catalogue holds any product.
    SampleDataResult load();

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
