/*
 * Records goods received from a supplier and lists past receipts, passing the caller's item array
 * through unchanged.
 */
#include "api/receiving_api.h"

#include "api/http.h"

namespace kavoru::receiving_api {

Json receive_goods(std::int64_t supplier_id, std::string_view reference_no, const Json& items,
                   std::string_view notes) {
    Json body = Json::object();
    body["supplier_id"] = supplier_id;
    // An empty reference or empty notes become null, and items is copied into the body exactly as
    // given.
    body["reference_no"] = text_or_null(reference_no);
    body["notes"] = text_or_null(notes);
    body["items"] = items;
    return post("/receiving", {}, body).value();
}

Json list_receipts() { return get("/receiving").value(); }

}  // namespace kavoru::receiving_api
