/*
 * Catalogue and stock calls. The list and category reads return parsed JSON. Create, update,
 * delete and stock adjustment send their request and ignore the reply, so only the errors raised
 * by request reach the caller.
 */
#include "api/product_api.h"

#include "api/endpoint_support.h"
#include "api/http.h"

namespace kavoru::product_api {

Json list_products(std::string_view search) {
    // No screen asks for the low-stock filter; the server expects the flag anyway.
    return get("/products", {{"low_stock", false}, {"search", endpoint::when_given(search)}}).value();
}

void create_product(std::string_view name, double price, std::int64_t stock, std::string_view barcode,
                    std::string_view sku, std::string_view category, std::optional<double> cost_price) {
    Json body = Json::object();
    body["name"] = std::string(name);
    body["price"] = price;
    body["stock"] = stock;
    body["barcode"] = text_or_null(barcode);
    body["sku"] = text_or_null(sku);
    body["category"] = text_or_null(category);
    // A missing cost price is sent as explicit null, so the member is always present.
    body["cost_price"] = cost_price ? Json(*cost_price) : Json(nullptr);
    post("/products", {}, body);
}

void update_product(std::int64_t product_id, const Json& members) {
    // The members object is forwarded as is, with nothing checked or added, so the server sees
    // only what the caller set.
    patch("/products/" + endpoint::id(product_id), {}, members);
}

Json list_categories() { return get("/products/categories").value(); }

void delete_product(std::int64_t product_id) { delete_("/products/" + endpoint::id(product_id)); }

void stock_adjust(std::int64_t product_id, std::int64_t delta, std::string_view reason) {
    Json body = Json::object();
    body["delta"] = delta;
    body["reason"] = std::string(reason);
    // The reason is sent as given even when empty, unlike the optional texts in create_product.
    post("/products/" + endpoint::id(product_id) + "/stock-adjust", {}, body);
}

}  // namespace kavoru::product_api
