/*
 * Handles checkout, listing, reading, refunding and receipt PDFs for sales. checkout parses the
 * lines, discount and terminal first. Inside one transaction it then prices each line at the
 * product's current price, computes the totals, checks the payments against the total, and passes
 * the row to store_sale. store_sale checks and lowers stock per product and links the sale to its
 * terminal's open cash session. refund checks its request, then in one transaction limits each
 * line to its unrefunded quantity, works out the amount and payouts, restores stock and sets the
 * sale status. Cashiers only reach their own sales.
 */
#include "services/sale_service.h"

#include <cstdio>
#include <map>

#include "core/money.h"
#include "http/body.h"
#include "http/errors.h"
#include "receipt/receipt_pdf.h"
#include "storage/cash_session_store.h"
#include "storage/product_store.h"
#include "storage/settings_store.h"

namespace kavoru::server {

namespace {

// This cap applies to quantities in both sales and refunds.
constexpr std::int64_t kMaxQuantity = 1'000'000;

std::string two_decimals(double amount) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", round_cents(amount));
    return text;
}

// The unsigned check guards the conversion to int64: an integer above INT64_MAX is stored as
// unsigned and is refused instead of being converted.
std::int64_t whole_number(const Json& line, const char* name, const std::string& what) {
    auto it = line.find(name);
    if (it == line.end() || it->is_null()) throw unprocessable(what + " needs a '" + name + "'.");
    if (!it->is_number_integer()) throw unprocessable("The '" + std::string(name) + "' of " + what + " must be a whole number.");
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw unprocessable("The '" + std::string(name) + "' of " + what + " is too large.");
    }
    return it->get<std::int64_t>();
}

// An absent or null member gives no terminal. Text goes through trimmed_or_null.
std::optional<std::string> terminal_of(const Json& body) {
    auto it = body.find("terminal_name");
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw unprocessable("The field 'terminal_name' must be text.");
    return trimmed_or_null(it->get<std::string>());
}

// A missing member returns a function-static null Json. Callers can therefore test the result
// directly, and the reference stays valid after the call.
const Json& member_or_null(const Json& body, const char* name) {
    static const Json null_value;
    auto it = body.find(name);
    return it == body.end() ? null_value : *it;
}

// Only the cashier role is restricted; every other role sees every sale.
bool visible_to(const CurrentUser& caller, const SaleRow& sale) {
    return caller.role != "cashier" || sale.cashier_id == caller.id;
}

// When the sale item has no stored name, the label falls back to the product id.
std::string product_label(const SaleItemRow& item) {
    return item.product_name ? "'" + *item.product_name + "'" : "product #" + std::to_string(item.product_id);
}

}  // namespace

// Duplicate product ids are kept as separate lines here; store_sale totals them per product.
std::vector<SellLine> parse_sell_lines(const Json& member) {
    if (!member.is_array() || member.empty()) throw unprocessable("A sale needs at least one item.");
    std::vector<SellLine> lines;
    for (const auto& line : member) {
        if (!line.is_object()) throw unprocessable("Each item must be an object with a product_id and a quantity.");
        SellLine l;
        l.product_id = whole_number(line, "product_id", "each item");
        l.quantity = whole_number(line, "quantity", "each item");
        if (l.quantity <= 0) throw unprocessable("Item quantities must be greater than zero.");
        if (l.quantity > kMaxQuantity) throw unprocessable("An item quantity is too large.");
        lines.push_back(l);
    }
    return lines;
}

// All products are checked before any stock changes, so a shortage on one product leaves every
// stock untouched. For example, lines of 3 and 4 of a product with stock 6 sum to 7 and are
// refused as a conflict.
void store_sale(SQLite::Database& db, const std::string& now, SaleRow& sale) {
    // Units per product over all lines, so two lines of one product cannot oversell it.
    std::map<std::int64_t, std::int64_t> wanted;
    for (const auto& item : sale.items) wanted[item.product_id] += item.quantity;
    for (const auto& [product_id, quantity] : wanted) {
        SQLite::Statement st(db, "SELECT name, stock FROM products WHERE id = ?");
        st.bind(1, product_id);
        if (!st.executeStep()) throw unprocessable("Product #" + std::to_string(product_id) + " does not exist.");
        std::int64_t stock = st.getColumn(1).getInt64();
        if (stock < quantity) {
            throw conflict("Not enough stock for '" + st.getColumn(0).getString() + "': " + std::to_string(stock) +
                           " left, " + std::to_string(quantity) + " wanted.");
        }
    }
    for (const auto& [product_id, quantity] : wanted) change_stock(db, product_id, -quantity, now);
    // A sale with no terminal, or whose terminal has no open session, keeps cash_session_id unset.
    if (sale.terminal_name) {
        if (auto drawer = select_open_session(db, *sale.terminal_name)) sale.cash_session_id = drawer->id;
    }
    sale.created_at = now;
    insert_sale(db, sale);
}

