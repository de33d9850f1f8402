/*
 * Reads and writes the single store settings row with id 1 and turns it into JSON.
 * tax_rate_percent keeps its kind on both paths, so a rate stored as a whole number comes back as
 * an integer and a fractional one as a double.
 */
#include "storage/settings_store.h"

#include "storage/sql_util.h"

namespace kavoru::server {

StoreSettings select_settings(SQLite::Database& db) {
    SQLite::Statement st(db,
                         "SELECT store_name, address, phone, currency_symbol, tax_rate_percent, "
                         "low_stock_threshold, receipt_footer, business_mode, setup_completed "
                         "FROM store_settings WHERE id = 1");
    StoreSettings s;
    // With no row 1 the StoreSettings defaults are returned instead of an error.
    if (!st.executeStep()) return s;
    s.store_name = st.getColumn(0).getString();
    s.address = sql::opt_text(st.getColumn(1));
    s.phone = sql::opt_text(st.getColumn(2));
    s.currency_symbol = st.getColumn(3).getString();
    // A column value of 8 stays integer, so JSON shows 8 rather than 8.0, while 7.5 is read as a
    // double.
    auto tax = st.getColumn(4);
    if (tax.isInteger()) s.tax_rate_percent = tax.getInt64(); else s.tax_rate_percent = tax.getDouble();
    s.low_stock_threshold = st.getColumn(5).getInt64();
    s.receipt_footer = sql::opt_text(st.getColumn(6));
    s.business_mode = st.getColumn(7).getString();
    s.setup_completed = st.getColumn(8).getInt() != 0;
    return s;
}

// Updates row 1 only; if it does not exist nothing is written and no error is raised.
// tax_rate_percent is bound as an integer or a real to match its JSON kind, and setup_completed is
// stored as 1 or 0.
void update_settings(SQLite::Database& db, const StoreSettings& s) {
    SQLite::Statement st(db,
                         "UPDATE store_settings SET store_name = ?, address = ?, phone = ?, currency_symbol = ?, "
                         "tax_rate_percent = ?, low_stock_threshold = ?, receipt_footer = ?, business_mode = ?, "
                         "setup_completed = ? WHERE id = 1");
    st.bind(1, s.store_name);
    sql::bind(st, 2, s.address);
    sql::bind(st, 3, s.phone);
    st.bind(4, s.currency_symbol);
    if (s.tax_rate_percent.is_number_integer()) {
        st.bind(5, static_cast<std::int64_t>(s.tax_rate_percent.get<std::int64_t>()));
    } else {
        st.bind(5, s.tax_rate_percent.get<double>());
    }
    st.bind(6, static_cast<std::int64_t>(s.low_stock_threshold));
    sql::bind(st, 7, s.receipt_footer);
    st.bind(8, s.business_mode);
    st.bind(9, s.setup_completed ? 1 : 0);
    st.exec();
}

Json to_json(const StoreSettings& s) {
    auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json j;
    j["store_name"] = s.store_name;
    j["address"] = text(s.address);
    j["phone"] = text(s.phone);
    j["currency_symbol"] = s.currency_symbol;
    j["tax_rate_percent"] = s.tax_rate_percent;
    j["low_stock_threshold"] = s.low_stock_threshold;
    j["receipt_footer"] = text(s.receipt_footer);
    j["business_mode"] = s.business_mode;
    j["setup_completed"] = s.setup_completed;
    return j;
}

}  // namespace kavoru::server
