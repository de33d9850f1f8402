/*
 * Lists suppliers and creates one. The reply to a create is not read.
 */
#include "api/supplier_api.h"

#include <string>

#include "api/http.h"

namespace kavoru::supplier_api {

Json list_suppliers() { return get("/suppliers").value(); }

void create_supplier(std::string_view name, std::string_view contact_name, std::string_view phone,
                     std::string_view email) {
    Json body = Json::object();
    body["name"] = std::string(name);
    // Only the name is always sent as text, and empty contact details become null.
    body["contact_name"] = text_or_null(contact_name);
    body["phone"] = text_or_null(phone);
    body["email"] = text_or_null(email);
    post("/suppliers", {}, body);
}

}  // namespace kavoru::supplier_api