SaleRow SaleService::checkout(const CurrentUser& cashier, const Json& body) {
    if (!body.is_object()) throw unprocessable("The request body must be a JSON object.");
    std::vector<SellLine> lines = parse_sell_lines(member_or_null(body, "items"));
    std::optional<Discount> discount = parse_discount(member_or_null(body, "discount"));
    std::optional<std::string> terminal = terminal_of(body);

    return ctx_.db.transaction([&](SQLite::Database& db) {
        // The tax rate and the prices are read in the same transaction that stores the sale. An
        // unknown product is refused here as unprocessable.
        double tax_rate = select_settings(db).tax_rate_percent.get<double>();
        SaleRow sale;
        std::vector<PricedLine> priced;
        for (const auto& line : lines) {
            auto product = select_product(db, line.product_id);
            if (!product) throw unprocessable("Product #" + std::to_string(line.product_id) + " does not exist.");
            SaleItemRow item;
            item.product_id = product->id;
            item.product_name = product->name;
            item.quantity = line.quantity;
            item.price = product->price;
            sale.items.push_back(item);
            priced.push_back({product->price, line.quantity});
        }
        // totals.total is already in cents and is the amount the payments must match. The other
        // figures are rounded only for storage, afterwards.
        SaleTotals totals = compute_totals(priced, discount, tax_rate);
        sale.payments = parse_tenders(member_or_null(body, "payments"), totals.total);
        sale.subtotal = round_cents(totals.subtotal);
        if (discount) {
            sale.discount_type = discount->type;
            sale.discount_value = discount->value;
        }
        sale.discount_amount = round_cents(totals.discount_amount);
        sale.tax_amount = round_cents(totals.tax_amount);
        sale.total = totals.total;
        sale.payment_method = payment_method_of(sale.payments);
        sale.cashier_id = cashier.id;
        sale.cashier_name = cashier.username;
        sale.terminal_name = terminal;
        store_sale(db, ctx_.clock.now_iso(), sale);
        return sale;
    });
}

// Cashiers get a filter on their own id; other roles see every sale in the range.
std::vector<SaleRow> SaleService::list(const CurrentUser& caller, const DateRange& range) {
    SaleFilter filter;
    filter.date_from = range.from;
    filter.date_to = range.to;
    if (caller.role == "cashier") filter.cashier_id = caller.id;
    return ctx_.db.read([&](SQLite::Database& db) { return select_sales(db, filter); });
}

SaleRow SaleService::get(const CurrentUser& caller, std::int64_t id) {
    auto sale = ctx_.db.read([&](SQLite::Database& db) { return select_sale(db, id); });
    if (!sale) throw not_found("Sale not found.");
    if (!visible_to(caller, *sale)) throw forbidden("A cashier can only see their own sales.");
    return *sale;
}

