// Suppliers and goods receipts: stock and cost raised together, all or nothing.
#include "server_fixture.h"
#include "storage/core_schema.h"
#include "storage/db.h"

namespace kavoru::testing {
namespace {

class ServerReceiving : public ::testing::Test {
protected:
    InProcessServer server;
    // Declared after server, so the token is taken from a server that already exists.
    std::string admin = server.admin_token();

    // Posts a supplier with only a name, sending null for the optional contact fields; if the
    // reply has no id it returns 0 after the expectation has already failed.
    std::int64_t supplier(const std::string& name) {
        Reply r = server.call("POST", "/suppliers", admin,
                              Json{{"name", name}, {"contact_name", nullptr}, {"phone", nullptr}, {"email", nullptr}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json.value("id", std::int64_t{0});
    }
    Json product(std::int64_t id) { return server.call("GET", "/products/" + std::to_string(id), admin).json; }
};

TEST_F(ServerReceiving, SuppliersAreListedByNameAndANameClashIgnoringCaseIsRefused) {
    Reply created = server.call("POST", "/suppliers", admin,
                                Json{{"name", "  Mombasa Millers  "},
                                     {"contact_name", "Amina"},
                                     {"phone", "0712 000 111"},
                                     {"email", "orders@millers.example"}});
    ASSERT_EQ(created.status, 201) << created.body;
    // Surrounding blanks are trimmed before the name is stored.
    EXPECT_EQ(created.json["name"], "Mombasa Millers");
    EXPECT_EQ(created.json["contact_name"], "Amina");
    supplier("aqua springs");
    supplier("Bidco Traders");

    // A clash is found after trimming and ignoring case, and the refusal names the stored
    // spelling, not the one sent.
    for (const char* clash : {"Mombasa Millers", "MOMBASA MILLERS", " mombasa millers "}) {
        Reply r = server.call("POST", "/suppliers", admin, Json{{"name", clash}});
        EXPECT_EQ(r.status, 409) << clash;
        EXPECT_EQ(r.json["detail"], "A supplier named 'Mombasa Millers' already exists.") << clash;
    }

    Json list = server.call("GET", "/suppliers", admin).json;
    ASSERT_EQ(list.size(), 3u);
    // Ordering ignores case: "aqua springs" comes before "Bidco Traders" although a lowercase
    // letter sorts after every capital in plain byte order.
    EXPECT_EQ(list[0]["name"], "aqua springs");
    EXPECT_EQ(list[1]["name"], "Bidco Traders");
    EXPECT_EQ(list[2]["name"], "Mombasa Millers");
    // An optional field sent as null comes back as null, not as an empty string.
    EXPECT_TRUE(list[0]["email"].is_null());
}

TEST_F(ServerReceiving, SupplierNameIsRequiredAndOnlyStaffMayUseSuppliersOrReceipts) {
    // A blank, null, missing or non-string name is refused with 422.
    for (const Json& body : {Json{{"name", "   "}}, Json{{"name", nullptr}}, Json{{"phone", "1"}}, Json{{"name", 5}}}) {
        EXPECT_EQ(server.call("POST", "/suppliers", admin, body).status, 422) << body.dump();
    }
    std::string manager = server.user_token("mary", "manager");
    std::string cashier = server.user_token("carl", "cashier");
    // Managers count as staff here; cashiers are refused both reading and writing either resource.
    EXPECT_EQ(server.call("POST", "/suppliers", manager, Json{{"name", "Manager's pick"}}).status, 201);
    EXPECT_EQ(server.call("GET", "/receiving", manager).status, 200);
    // The cashier's body would also fail validation on /receiving, so the expected 403 means the
    // role is checked before the body.
    for (const char* path : {"/suppliers", "/receiving"}) {
        EXPECT_EQ(server.call("GET", path, cashier).status, 403) << path;
        EXPECT_EQ(server.call("POST", path, cashier, Json{{"name", "x"}}).status, 403) << path;
    }
}

TEST_F(ServerReceiving, AReceiptRaisesStockAndSetsTheCostOfEveryLine) {
    std::int64_t millers = supplier("Mombasa Millers");
    std::int64_t flour = server.create_product({{"name", "Flour 2kg"}, {"price", 210}, {"stock", 5}, {"cost_price", 150}});
    std::int64_t sugar = server.create_product({{"name", "Sugar 1kg"}, {"price", 160}, {"stock", 0}});

    // Flour goes from 5 to 25 in stock and its cost from 150 to 155.5; sugar's cost is set to 0,
    // which is accepted.
    Reply r = server.call("POST", "/receiving", admin,
                          Json{{"supplier_id", millers},
                               {"reference_no", "INV-0042"},
                               {"notes", nullptr},
                               {"items", Json::array({Json{{"product_id", flour}, {"quantity", 20}, {"unit_cost", 155.5}},
                                                      Json{{"product_id", sugar}, {"quantity", 12}, {"unit_cost", 0}}})}});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json["supplier_name"], "Mombasa Millers");
    EXPECT_EQ(r.json["reference_no"], "INV-0042");
    // Nineteen characters is the width of the created_at values written by hand in the schema test
    // below.
    EXPECT_EQ(r.json["created_at"].get<std::string>().size(), 19u);
    ASSERT_EQ(r.json["items"].size(), 2u);
    EXPECT_EQ(r.json["items"][0]["product_name"], "Flour 2kg");
    EXPECT_EQ(r.json["items"][0]["quantity"], 20);
    EXPECT_DOUBLE_EQ(r.json["items"][0]["unit_cost"].get<double>(), 155.5);
    EXPECT_EQ(r.json["items"][1]["product_name"], "Sugar 1kg");

    EXPECT_EQ(product(flour)["stock"], 25);
    EXPECT_DOUBLE_EQ(product(flour)["cost_price"].get<double>(), 155.5);
    EXPECT_EQ(product(sugar)["stock"], 12);
    EXPECT_DOUBLE_EQ(product(sugar)["cost_price"].get<double>(), 0.0);

    // The same product twice in one delivery counts both lines; the last cost stands.
    Reply again = server.call("POST", "/receiving", admin,
                              Json{{"supplier_id", millers},
                                   {"items", Json::array({Json{{"product_id", flour}, {"quantity", 1}, {"unit_cost", 160}},
                                                          Json{{"product_id", flour}, {"quantity", 2}, {"unit_cost", 158}}})}});
    ASSERT_EQ(again.status, 201) << again.body;
    // 5 + 20 from the first receipt, then 1 + 2 here, gives 28; the cost is that of the later
    // line, 158.
    EXPECT_EQ(product(flour)["stock"], 28);
    EXPECT_DOUBLE_EQ(product(flour)["cost_price"].get<double>(), 158.0);

    Json list = server.call("GET", "/receiving", admin).json;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], again.json["id"]);  // newest first
    EXPECT_EQ(list[1]["id"], r.json["id"]);
    // Listed receipts carry their lines with product names, as the one returned on creation does.
    EXPECT_EQ(list[1]["items"][1]["product_name"], "Sugar 1kg");
}

TEST_F(ServerReceiving, OneBadLineRefusesTheWholeReceiptAndChangesNothing) {
    std::int64_t millers = supplier("Mombasa Millers");
    std::int64_t flour = server.create_product({{"name", "Flour 2kg"}, {"price", 210}, {"stock", 5}, {"cost_price", 150}});
    std::int64_t gone = server.create_product({{"name", "Old stock"}, {"price", 1}});
    ASSERT_EQ(server.call("DELETE", "/products/" + std::to_string(gone), admin).status, 200);
    // Every case puts this valid line first, so a receipt applied line by line before failing
    // would show up as extra flour stock or a changed cost.
    const Json good = Json{{"product_id", flour}, {"quantity", 10}, {"unit_cost", 170}};

    struct Case { const char* name; Json body; int status; };
    // Missing products or suppliers, and a deleted product, give 404; malformed lines, quantities
    // that are not positive whole numbers, negative or missing costs, and empty or missing item
    // lists give 422.
    const Case cases[] = {
        {"unknown product", Json{{"supplier_id", millers}, {"items", {good, Json{{"product_id", 9999}, {"quantity", 1}, {"unit_cost", 1}}}}}, 404},
        {"deleted product", Json{{"supplier_id", millers}, {"items", {good, Json{{"product_id", gone}, {"quantity", 1}, {"unit_cost", 1}}}}}, 404},
        {"zero quantity", Json{{"supplier_id", millers}, {"items", {good, Json{{"product_id", flour}, {"quantity", 0}, {"unit_cost", 1}}}}}, 422},
        {"negative quantity", Json{{"supplier_id", millers}, {"items", {good, Json{{"product_id", flour}, {"quantity", -3}, {"unit_cost", 1}}}}}, 422},
        {"fractional quantity", Json{{"supplier_id", millers}, {"items", {good, Json{{"product_id", flour}, {"quantity", 1.5}, {"unit_cost", 1}}}}}, 422},
        {"negative cost", Json{{"supplier_id", millers}, {"items", {good, Json{{"product_id", flour}, {"quantity", 1}, {"unit_cost", -0.01}}}}}, 422},
        {"cost missing", Json{{"supplier_id", millers}, {"items", {good, Json{{"product_id", flour}, {"quantity", 1}}}}}, 422},
        {"line not an object", Json{{"supplier_id", millers}, {"items", {good, 7}}}, 422},
        {"no lines", Json{{"supplier_id", millers}, {"items", Json::array()}}, 422},
        {"items missing", Json{{"supplier_id", millers}}, 422},
        {"unknown supplier", Json{{"supplier_id", 4242}, {"items", {good}}}, 404},
        {"supplier missing", Json{{"items", {good}}}, 422},
    };
    for (const Case& c : cases) {
        Reply r = server.call("POST", "/receiving", admin, c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        // Every refusal carries a readable detail string, whatever its status.
        EXPECT_TRUE(r.json["detail"].is_string()) << c.name;
    }
    // The zero-quantity case again: the detail names the failing line by its position counting
    // from 1.
    Reply line_named = server.call("POST", "/receiving", admin, cases[2].body);
    EXPECT_EQ(line_named.json["detail"], "Line 2: the quantity must be above zero.");

    // After all twelve refusals flour still has its 5 units and 150 cost, and no receipt was
    // stored.
    EXPECT_EQ(product(flour)["stock"], 5);
    EXPECT_DOUBLE_EQ(product(flour)["cost_price"].get<double>(), 150.0);
    EXPECT_TRUE(server.call("GET", "/receiving", admin).json.empty());
}

TEST(ServerReceivingSchema, AStoreFromBeforeSuppliersGainsTheTablesAndKeepsItsProducts) {
    TempDir old_store;
    const auto data = old_store.path() / "data";
    std::filesystem::create_directories(data);
    {
        // Only the core migrations are run, giving a store without the supplier and receipt
        // tables; the block closes the database before the server opens the same file.
        server::Db db(data / "kavoru.db");
        db.migrate(server::core_migrations());
        db.transaction([](SQLite::Database& c) {
            // The first row in an empty table gets id 1, which the receipt below posts against.
            c.exec("INSERT INTO products (name, price, stock, created_at, updated_at) "
                   "VALUES ('Kept', 5, 3, '2024-01-01T00:00:00', '2024-01-01T00:00:00')");
        });
    }
    // Opening the old data directory must add the missing tables without losing existing rows.
    InProcessServer server([&](server::ServerConfig& config) { config.data_dir = data; });
    std::string admin = server.admin_token();
    Reply supplier = server.call("POST", "/suppliers", admin, Json{{"name", "First supplier"}});
    ASSERT_EQ(supplier.status, 201) << supplier.body;
    Reply receipt = server.call("POST", "/receiving", admin,
                                Json{{"supplier_id", supplier.json["id"]},
                                     {"items", {Json{{"product_id", 1}, {"quantity", 2}, {"unit_cost", 4}}}}});
    ASSERT_EQ(receipt.status, 201) << receipt.body;
    // 3 units from before plus 2 received gives 5.
    EXPECT_EQ(server.call("GET", "/products/1", admin).json["stock"], 5);
}

}  // namespace
}  // namespace kavoru::testing
