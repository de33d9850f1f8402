// Every endpoint operation: what reaches the server (method, path, query, JSON body).
#include <gtest/gtest.h>

#include <functional>

#include "api/admin_api.h"
#include "api/audit_api.h"
#include "api/auth_api.h"
#include "api/cash_session_api.h"
#include "api/http.h"
#include "api/order_api.h"
#include "api/product_api.h"
#include "api/receiving_api.h"
#include "api/report_api.h"
#include "api/sale_api.h"
#include "api/settings_api.h"
#include "api/supplier_api.h"
#include "api/user_api.h"
#include "config.h"
#include "session.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "utils/errors.h"

namespace kavoru {
namespace {

using testing::HttpReply;
using testing::TempDir;
using testing::TestHttpServer;

// This is the percent-encoded path expected for the backup name used below: spaces and non-ASCII
// bytes are escaped. The default handler keys its download reply on this exact path.
const std::string kBackupPath = "/admin/backups/kavoru%202024-01-02%20%C3%A9.db";
// Also checked by the default handler, so the receipt download gets a PDF content type instead of
// JSON.
const std::string kReceiptPath = "/sales/9/receipt.pdf";

class EndpointsTest : public ::testing::Test {
protected:
    // config() and session() are process-wide, so each test rebuilds them. The config lives in a
    // fresh temp directory and points at this test's server. The terminal name "Till 1" shows up
    // in queries and bodies below.
    void SetUp() override {
        config() = ClientConfig(dir.path());
        config().server_url = server.url();
        config().terminal_name = "Till 1";
        // The session is cleared so state from an earlier test cannot change what is sent.
        session().clear();
        // Downloads answer with bytes, everything else with a JSON object.
        server.set_default([](const testing::RecordedRequest& r) {
            if (r.path == kBackupPath) return HttpReply::text("SQLite format 3", 200, "application/octet-stream");
            if (r.path == kReceiptPath) return HttpReply::text("%PDF-1.4", 200, "application/pdf");
            return HttpReply::json("{}");
        });
    }
    // Clearing again on teardown keeps session state from leaking into tests outside this fixture.
    void TearDown() override { session().clear(); }

