/*
 * Lists suppliers and creates one after checking its text members and that its name is not already
 * taken.
 */
#include "services/supplier_service.h"

#include "http/errors.h"

namespace kavoru::server {

namespace {

constexpr std::size_t kMaxText = 200;

// Returns whatever trimmed_or_null gives, refusing it when utf8_length counts more than kMaxText
// characters.
std::optional<std::string> short_text(const Body& body, const char* member, const char* label) {
    auto value = trimmed_or_null(body.optional_string(member));
    if (value && utf8_length(*value) > kMaxText) {
        throw unprocessable(std::string(label) + " is too long (at most 200 characters).");
    }
    return value;
}

}  // namespace

std::vector<SupplierRow> SupplierService::list() {
    return ctx_.db.read([](SQLite::Database& db) { return select_suppliers(db); });
}

SupplierRow SupplierService::create(const Body& body) {
    SupplierRow s;
    auto name = short_text(body, "name", "The supplier name");
    if (!name) throw unprocessable("The supplier name is required.");
    s.name = *name;
    s.contact_name = short_text(body, "contact_name", "The contact name");
    s.phone = short_text(body, "phone", "The phone number");
    s.email = short_text(body, "email", "The e-mail address");
    return ctx_.db.transaction([&](SQLite::Database& db) {
        // The lookup and the insert share one transaction. The message quotes the name as it is
        // already stored, not as it was sent.
        if (auto existing = supplier_named(db, s.name)) {
            throw conflict("A supplier named '" + existing->name + "' already exists.");
        }
        s.created_at = ctx_.clock.now_iso();
        s.id = insert_supplier(db, s);
        return s;
    });
}

}  // namespace kavoru::server
