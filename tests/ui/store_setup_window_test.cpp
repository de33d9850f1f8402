// The store setup wizard: its checks and what it sends (a test HTTP server that records the
// requests), and sample products on the real store server.
#include "ui/store_setup_window.h"

#include <algorithm>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "api/json.h"
#include "api/product_api.h"
#include "api/settings_api.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "server_process.h"
#include "session.h"
#include "settings_cache.h"
#include "store_accounts.h"
#include "test_http_server.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::StoreSetupWindow;

// The fake server answers GET and PATCH /settings with these settings, and fake_store seeds the
// cache with them. The tax 16.0 and threshold 3 come back in the form as "16" and "3".
constexpr const char* kSettings =
    R"({"store_name":"Corner Shop","currency_symbol":"USD","tax_rate_percent":16.0,"low_stock_threshold":3,)"
    R"("business_mode":"retail","setup_completed":false})";

class StoreSetupTest : public ::testing::Test {
protected:
    // The wizard is parented to root_, so deleting root_ in the destructor removes any wizard
    // still open.
    StoreSetupTest() : root_(new QWidget) {}
    ~StoreSetupTest() override {
        // Pumps events for 50 ms so queued replies and deferred deletes finish before root_ goes
        // and the cache is cleared.
        process_events_for(50);
        delete root_.data();
        settings_cache().set_data(Json::object());
    }

    // A store on the test server: settings as given, a catalogue empty or not.
    void fake_store(bool empty_catalogue) {
        // emplace replaces any earlier environment, so loops and the real-server test can point at
        // a different URL.
        env_.emplace(server_.url());
        session().set_login("token-1", Json{{"id", 1}, {"username", "admin"}, {"role", "admin"}});
        // These are canned replies by method and path. Tests override one by calling server_.reply
        // again for the same method and path after fake_store.
        server_.reply("GET", "/settings", HttpReply::json(kSettings));
        server_.reply("GET", "/products", HttpReply::json(empty_catalogue ? "[]" : R"([{"id":1,"name":"Tea"}])"));
        server_.reply("PATCH", "/settings", HttpReply::json(kSettings));
        server_.reply("POST", "/admin/sample-data", HttpReply::json(R"({"created":12,"business_mode":"retail"})"));
        // The cache is seeded directly, so the form's prefilled values come from here. Opening the
        // wizard makes no GET /settings request.
        settings_cache().set_data(Json::parse(kSettings));
    }
    // done_ counts calls of the wizard's finished callback.
    void open() { window_ = new StoreSetupWindow(root_, [this] { ++done_; }); }

    template <typename T>
    T* child(const char* name) {
        // Looks up a child by object name. A missing widget, or a wizard already gone, fails the
        // test with that name.
        T* w = window_ ? window_->findChild<T*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void set_text(const char* name, const QString& text) {
        auto* e = child<QLineEdit>(name);
        e->clear();
        // Clears the field and then types the text key by key, as a user would, instead of calling
        // setText.
        QTest::keyClicks(e, text);
    }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // Keeps only the recorded requests with exactly this method and path, in the order they
    // arrived.
    std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) {
        std::vector<RecordedRequest> out;
        for (const auto& r : server_.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }
    bool closed() {
        // Waits up to 3000 ms for both conditions: the wizard destroyed, with the QPointer nulled,
        // and the finished callback called.
        return wait_until([this] { return window_.isNull() && done_ > 0; }, 3000);
    }

    TestHttpServer server_;
    std::optional<TillEnvironment> env_;
    DialogScript dialogs_;
    QPointer<QWidget> root_;
    QPointer<StoreSetupWindow> window_;
    int done_ = 0;
};

// ------------------------------------------------------------------ Finish: refused

struct RefusedCase {
    const char* name;
    QString store_name;
    QString currency;
    QString tax;
    QString low_stock;
    QString message;
};

class FinishRefused : public StoreSetupTest, public ::testing::WithParamInterface<RefusedCase> {};

// The catalogue is empty here, so samples are offered and ticked. A refused Finish must still send
// neither the PATCH nor the sample request. It shows one error owned by the wizard and leaves the
// wizard open with Finish enabled.
TEST_P(FinishRefused, ShowsTheFirstFailingCheckAndSendsNothing) {
    const RefusedCase& c = GetParam();
    fake_store(true);
    open();
    set_text("storeNameLineEdit", c.store_name);
    set_text("currencySymbolLineEdit", c.currency);
    set_text("taxRateLineEdit", c.tax);
    set_text("lowStockLineEdit", c.low_stock);
    // Queues the answer for the error box so the click does not block on it.
    dialogs_.answer_ok();
    click("finishSetupButton");

    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs_.seen()[0].title, "Store Setup");
    EXPECT_EQ(dialogs_.seen()[0].text, c.message);
    EXPECT_EQ(dialogs_.seen()[0].owner, window_.data());
    EXPECT_TRUE(requests("PATCH", "/settings").empty());
    EXPECT_TRUE(requests("POST", "/admin/sample-data").empty());
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(child<QPushButton>("finishSetupButton")->isEnabled());
    EXPECT_EQ(done_, 0);
}