// Repeated sale_item_id entries are summed into one quantity, while order keeps the first
// appearance of each. The refund items and the audit text follow that order.
SaleRow SaleService::refund(const CurrentUser& actor, std::int64_t sale_id, const Json& body) {
    if (!body.is_object()) throw unprocessable("The request body must be a JSON object.");
    const Json& items = member_or_null(body, "items");
    if (!items.is_array() || items.empty()) throw unprocessable("Select at least one line to refund.");
    std::map<std::int64_t, std::int64_t> wanted;  // sale item id -> quantity
    std::vector<std::int64_t> order;
    for (const auto& line : items) {
        if (!line.is_object()) throw unprocessable("Each refund line must be an object with a sale_item_id and a quantity.");
        std::int64_t item_id = whole_number(line, "sale_item_id", "each refund line");
        std::int64_t quantity = whole_number(line, "quantity", "each refund line");
        if (quantity <= 0) throw unprocessable("Refund quantities must be greater than zero.");
        if (quantity > kMaxQuantity) throw unprocessable("A refund quantity is too large.");
        if (!wanted.count(item_id)) order.push_back(item_id);
        wanted[item_id] += quantity;
    }
    const Json& reason_member = member_or_null(body, "reason");
    if (!reason_member.is_null() && !reason_member.is_string()) throw unprocessable("The reason must be text.");
    std::string reason = reason_member.is_string() ? trim(reason_member.get<std::string>()) : "";
    // A missing, null or blank reason is refused. The reason is stored on the refund and in the
    // audit entry.
    if (reason.empty()) throw unprocessable("A reason is required.");
    std::optional<std::string> terminal = terminal_of(body);

    return ctx_.db.transaction([&](SQLite::Database& db) {
        auto found = select_sale(db, sale_id);
        if (!found) throw not_found("Sale not found.");
        SaleRow sale = *found;
        // A fully refunded sale is refused up front; a partially refunded one goes on line by
        // line.
        if (sale.status == "refunded") throw conflict("Sale #" + std::to_string(sale_id) + " is already fully refunded.");

        // These are pointers into the local copy of sale.items. Raising refunded_quantity there
        // lets the empties check below include this refund.
        std::map<std::int64_t, SaleItemRow*> lines;
        for (auto& item : sale.items) lines[item.id] = &item;
        double refunded_subtotal = 0.0;
        std::string described;
        for (std::int64_t item_id : order) {
            auto it = lines.find(item_id);
            if (it == lines.end()) {
                throw unprocessable("Line #" + std::to_string(item_id) + " is not part of sale #" +
                                    std::to_string(sale_id) + ".");
            }
            SaleItemRow& item = *it->second;
            std::int64_t quantity = wanted[item_id];
            // For example, with 5 sold and 2 already refunded, left is 3, so a request for 4 is a
            // conflict.
            std::int64_t left = item.quantity - item.refunded_quantity;
            if (quantity > left) {
                throw conflict("Only " + std::to_string(left) + " of " + product_label(item) +
                               " can still be refunded on sale #" + std::to_string(sale_id) + ".");
            }
            refunded_subtotal += static_cast<double>(quantity) * item.price;
            item.refunded_quantity += quantity;
            if (!described.empty()) described += ", ";
            described += std::to_string(quantity) + " x " + product_label(item);
        }
        // The sale empties only when every line is fully refunded, including lines this request
        // does not touch.
        bool empties = true;
        for (const auto& item : sale.items) empties = empties && item.refunded_quantity == item.quantity;

        SaleFigures figures{sale.subtotal, sale.discount_amount, sale.tax_amount, sale.total};
        RefundRow refund;
        refund.amount = refund_amount(figures, refunded_subtotal, empties, sale.refunded_total());
        // Earlier payouts are summed per method, so split_payout never returns more through a
        // method than that method took.
        std::map<std::string, double> paid_out;
        for (const auto& earlier : sale.refunds) {
            for (const auto& [method, amount] : earlier.payouts) paid_out[method] += amount;
        }
        refund.payouts = split_payout(refund.amount, sale.payments, paid_out);
        // cash_amount is the cash part of the payouts.
        for (const auto& [method, amount] : refund.payouts) {
            if (method == "cash") refund.cash_amount = round_cents(refund.cash_amount + amount);
        }
        const std::string now = ctx_.clock.now_iso();
        refund.created_at = now;
        refund.user_id = actor.id;
        refund.reason = reason;
        refund.terminal_name = terminal;
        // Cash handed back comes out of the drawer of the terminal that pays it.
        if (terminal) {
            if (auto drawer = select_open_session(db, *terminal)) refund.cash_session_id = drawer->id;
        }
        // Stock goes back to each refunded line's product, and the refunded quantities are stored
        // per sale item.
        for (std::int64_t item_id : order) {
            refund.items.emplace_back(item_id, wanted[item_id]);
            add_refunded_quantity(db, item_id, wanted[item_id]);
            change_stock(db, lines[item_id]->product_id, wanted[item_id], now);
        }
        insert_refund(db, sale_id, refund);
        set_sale_status(db, sale_id, empties ? "refunded" : "partially_refunded");
        record_audit(db, ctx_.clock, &actor, "sale.refund",
                     "Sale #" + std::to_string(sale_id) + ": refunded " + two_decimals(refund.amount) + " for " +
                         described + ". Reason: " + reason);
        // The sale is read again after the writes, so the returned row shows the new status, the
        // refunds and the refunded quantities.
        return *select_sale(db, sale_id);
    });
}

// The sale and the settings come from one read. Optional store fields become empty strings, and
// the PDF is built from the sale's JSON form.
std::string SaleService::receipt_pdf(const CurrentUser& caller, std::int64_t id) {
    auto [sale, settings] = ctx_.db.read([&](SQLite::Database& db) {
        return std::make_pair(select_sale(db, id), select_settings(db));
    });
    if (!sale) throw not_found("Sale not found.");
    if (!visible_to(caller, *sale)) throw forbidden("A cashier can only see their own sales.");
    ReceiptStore store;
    store.name = settings.store_name;
    store.currency = settings.currency_symbol;
    store.address = settings.address.value_or("");
    store.phone = settings.phone.value_or("");
    store.footer = settings.receipt_footer.value_or("");
    return render_receipt_pdf(receipt_lines(to_json(*sale), store));
}

}  // namespace kavoru::server
