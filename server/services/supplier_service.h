#pragma once
// Suppliers: a required name that no other supplier has (ignoring letter case) and
// optional contact details.
#include <vector>

#include "http/body.h"
#include "services/context.h"
#include "storage/supplier_store.h"

namespace kavoru::server {

class SupplierService {
public:
    explicit SupplierService(ServiceContext ctx) : ctx_(ctx) {}

    std::vector<SupplierRow> list();
    // 422 without a name, 409 when the name is taken.
    SupplierRow create(const Body& body);

private:
    ServiceContext ctx_;
};

}  // namespace kavoru::server
