#pragma once
// Suppliers of goods.
#include <string_view>

#include "api/json.h"

namespace kavoru::supplier_api {

// GET /suppliers -> array of Supplier
Json list_suppliers();
// POST /suppliers {name, contact_name, phone, email}; empty texts are sent as null.
void create_supplier(std::string_view name, std::string_view contact_name = "", std::string_view phone = "",
                     std::string_view email = "");

}  // namespace kavoru::supplier_api