// The cases fix the order of the checks: name, then currency, then whether both numbers parse,
// then the tax range, then the low stock sign. In "NumbersBeforeRange", -5 would fail the range
// check, but "abc" fails parsing first. "nan" and "inf" parse but fail the range check. The low
// stock value must be whole, so "5.0" is refused.
INSTANTIATE_TEST_SUITE_P(
    StoreSetup, FinishRefused,
    ::testing::Values(
        RefusedCase{"BlankStoreName", "   ", "KES", "0", "5", "Enter a store name."},
        RefusedCase{"NameBeforeCurrency", "", "", "x", "-1", "Enter a store name."},
        RefusedCase{"BlankCurrency", "Shop", " ", "0", "5", "Enter a currency symbol."},
        RefusedCase{"DecimalComma", "Shop", "KES", "7,5", "5", "Tax rate and low stock warning must be numbers."},
        RefusedCase{"TaxNotANumber", "Shop", "KES", "abc", "5", "Tax rate and low stock warning must be numbers."},
        RefusedCase{"HexIsNoDecimal", "Shop", "KES", "0x10", "5", "Tax rate and low stock warning must be numbers."},
        RefusedCase{"LowStockWithDecimals", "Shop", "KES", "7.5", "5.0",
                    "Tax rate and low stock warning must be numbers."},
        RefusedCase{"NumbersBeforeRange", "Shop", "KES", "-5", "abc",
                    "Tax rate and low stock warning must be numbers."},
        RefusedCase{"TaxBelowZero", "Shop", "KES", "-0.5", "5", "Tax rate must be between 0 and 100."},
        RefusedCase{"TaxAboveHundred", "Shop", "KES", "100.5", "5", "Tax rate must be between 0 and 100."},
        RefusedCase{"TaxNaN", "Shop", "KES", "nan", "5", "Tax rate must be between 0 and 100."},
        RefusedCase{"TaxInfinite", "Shop", "KES", "inf", "5", "Tax rate must be between 0 and 100."},
        RefusedCase{"RangeBeforeNegativeLowStock", "Shop", "KES", "101", "-1", "Tax rate must be between 0 and 100."},
        RefusedCase{"NegativeLowStock", "Shop", "KES", "16", "-1", "Low stock warning cannot be negative."}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ Finish: accepted

struct AcceptedCase {
    const char* name;
    QString store_name;
    QString currency;
    QString tax;
    QString low_stock;
    int mode_index;
    const char* body;  // the PATCH body, exactly
};

class FinishAccepted : public StoreSetupTest, public ::testing::WithParamInterface<AcceptedCase> {};

// The catalogue is not empty, so no checkbox appears and no samples are sent. The PATCH body is
// compared both as JSON and as an exact string.
TEST_P(FinishAccepted, SendsTheTrimmedValuesAndClosesOnce) {
    const AcceptedCase& c = GetParam();
    fake_store(false);
    open();
    set_text("storeNameLineEdit", c.store_name);
    set_text("currencySymbolLineEdit", c.currency);
    set_text("taxRateLineEdit", c.tax);
    set_text("lowStockLineEdit", c.low_stock);
    child<QComboBox>("businessModeComboBox")->setCurrentIndex(c.mode_index);
    click("finishSetupButton");

    ASSERT_TRUE(closed());
    EXPECT_TRUE(dialogs_.seen().empty());
    const auto patches = requests("PATCH", "/settings");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(Json::parse(patches[0].body), Json::parse(c.body));
    // The string comparison adds formatting and member order, as the expected body serialises, to
    // the JSON equality above.
    EXPECT_EQ(patches[0].body, Json::parse(c.body).dump());  // members in this order
    // Catalogue not empty: no samples offered, none requested.
    EXPECT_TRUE(requests("POST", "/admin/sample-data").empty());
    process_events_for(50);
    EXPECT_EQ(done_, 1);
}

// Text fields are trimmed, e.g. "  Mama's Kitchen " becomes "Mama's Kitchen". Index 1 of the mode
// box is restaurant. "1e1" becomes 10.0 and "+3" becomes 3. 100 is accepted as the upper bound.
// Blank numeric fields count as 0.
INSTANTIATE_TEST_SUITE_P(
    StoreSetup, FinishAccepted,
    ::testing::Values(
        AcceptedCase{"DecimalPoint", "  Mama's Kitchen ", " KSh ", "7.5", "10", 1,
                     R"({"store_name":"Mama's Kitchen","currency_symbol":"KSh","tax_rate_percent":7.5,)"
                     R"("low_stock_threshold":10,"business_mode":"restaurant","setup_completed":true})"},
        AcceptedCase{"ExponentAndSignedWhole", "Shop", "$", "1e1", "+3", 0,
                     R"({"store_name":"Shop","currency_symbol":"$","tax_rate_percent":10.0,)"
                     R"("low_stock_threshold":3,"business_mode":"retail","setup_completed":true})"},
        AcceptedCase{"HundredIsAllowed", "Shop", "$", "100", "0", 0,
                     R"({"store_name":"Shop","currency_symbol":"$","tax_rate_percent":100.0,)"
                     R"("low_stock_threshold":0,"business_mode":"retail","setup_completed":true})"},
        AcceptedCase{"BlanksAreZero", "Shop", "$", "  ", "", 0,
                     R"({"store_name":"Shop","currency_symbol":"$","tax_rate_percent":0.0,)"
                     R"("low_stock_threshold":0,"business_mode":"retail","setup_completed":true})"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ layout and pre-filled values

TEST_F(StoreSetupTest, PrefilledFromTheSettingsCache) {
    struct Case {
        const char* name;
        const char* settings;
        QString store, currency, tax, low, mode;
    };
    const QString retail = "Retail — scan and pay at the counter";
    const QString restaurant = "Restaurant — open orders, settle later";
    // Each case reseeds the cache after fake_store, opens a new wizard and deletes it at the end
    // of the iteration.
    for (const Case& c : {
             // A whole tax of 16.0 is shown as "16", while 7.5 keeps its fraction.
             Case{"WholeTax", kSettings, "Corner Shop", "USD", "16", "3", retail},
             Case{"FractionalTaxRestaurant",
                  R"({"store_name":"Cafe","currency_symbol":"€","tax_rate_percent":7.5,"low_stock_threshold":0,)"
                  R"("business_mode":"restaurant"})",
                  "Cafe", "€", "7.5", "0", restaurant},
             Case{"NullTextsLeaveEntriesEmpty",
                  R"({"store_name":null,"currency_symbol":null,"tax_rate_percent":0,"low_stock_threshold":5,)"
                  R"("business_mode":"bakery"})",
                  "", "", "0", "5", retail},
         }) {
        SCOPED_TRACE(c.name);
        fake_store(false);
        settings_cache().set_data(Json::parse(c.settings));
        open();
        EXPECT_EQ(child<QLineEdit>("storeNameLineEdit")->text(), c.store);
        EXPECT_EQ(child<QLineEdit>("currencySymbolLineEdit")->text(), c.currency);
        EXPECT_EQ(child<QLineEdit>("taxRateLineEdit")->text(), c.tax);
        EXPECT_EQ(child<QLineEdit>("lowStockLineEdit")->text(), c.low);
        EXPECT_EQ(child<QComboBox>("businessModeComboBox")->currentText(), c.mode);
        delete window_.data();
    }
}

TEST_F(StoreSetupTest, WindowIsModalWithItsTitleAndButtons) {
    fake_store(true);
    open();
    EXPECT_EQ(window_->windowTitle(), "Set Up Your Store");
    EXPECT_EQ(window_->size(), QSize(560, 580));
    EXPECT_EQ(window_->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(child<QLabel>("subtitleLabel")->text(), "A few details now, all changeable later under Settings");
    auto* finish = child<QPushButton>("finishSetupButton");
    auto* skip = child<QPushButton>("skipButton");
    EXPECT_EQ(finish->text(), "Finish Setup");
    EXPECT_EQ(skip->text(), "Skip for now");
    // Skip must sit to the left of Finish.
    EXPECT_LT(skip->geometry().right(), finish->geometry().left());
    auto* mode = child<QComboBox>("businessModeComboBox");
    EXPECT_FALSE(mode->isEditable());
    // The box is not editable and has exactly two entries: index 0 is retail and index 1 is
    // restaurant.
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(mode->itemText(0), "Retail — scan and pay at the counter");
    EXPECT_EQ(mode->itemText(1), "Restaurant — open orders, settle later");
}

// ------------------------------------------------------------------ sample products

TEST_F(StoreSetupTest, CatalogueCheckDecidesWhetherSamplesAreOffered) {
    struct Case {
        const char* name;
        HttpReply products;
        bool offered;
        const char* log_line;  // "" for none
    };
    // The GET /products reply decides the offer. An empty array offers a ticked checkbox. A
    // non-empty list, or a 500 error, offers nothing, and only the error logs the warning line.
    for (const Case& c : {Case{"Empty", HttpReply::json("[]"), true, ""},
                          Case{"HasProducts", HttpReply::json(R"([{"id":1,"name":"Tea"}])"), false, ""},
                          Case{"CheckFails", HttpReply::json(R"({"detail":"boom"})", 500), false,
                               "WARNING Could not check whether the catalogue is empty"}}) {
        SCOPED_TRACE(c.name);
        fake_store(true);
        server_.reply("GET", "/products", c.products);
        open();
        EXPECT_EQ(window_->samples_offered(), c.offered);
        auto* box = window_->findChild<QCheckBox*>("sampleProductsCheckBox");
        EXPECT_EQ(box != nullptr, c.offered);
        if (box) {
            EXPECT_TRUE(box->isChecked());
            EXPECT_EQ(box->text(), "Add sample products so I can try a sale straight away");
        }
        const auto lines = env_->log_lines();
        const bool logged = std::find(lines.begin(), lines.end(), std::string(c.log_line)) != lines.end();
        // An empty log_line means no line is expected, so logged must then be false.
        EXPECT_EQ(logged, std::string(c.log_line).size() > 0);
        delete window_.data();
    }
}

// With the box unticked, only the settings PATCH is sent.
TEST_F(StoreSetupTest, UntickedSamplesAreNotRequested) {
    fake_store(true);
    open();
    child<QCheckBox>("sampleProductsCheckBox")->setChecked(false);
    click("finishSetupButton");
    ASSERT_TRUE(closed());
    EXPECT_EQ(requests("PATCH", "/settings").size(), 1u);
    EXPECT_TRUE(requests("POST", "/admin/sample-data").empty());
}

// A 409 on the sample request comes after the settings were saved. The warning quotes the server's
// detail after a blank line, is logged, and the wizard still closes.
TEST_F(StoreSetupTest, FailedSampleProductsWarnAfterSavingAndStillClose) {
    fake_store(true);
    server_.reply("POST", "/admin/sample-data",
                  HttpReply::json(R"({"detail":"The catalogue already has products."})", 409));
    open();
    dialogs_.answer_ok();
    click("finishSetupButton");

    ASSERT_TRUE(closed());
    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs_.seen()[0].title, "Sample Products");
    EXPECT_EQ(dialogs_.seen()[0].text,
              "Your settings were saved, but the sample products could not be added:\n\n"
              "The catalogue already has products.");
    EXPECT_EQ(requests("PATCH", "/settings").size(), 1u);
    const auto lines = env_->log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "WARNING Could not load sample products: The catalogue already has products."),
              lines.end());
}

// A 422 on the PATCH shows its detail text and keeps the wizard open with Finish enabled again.
// The sample request is never sent, so samples are requested only after a successful save.
TEST_F(StoreSetupTest, FailedSaveKeepsTheWizardOpenAndLoadsNoSamples) {
    fake_store(true);
    server_.reply("PATCH", "/settings", HttpReply::json(R"({"detail":"Tax rate out of range"})", 422));
    open();
    dialogs_.answer_ok();
    click("finishSetupButton");

    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].title, "Could Not Save Settings");
    EXPECT_EQ(dialogs_.seen()[0].text, "Tax rate out of range");
    EXPECT_TRUE(requests("POST", "/admin/sample-data").empty());
    process_events_for(50);
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(child<QPushButton>("finishSetupButton")->isEnabled());
    EXPECT_EQ(done_, 0);
}

// The admin is prepared on a real server with a fresh store, and the cache is refreshed from it.
// Setup is not yet complete and the catalogue is empty, so samples must be offered.
TEST_F(StoreSetupTest, SampleProductsOnTheRealServer) {
    ServerProcess server;
    env_.emplace(server.url());
    prepare_admin();
    settings_cache().refresh();
    ASSERT_FALSE(settings_cache().setup_completed());
    open();
    ASSERT_TRUE(window_->samples_offered());
    set_text("storeNameLineEdit", "Mama's Kitchen");
    child<QComboBox>("businessModeComboBox")->setCurrentIndex(1);
    click("finishSetupButton");

    ASSERT_TRUE(closed());
    EXPECT_TRUE(dialogs_.seen().empty());
    // The cache was refreshed before the dashboard is built.
    EXPECT_TRUE(settings_cache().setup_completed());
    EXPECT_EQ(settings_cache().business_mode(), "restaurant");
    EXPECT_EQ(settings_cache().store_name(), "Mama's Kitchen");
    const Json products = product_api::list_products();
    ASSERT_TRUE(products.is_array());
    EXPECT_FALSE(products.empty());
    const auto lines = env_->log_lines();
    // For example, 12 products created gives "INFO Loaded 12 sample products (restaurant)".
    const std::string expected = "INFO Loaded " + std::to_string(products.size()) + " sample products (restaurant)";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

// ------------------------------------------------------------------ skip

TEST_F(StoreSetupTest, SkipByButtonOrCloseButtonMarksSetupDoneOnce) {
    // Both paths reuse the same server, so the recorded requests and done_ are reset for each
    // pass. Skipping sends only {"setup_completed":true}, never samples.
    for (const char* how : {"button", "close"}) {
        SCOPED_TRACE(how);
        fake_store(true);
        server_.clear_requests();
        done_ = 0;
        open();
        if (std::string(how) == "button")
            click("skipButton");
        else
            window_->close();
        ASSERT_TRUE(closed());
        const auto patches = requests("PATCH", "/settings");
        ASSERT_EQ(patches.size(), 1u);
        EXPECT_EQ(patches[0].body, R"({"setup_completed":true})");
        EXPECT_TRUE(requests("POST", "/admin/sample-data").empty());
        // Exactly one GET, since the cache was seeded directly and not fetched when the wizard
        // opened.
        EXPECT_EQ(requests("GET", "/settings").size(), 1u);  // the refresh at close
        process_events_for(50);
        EXPECT_EQ(done_, 1);
    }
}

// Skip has started closing, but the wizard still exists in this turn of the event loop.
TEST_F(StoreSetupTest, SecondCloseRequestIsIgnored) {
    fake_store(true);
    open();
    StoreSetupWindow* window = window_.data();
    click("skipButton");
    // Still in this turn of the event loop: the window has not been destroyed yet.
    window->skip();
    window->finish();
    window->close();
    ASSERT_TRUE(closed());
    process_events_for(50);
    // The later skip, finish and close calls add nothing: one callback, one PATCH and one refresh.
    EXPECT_EQ(done_, 1);
    EXPECT_EQ(requests("PATCH", "/settings").size(), 1u);
    EXPECT_EQ(requests("GET", "/settings").size(), 1u);
}

// A 503 on the skip's PATCH shows no dialog. It only logs the warning, and the wizard closes
// anyway.
TEST_F(StoreSetupTest, FailedSkipIsLoggedAndStillCloses) {
    fake_store(true);
    server_.reply("PATCH", "/settings", HttpReply::json(R"({"detail":"read-only"})", 503));
    open();
    click("skipButton");
    ASSERT_TRUE(closed());
    EXPECT_TRUE(dialogs_.seen().empty());
    const auto lines = env_->log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WARNING Could not record that setup was skipped"), lines.end());
}

}  // namespace
}  // namespace kavoru