    TempDir dir;
    TestHttpServer server;
};

struct EndpointCase {
    const char* name;
    // The call runs one API operation. Its return value is ignored unless the lambda itself checks
    // it, as the download cases do.
    std::function<void()> call;
    std::string method;
    std::string path;
    std::string query;
    std::string body;  // "" when the request has none
};

// This payment list is shared by the settle and checkout cases. Its numbers must serialise exactly
// as written, because bodies are compared as text.
const Json kPayments = Json::parse(R"([{"method":"cash","amount":120.0,"cash_tendered":200.0}])");

TEST_F(EndpointsTest, EachOperationSendsItsRequest) {
    // Bodies are compared byte for byte, so member order and number form (100.0, not 100) are part
    // of each rule. Empty optional strings are sent as null, and settle_order omits tip_amount and
    // terminal_name unless given. Checkout, refund and open_session take terminal_name from the
    // config. Queries show the defaults limit=200, limit=10 and threshold=5, plus low_stock=False.
    const std::vector<EndpointCase> cases = {
        // admin_api
        {"load_sample_data", [] { admin_api::load_sample_data(); }, "POST", "/admin/sample-data", "", ""},
        {"backup_status", [] { admin_api::backup_status(); }, "GET", "/admin/backup/status", "", ""},
        {"list_backups", [] { admin_api::list_backups(); }, "GET", "/admin/backups", "", ""},
        {"create_backup", [] { admin_api::create_backup(); }, "POST", "/admin/backup", "", ""},
        {"download_backup encodes the name",
         [] { EXPECT_EQ(admin_api::download_backup("kavoru 2024-01-02 \xC3\xA9.db"), "SQLite format 3"); }, "GET",
         kBackupPath, "", ""},
        // audit_api
        {"list_audit default", [] { audit_api::list_audit(); }, "GET", "/audit", "limit=200", ""},
        {"list_audit with action", [] { audit_api::list_audit(500, "login.failed"); }, "GET", "/audit",
         "limit=500&action=login.failed", ""},
        // auth_api
        {"login", [] { auth_api::login("anna", "pa ss\"word"); }, "POST", "/auth/login", "",
         R"({"username":"anna","password":"pa ss\"word"})"},
        {"change_password", [] { auth_api::change_password("old", "new-secret"); }, "POST", "/auth/change-password",
         "", R"({"current_password":"old","new_password":"new-secret"})"},
        // cash_session_api
        {"current_session", [] { cash_session_api::current_session(); }, "GET", "/cash-sessions/current",
         "terminal_name=Till+1", ""},
        {"open_session", [] { cash_session_api::open_session(100.0); }, "POST", "/cash-sessions", "",
         R"({"terminal_name":"Till 1","opening_float":100.0})"},
        {"add_movement", [] { cash_session_api::add_movement(7, -20.5, "Change for bank"); }, "POST",
         "/cash-sessions/7/movements", "", R"({"amount":-20.5,"reason":"Change for bank"})"},
        {"get_report", [] { cash_session_api::get_report(7); }, "GET", "/cash-sessions/7/report", "", ""},
        {"close_session without notes", [] { cash_session_api::close_session(7, 250.25); }, "POST",
         "/cash-sessions/7/close", "", R"({"counted_cash":250.25,"notes":null})"},
        // order_api
        {"create_order defaults", [] { order_api::create_order(); }, "POST", "/orders", "",
         R"({"order_type":"dine_in","table_name":null,"customer_name":null,"notes":null})"},
        {"create_order dine-in", [] { order_api::create_order("dine_in", "T4", ""); }, "POST", "/orders", "",
         R"({"order_type":"dine_in","table_name":"T4","customer_name":null,"notes":null})"},
        {"create_order takeaway", [] { order_api::create_order("takeaway", "", "Wanjiru"); }, "POST", "/orders", "",
         R"({"order_type":"takeaway","table_name":null,"customer_name":"Wanjiru","notes":null})"},
        {"list_orders all", [] { order_api::list_orders(); }, "GET", "/orders", "", ""},
        {"list_orders open", [] { order_api::list_orders("open"); }, "GET", "/orders", "status=open", ""},
        {"add_items sends an array",
         [] { order_api::add_items(12, {{5, 2, ""}, {6, 1, "no ice"}}); }, "POST", "/orders/12/items", "",
         R"([{"product_id":5,"quantity":2,"notes":null},{"product_id":6,"quantity":1,"notes":"no ice"}])"},
        {"remove_item", [] { order_api::remove_item(12, 40); }, "DELETE", "/orders/12/items/40", "", ""},
        {"settle_order without tip or terminal", [] { order_api::settle_order(12, kPayments); }, "POST",
         "/orders/12/settle", "", R"({"payments":[{"method":"cash","amount":120.0,"cash_tendered":200.0}]})"},
        {"settle_order with tip and terminal", [] { order_api::settle_order(12, kPayments, 15.5, "Bar"); }, "POST",
         "/orders/12/settle", "",
         R"({"payments":[{"method":"cash","amount":120.0,"cash_tendered":200.0}],"tip_amount":15.5,"terminal_name":"Bar"})"},
        {"cancel_order", [] { order_api::cancel_order(12); }, "POST", "/orders/12/cancel", "", ""},
        // product_api
        {"list_products", [] { product_api::list_products(); }, "GET", "/products", "low_stock=False", ""},
        {"list_products searching", [] { product_api::list_products("milk 500ml"); }, "GET", "/products",
         "low_stock=False&search=milk+500ml", ""},
        {"create_product with blanks",
         [] { product_api::create_product("Milk", 60.0, 24, "", "MLK-1", "", std::nullopt); }, "POST", "/products",
         "",
         R"({"name":"Milk","price":60.0,"stock":24,"barcode":null,"sku":"MLK-1","category":null,"cost_price":null})"},
        {"create_product full",
         [] { product_api::create_product("Bread", 55.0, 10, "6001", "", "Bakery", 41.5); }, "POST", "/products", "",
         R"({"name":"Bread","price":55.0,"stock":10,"barcode":"6001","sku":null,"category":"Bakery","cost_price":41.5})"},
        {"update_product sends the given members",
         [] { product_api::update_product(3, Json{{"price", 65.0}, {"name", "Milk 1L"}, {"barcode", nullptr}}); },
         "PATCH", "/products/3", "", R"({"price":65.0,"name":"Milk 1L","barcode":null})"},
        {"list_categories", [] { product_api::list_categories(); }, "GET", "/products/categories", "", ""},
        {"delete_product", [] { product_api::delete_product(3); }, "DELETE", "/products/3", "", ""},
        {"stock_adjust", [] { product_api::stock_adjust(3, -2, "Damaged"); }, "POST", "/products/3/stock-adjust", "",
         R"({"delta":-2,"reason":"Damaged"})"},
        // receiving_api
        {"receive_goods without reference",
         [] { receiving_api::receive_goods(4, "", Json::parse(R"([{"product_id":3,"quantity":10,"unit_cost":45.0}])")); },
         "POST", "/receiving", "",
         R"({"supplier_id":4,"reference_no":null,"notes":null,"items":[{"product_id":3,"quantity":10,"unit_cost":45.0}]})"},
        {"receive_goods with reference", [] { receiving_api::receive_goods(4, "INV-9", Json::array()); }, "POST",
         "/receiving", "", R"({"supplier_id":4,"reference_no":"INV-9","notes":null,"items":[]})"},
        {"list_receipts", [] { receiving_api::list_receipts(); }, "GET", "/receiving", "", ""},
        // report_api
        {"summary all time", [] { report_api::summary(); }, "GET", "/reports/summary", "", ""},
        {"summary range", [] { report_api::summary("2024-01-01", "2024-01-31"); }, "GET", "/reports/summary",
         "date_from=2024-01-01&date_to=2024-01-31", ""},
        {"top_products default", [] { report_api::top_products(); }, "GET", "/reports/top-products", "limit=10", ""},
        {"top_products from a date", [] { report_api::top_products("2024-01-01", "", 3); }, "GET",
         "/reports/top-products", "date_from=2024-01-01&limit=3", ""},
        {"revenue_by_day up to a date", [] { report_api::revenue_by_day("", "2024-01-31"); }, "GET",
         "/reports/revenue-by-day", "date_to=2024-01-31", ""},
        {"low_stock default", [] { report_api::low_stock(); }, "GET", "/reports/low-stock", "threshold=5", ""},
        {"low_stock threshold", [] { report_api::low_stock(8); }, "GET", "/reports/low-stock", "threshold=8", ""},
        // sale_api
        {"checkout without discount",
         [] { sale_api::checkout(Json::parse(R"([{"product_id":5,"quantity":2}])"), std::nullopt, kPayments); },
         "POST", "/sales", "",
         R"({"items":[{"product_id":5,"quantity":2}],"discount":null,"payments":[{"method":"cash","amount":120.0,"cash_tendered":200.0}],"terminal_name":"Till 1"})"},
        {"checkout with discount",
         [] { sale_api::checkout(Json::array(), Json{{"type", "percent"}, {"value", 10}}, Json::array()); }, "POST",
         "/sales", "", R"({"items":[],"discount":{"type":"percent","value":10},"payments":[],"terminal_name":"Till 1"})"},
        {"refund",
         [] { sale_api::refund(9, Json::parse(R"([{"sale_item_id":21,"quantity":1}])"), "Damaged"); }, "POST",
         "/sales/9/refund", "",
         R"({"items":[{"sale_item_id":21,"quantity":1}],"reason":"Damaged","terminal_name":"Till 1"})"},
        {"list_sales", [] { sale_api::list_sales(); }, "GET", "/sales", "", ""},
        {"list_sales range", [] { sale_api::list_sales("2024-01-01", "2024-01-02"); }, "GET", "/sales",
         "date_from=2024-01-01&date_to=2024-01-02", ""},
        {"get_receipt_pdf_bytes", [] { EXPECT_EQ(sale_api::get_receipt_pdf_bytes(9), "%PDF-1.4"); }, "GET",
         kReceiptPath, "", ""},
        // settings_api
        {"get_settings", [] { settings_api::get_settings(); }, "GET", "/settings", "", ""},
        {"update_settings", [] { settings_api::update_settings(Json{{"store_name", "Duka"}, {"address", nullptr}}); },
         "PATCH", "/settings", "", R"({"store_name":"Duka","address":null})"},
        // supplier_api
        {"list_suppliers", [] { supplier_api::list_suppliers(); }, "GET", "/suppliers", "", ""},
        {"create_supplier", [] { supplier_api::create_supplier("Fresh Farms", "", "0700 111 222", ""); }, "POST",
         "/suppliers", "", R"({"name":"Fresh Farms","contact_name":null,"phone":"0700 111 222","email":null})"},
        // user_api
        {"list_users", [] { user_api::list_users(); }, "GET", "/users", "", ""},
        {"create_user", [] { user_api::create_user("brian", "Secret-1", "cashier"); }, "POST", "/users", "",
         R"({"username":"brian","password":"Secret-1","role":"cashier"})"},
        {"update_user",
         [] { user_api::update_user(5, Json{{"username", "brian"}, {"role", "manager"}, {"is_active", false}}); },
         "PATCH", "/users/5", "", R"({"username":"brian","role":"manager","is_active":false})"},
        {"deactivate_user", [] { user_api::deactivate_user(5); }, "DELETE", "/users/5", "", ""},
    };
    // Each case runs against the same server.
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to every failure raised in this iteration, so a failed
        // row can be identified.
        SCOPED_TRACE(c.name);
        // Recorded requests are cleared first so the count of one belongs to this call alone.
        server.clear_requests();
        // An ASSERT inside the loop returns from the whole test, so the first operation that
        // throws stops all later cases.
        ASSERT_NO_THROW(c.call());
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& sent = requests.front();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.path, c.path);
        EXPECT_EQ(sent.query, c.query);
        EXPECT_EQ(sent.body, c.body);
        // The JSON Content-Type header is expected exactly when a body is sent, and must be absent
        // otherwise.
        EXPECT_EQ(sent.header("Content-Type"),
                  c.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
    }
}

TEST_F(EndpointsTest, NoOpenDrawerIsJsonNull) {
    // This route reply replaces the fixture's default "{}" for this test only.
    server.reply("GET", "/cash-sessions/current", HttpReply::json("null"));
    // A JSON null answer is passed through as a null value rather than raising an error.
    EXPECT_TRUE(cash_session_api::current_session().is_null());
}

TEST_F(EndpointsTest, DownloadAnsweredWithJsonIsAnError) {
    // The receipt download is answered with a JSON object instead of PDF bytes.
    server.reply("GET", kReceiptPath, HttpReply::json(R"({"id":9})"));
    EXPECT_THROW(sale_api::get_receipt_pdf_bytes(9), ApiError);
}

TEST_F(EndpointsTest, RecordOperationAnsweredWithoutJsonIsAnError) {
    // A 200 answer with an HTML body, where a JSON record is expected, must raise ApiError rather
    // than return.
    server.reply("GET", "/settings", HttpReply::text("<html>proxy login</html>", 200, "text/html"));
    EXPECT_THROW(settings_api::get_settings(), ApiError);
}

}  // namespace
}  // namespace kavoru
