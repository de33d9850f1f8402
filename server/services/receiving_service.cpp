/*
 * Records goods received from a supplier. read_lines parses and checks every line of the body
 * before any database work starts. receive then uses one transaction to look up the supplier and
 * each product, raise its stock, overwrite its cost price with the line's unit cost, and finally
 * insert the receipt with its item lines. Any error thrown inside the lambda ends receive before
 * insert_receipt is reached.
 */
#include "services/receiving_service.h"

#include <cstdint>

#include "core/money.h"
#include "http/errors.h"
#include "storage/product_store.h"
#include "storage/supplier_store.h"

namespace kavoru::server {

namespace {

// These are per-line limits: at most one billion units and a unit cost of at most 1e12.
constexpr std::int64_t kMaxQuantity = 1'000'000'000;
constexpr double kMaxCost = 1e12;

// One checked delivery line. Once read_lines accepts it, unit_cost is already rounded to cents.
struct Line {
    std::int64_t product_id = 0;
    std::int64_t quantity = 0;
    double unit_cost = 0.0;
};

// Reads and checks every line before anything is written.
std::vector<Line> read_lines(const Body& body) {
    // A missing items member and a non-array one get the same message.
    if (!body.has("items") || !body.json()["items"].is_array()) {
        throw unprocessable("The receipt needs a list of items.");
    }
    const Json& items = body.json()["items"];
    if (items.empty()) throw unprocessable("Add at least one item to the receipt.");
    std::vector<Line> lines;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string where = "Line " + std::to_string(i + 1) + ": ";
        if (!items[i].is_object()) throw unprocessable(where + "each item must be an object.");
        Body item(items[i]);
        Line line;
        // Errors from the Body accessors are rethrown through unprocessable with the line prefix,
        // so the message names the line that failed.
        try {
            line.product_id = item.required_int("product_id");
            line.quantity = item.required_int("quantity");
            line.unit_cost = item.required_number("unit_cost");
        } catch (const HttpError& error) {
            throw unprocessable(where + error.what());
        }
        if (line.quantity <= 0) throw unprocessable(where + "the quantity must be above zero.");
        if (line.quantity > kMaxQuantity) throw unprocessable(where + "the quantity is too large.");
        // The test is written as !(x >= 0) so that a NaN unit cost is refused too, since every
        // comparison with NaN is false.
        if (!(line.unit_cost >= 0)) throw unprocessable(where + "the unit cost cannot be negative.");
        if (line.unit_cost > kMaxCost) throw unprocessable(where + "the unit cost is too large.");
        line.unit_cost = round_cents(line.unit_cost);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::vector<ReceiptRow> ReceivingService::list() {
    return ctx_.db.read([](SQLite::Database& db) { return select_receipts(db); });
}

ReceiptRow ReceivingService::receive(const CurrentUser& actor, const Body& body) {
    ReceiptRow receipt;
    // supplier_id is read before read_lines runs, so a missing supplier_id is reported ahead of
    // any problem with the lines.
    receipt.supplier_id = body.required_int("supplier_id");
    receipt.reference_no = trimmed_or_null(body.optional_string("reference_no"));
    receipt.notes = trimmed_or_null(body.optional_string("notes"));
    receipt.created_by = actor.id;
    const std::vector<Line> lines = read_lines(body);

    return ctx_.db.transaction([&](SQLite::Database& db) {
        auto supplier = select_supplier(db, receipt.supplier_id);
        if (!supplier) throw not_found("Supplier #" + std::to_string(receipt.supplier_id) + " not found.");
        receipt.supplier_name = supplier->name;
        receipt.created_at = ctx_.clock.now_iso();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            // Read again for every line: the same product may come twice in one delivery.
            auto product = select_product(db, line.product_id);
            if (!product) {
                throw not_found("Line " + std::to_string(i + 1) + ": product #" + std::to_string(line.product_id) +
                                " not found.");
            }
            // The check comes before the addition, because stock + quantity overflows int64
            // exactly when stock exceeds INT64_MAX - quantity.
            if (product->stock > INT64_MAX - line.quantity) {
                throw unprocessable("Line " + std::to_string(i + 1) + ": the stock would be too large.");
            }
            product->stock += line.quantity;
            // The cost price is overwritten, not averaged. When one product appears on two lines,
            // the later line's unit cost is the one kept.
            product->cost_price = line.unit_cost;
            product->updated_at = receipt.created_at;
            update_product(db, *product);
            // Each receipt item records the product name as read in this transaction.
            receipt.items.push_back({0, line.product_id, product->name, line.quantity, line.unit_cost});
        }
        insert_receipt(db, receipt);
        return receipt;
    });
}

}  // namespace kavoru::server
