// The sales page against a store server on loopback that serves a product list of the test's
// choosing and records the checkout: totals, the tender rules, the Enter rule of the search
// entry, the pills and the grid.
#include "ui/sales_tab.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "api/json.h"
#include "config.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "settings_cache.h"
#include "test_http_server.h"
#include "ui/receipt_preview_window.h"
#include "ui/sales_product_grid.h"
#include "ui/theme.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::SalesTab;

// Builds one catalogue entry in the shape the server sends. Category and barcode default to JSON
// null so tests can tell null apart from an empty string, as the pill and Enter cases do.
Json product(std::int64_t id, const std::string& name, double price, std::int64_t stock, Json category = nullptr,
             Json barcode = nullptr) {
    return Json{{"id", id},         {"name", name},          {"price", price},
                {"stock", stock},   {"category", category},  {"barcode", barcode}};
}

// One dialog the tab is expected to raise, compared field by field and in order against what the
// DialogScript recorded.
struct Expected {
    DialogKind kind;
    QString title;
    QString text;
};

// Widgets in screen order (top to bottom, then left to right).
template <typename W>
std::vector<W*> in_screen_order(QWidget* root, const char* name) {
    QApplication::processEvents();  // rows added to a shown panel appear from the event loop
    std::vector<W*> out;
    // Only widgets visible relative to root are kept, so cards or rows hidden by a filter or by
    // the grid are left out.
    for (W* w : root->findChildren<W*>(name)) {
        if (w->isVisibleTo(root)) out.push_back(w);
    }
    // Positions are mapped into root's coordinates so widgets in different sub-layouts compare on
    // one axis. Equal y falls back to x, so a grid row reads left to right: a card at (0,10) comes
    // before (200,10), which comes before (0,120).
    std::sort(out.begin(), out.end(), [root](W* a, W* b) {
        const QPoint pa = a->mapTo(root, QPoint(0, 0)), pb = b->mapTo(root, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return out;
}

// A store server whose GET /products answers from `catalogue`: a product matches a search when
// its name contains the text (case-insensitive) or its barcode contains it. POST /sales
// answers `sale_reply` and keeps the body.
class SalesTabTest : public ::testing::Test {
protected:
    // env_ is built from server_.url(), which works only because server_ is declared before env_
    // and members initialise in declaration order. The low stock threshold of 5 set here is what
    // gives a stock-5 card the "danger" role and a stock-6 card "dark".
    SalesTabTest() : env_(server_.url()) {
        theme::apply(*static_cast<QApplication*>(QApplication::instance()));
        settings_cache().set_data(Json{{"store_name", "Corner Shop"},
                                       {"currency_symbol", "KES"},
                                       {"tax_rate_percent", 0},
                                       {"low_stock_threshold", 5}});
        // The search is fully decoded so spaces and symbols typed in the entry compare as typed.
        // An empty search returns the whole catalogue, which is what a reload without a search
        // receives.
        server_.on("GET", "/products", [this](const RecordedRequest& request) {
            const QString search = QUrlQuery(QString::fromStdString(request.query))
                                       .queryItemValue("search", QUrl::FullyDecoded);
            std::lock_guard lock(mutex_);
            // Answers 503 with a detail body; FailedLoadKeepsTheListAndSaysSo expects that detail
            // verbatim as the dialog text.
            if (products_fail_) return HttpReply::json(R"({"detail":"Database is locked"})", 503);
            Json out = Json::array();
            for (const Json& p : catalogue_) {
                const QString name = QString::fromStdString(get_string(p, "name"));
                const QString barcode = QString::fromStdString(get_string(p, "barcode"));
                // The name match ignores case but the barcode match does not. So "123" returns
                // Cola 123 and Pack 123 by name and Crisps by barcode, which lets EnterRule check
                // that an exact barcode beats several name hits.
                if (search.isEmpty() || name.contains(search, Qt::CaseInsensitive) || barcode.contains(search))
                    out.push_back(p);
            }
            return HttpReply::json(out.dump());
        });
        // Every checkout gets sale_reply_ as read at request time, so a test can swap it before
        // pressing Complete. The body is read back later from the server's request record by
        // last_checkout.
        server_.on("POST", "/sales", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex_);
            return sale_reply_;
        });
    }
    // The body runs before members are destroyed, so the server and environment still exist while
    // the tab is deleted.
    ~SalesTabTest() override { delete tab_; }

    void set_catalogue(Json products) {
        std::lock_guard lock(mutex_);
        catalogue_ = std::move(products);
    }
    void set_products_fail(bool fail) {
        std::lock_guard lock(mutex_);
        products_fail_ = fail;
    }

    // The tab has no parent and a fixed size so the grid width, and thus cards per row, is known.
    // processEvents lets the first product load and layout finish before the test inspects cards.
    SalesTab* open(QSize size = {1200, 800}) {
        tab_ = new SalesTab(nullptr);
        tab_->resize(size);
        tab_->show();
        QApplication::processEvents();
        return tab_;
    }

    // Looks a widget up by object name anywhere under the tab. A missing name records a non-fatal
    // failure naming it and returns null.
    template <typename W>
    W* child(const char* name) const {
        W* w = tab_->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* search() const { return child<QLineEdit>("searchLineEdit"); }
    QLineEdit* amount() const { return child<QLineEdit>("amountLineEdit"); }
    QPushButton* complete() const { return child<QPushButton>("completeSaleButton"); }
    QString remaining() const { return child<QLabel>("remainingLabel")->text(); }

    // Card names in reading order, taken from each visible card's name label.
    QStringList card_names() const {
        QStringList out;
        for (QFrame* card : in_screen_order<QFrame>(tab_, "productCardFrame"))
            out << card->findChild<QLabel*>("productNameLabel")->text();
        return out;
    }
    // Matches the name label exactly; with no match it records a failure and returns null.
    QFrame* card(const QString& name) const {
        for (QFrame* c : in_screen_order<QFrame>(tab_, "productCardFrame")) {
            if (c->findChild<QLabel*>("productNameLabel")->text() == name) return c;
        }
        ADD_FAILURE() << "no card " << name.toStdString();
        return nullptr;
    }
    void add(const QString& name) {
        QTest::mouseClick(card(name)->findChild<QPushButton*>("addToCartButton"), Qt::LeftButton);
    }
    // Appends "*" to a pill whose kvRole property is "primary", the mark of the selected pill,
    // giving for example {"All*", "Kitchen"}.
    QStringList pills() const {
        QStringList out;
        for (QPushButton* p : in_screen_order<QPushButton>(tab_, "categoryPillButton")) {
            out << p->text() + (p->property("kvRole").toString() == "primary" ? "*" : "");
        }
        return out;
    }
    // Clicks the first visible pill with exactly that text.
    void press_pill(const QString& text) {
        for (QPushButton* p : in_screen_order<QPushButton>(tab_, "categoryPillButton")) {
            if (p->text() == text) return QTest::mouseClick(p, Qt::LeftButton);
        }
        ADD_FAILURE() << "no pill " << text.toStdString();
    }
    // "name xqty = amount" for each cart line.
    QStringList cart_lines() const {
        QStringList out;
        for (QWidget* row : in_screen_order<QWidget>(tab_, "cartLineWidget")) {
            out << QString("%1 x%2 = %3")
                       .arg(row->findChild<QLabel*>("cartNameLabel")->text(),
                            row->findChild<QLabel*>("cartQuantityLabel")->text(),
                            row->findChild<QLabel*>("cartAmountLabel")->text());
        }
        return out;
    }
    // line is zero-based in screen order; the ASSERT returns from the helper before indexing past
    // the rows.
    void press_in_line(int line, const char* button) {
        auto rows = in_screen_order<QWidget>(tab_, "cartLineWidget");
        ASSERT_LT(line, static_cast<int>(rows.size()));
        QTest::mouseClick(rows[line]->findChild<QPushButton*>(button), Qt::LeftButton);
    }
    // Each totals row as "name value", e.g. "Discount -KES 20.00". Rows the tab hides, such as
    // Discount when there is none, are absent.
    QStringList totals() const {
        QStringList out;
        for (QWidget* row : in_screen_order<QWidget>(tab_, "totalRowWidget")) {
            out << row->findChild<QLabel*>("totalNameLabel")->text() + " " +
                       row->findChild<QLabel*>("totalValueLabel")->text();
        }
        return out;
    }
    QStringList payment_lines() const {
        QStringList out;
        for (QLabel* l : in_screen_order<QLabel>(tab_, "paymentLineLabel")) out << l->text();
        return out;
    }
    // Picks an entry of a drop-down with the keyboard, as a user does.
    static void choose(QComboBox* combo, const QString& text) {
        // findText gives the target index, then each arrow press moves one entry toward it, at
        // most ten presses. The final ASSERT fails if the guard ran out first.
        const int target = combo->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        for (int guard = 0; combo->currentIndex() != target && guard < 10; ++guard)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentIndex(), target);
    }
    // The whole entry is selected and deleted before typing so the new value replaces the old one.
    // An empty value leaves the entry blank.
    void set_discount(const QString& type, const QString& value) {
        choose(child<QComboBox>("discountTypeComboBox"), type);
        QLineEdit* entry = child<QLineEdit>("discountValueLineEdit");
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Delete);
        QTest::keyClicks(entry, value);
    }
    // Chooses the method, types the amount over the pre-filled one (nothing typed for "") and
    // presses Return in the entry.
    void pay(const QString& method, const QString& typed) {
        choose(child<QComboBox>("paymentMethodComboBox"), method);
        // Focus plus a full selection make typed text replace the pre-filled balance instead of
        // appending to it.
        amount()->setFocus();
        amount()->selectAll();
        if (typed == "") {
            // keep the pre-filled balance
        } else if (typed == "<empty>") {
            // Deleting the selection leaves a blank entry, and Return on a blank entry pays the
            // whole balance.
            QTest::keyClick(amount(), Qt::Key_Delete);
        } else {
            QTest::keyClicks(amount(), typed);
        }
        // Return in the amount entry is what adds the payment; no button is clicked.
        QTest::keyClick(amount(), Qt::Key_Return);
    }
    // Kinds are compared through dialog_kind_name so a mismatch prints readable names. The size
    // ASSERT stops before indexing when the counts differ.
    void expect_dialogs(const std::vector<Expected>& expected) const {
        const auto& seen = dialogs_.seen();
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(dialog_kind_name(seen[i].kind), std::string(dialog_kind_name(expected[i].kind)));
            EXPECT_EQ(seen[i].title, expected[i].title);
            EXPECT_EQ(seen[i].text, expected[i].text);
        }
    }
    Json last_checkout() const {
        // A reversed copy of the request log is searched so the newest POST /sales is the one
        // parsed.
        for (const auto& r : [this] { auto v = server_.requests(); std::reverse(v.begin(), v.end()); return v; }()) {
            if (r.method == "POST" && r.path == "/sales") return Json::parse(r.body);
        }
        ADD_FAILURE() << "no checkout was sent";
        return nullptr;
    }
    // Counts every GET /products, searches and plain reloads alike, so a test can compare before
    // and after an action.
    int product_loads() const {
        int n = 0;
        for (const auto& r : server_.requests()) n += r.method == "GET" && r.path == "/products";
        return n;
    }

    TestHttpServer server_;
    TillEnvironment env_;
    DialogScript dialogs_;
    SalesTab* tab_ = nullptr;
    // Guards catalogue_, products_fail_ and sale_reply_, which the request handlers read.
    std::mutex mutex_;
    Json catalogue_ = Json::array();
    bool products_fail_ = false;
    // Sale 42 with total 25.0 matches the single 25.00 Lamp most checkout tests sell.
    HttpReply sale_reply_ = HttpReply::json(R"({"id": 42, "total": 25.0, "status": "completed"})");
};

// --------------------------------------------------------------------------------- totals

struct TotalsCase {
    const char* name;
    double tax_rate;
    std::vector<std::pair<double, int>> lines;  // price, quantity
    QString discount_type;
    QString discount_value;
    // Expected totals rows in screen order, as totals() renders them.
    QStringList rows;
};

class Totals : public SalesTabTest, public ::testing::WithParamInterface<TotalsCase> {};

TEST_P(Totals, ShowsTheRowsOfTheWorkedFigures) {
    const TotalsCase& c = GetParam();
    // Replaces the fixture settings with only currency and tax rate, so each case sets its own
    // tax.
    settings_cache().set_data(Json{{"currency_symbol", "KES"}, {"tax_rate_percent", c.tax_rate}});
    Json catalogue = Json::array();
    for (std::size_t i = 0; i < c.lines.size(); ++i)
        catalogue.push_back(product(static_cast<int>(i) + 1, "P" + std::to_string(i + 1), c.lines[i].first, 100));
    set_catalogue(catalogue);
    open();
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        // Each click adds one unit, so a quantity of 2 takes two clicks on the same card.
        for (int q = 0; q < c.lines[i].second; ++q) add(QString("P%1").arg(i + 1));
    }
    set_discount(c.discount_type, c.discount_value);
    EXPECT_EQ(totals(), c.rows);
    EXPECT_TRUE(dialogs_.seen().empty());
}

// PercentThenTaxOnTop: 2 x 100 = 200, 10% off is 20, 16% tax on 180 is 28.80, total 208.80. Fixed:
// 40 + 10 = 50, less 5 is 45, tax 7.20, total 52.20. The capped cases take the whole subtotal and,
// with nothing left to tax, show no Tax row. An empty or text value shows no Discount row. A
// negative fixed value is listed as a negative discount and raises the total.
INSTANTIATE_TEST_SUITE_P(
    SalesTab, Totals,
    ::testing::Values(
        TotalsCase{"PercentThenTaxOnTop", 16, {{100.0, 2}}, "Percent", "10",
                   {"Subtotal KES 200.00", "Discount -KES 20.00", "Tax KES 28.80", "Total KES 208.80"}},
        TotalsCase{"Fixed", 16, {{20.0, 2}, {10.0, 1}}, "Fixed", "5",
                   {"Subtotal KES 50.00", "Discount -KES 5.00", "Tax KES 7.20", "Total KES 52.20"}},
        TotalsCase{"PercentCappedAtHundred", 16, {{30.0, 1}}, "Percent", "150",
                   {"Subtotal KES 30.00", "Discount -KES 30.00", "Total KES 0.00"}},
        TotalsCase{"FixedCappedAtSubtotal", 0, {{30.0, 1}}, "Fixed", "80",
                   {"Subtotal KES 30.00", "Discount -KES 30.00", "Total KES 0.00"}},
        TotalsCase{"EmptyValueTakesNothing", 16, {{50.0, 1}}, "Percent", "",
                   {"Subtotal KES 50.00", "Tax KES 8.00", "Total KES 58.00"}},
        TotalsCase{"TextValueTakesNothing", 0, {{50.0, 1}}, "Fixed", "ten",
                   {"Subtotal KES 50.00", "Total KES 50.00"}},
        TotalsCase{"NegativeValueAddsOn", 0, {{50.0, 1}}, "Fixed", "-5",
                   {"Subtotal KES 50.00", "Discount -KES -5.00", "Total KES 55.00"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesTabTest, CartLinesFollowPlusMinusAndClearCartResetsEverything) {
    set_catalogue(Json::array({product(1, "Soda", 5.0, 10), product(2, "Bread", 20.0, 10)}));
    open();
    add("Soda");
    add("Bread");
    add("Soda");
    // Soda 2 x 5 = 10 and Bread 1 x 20 = 20; lines keep the order of first addition.
    EXPECT_EQ(cart_lines(), (QStringList{"Soda x2 = KES 10.00", "Bread x1 = KES 20.00"}));
    press_in_line(0, "decreaseButton");
    press_in_line(0, "decreaseButton");  // quantity 1 -> the line goes
    EXPECT_EQ(cart_lines(), (QStringList{"Bread x1 = KES 20.00"}));
    EXPECT_EQ(totals(), (QStringList{"Subtotal KES 20.00", "Total KES 20.00"}));
    // Row 0 is now Bread, because the Soda line has gone.
    press_in_line(0, "increaseButton");
    EXPECT_EQ(cart_lines(), (QStringList{"Bread x2 = KES 40.00"}));

    // A discount and a part payment are set so that Clear Cart can be seen to reset them as well.
    set_discount("Fixed", "4");
    pay("Card", "10");
    // With the fixture's zero tax, the total is 40 less 4 = 36, so Card 10 stays a part payment.
    ASSERT_EQ(payment_lines(), (QStringList{"Card: KES 10.00"}));
    QTest::mouseClick(child<QPushButton>("clearCartButton"), Qt::LeftButton);
    EXPECT_TRUE(cart_lines().isEmpty());
    EXPECT_TRUE(payment_lines().isEmpty());
    EXPECT_EQ(child<QComboBox>("discountTypeComboBox")->currentText(), "None");
    EXPECT_EQ(child<QLineEdit>("discountValueLineEdit")->text(), "");
    EXPECT_EQ(totals(), (QStringList{"Subtotal KES 0.00", "Total KES 0.00"}));
    EXPECT_EQ(remaining(), "Remaining: KES 0.00");
    EXPECT_TRUE(dialogs_.seen().empty());
}

// ------------------------------------------------------------------------------- payments

struct PaymentStep {
    QString method;
    QString typed;  // "" keeps the pre-fill, "<empty>" empties the entry
};

struct PaymentCase {
    const char* name;
    std::vector<PaymentStep> steps;
    QStringList lines;
    QString remaining;
    // Whether Complete Sale is enabled after the steps; the checkout is tried only when true.
    bool can_complete;
    std::vector<Expected> dialogs;
    const char* payments_sent;  // JSON, when can_complete
};

class Payments : public SalesTabTest, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(Payments, FollowTheTenderRulesOnATotalOf25) {
    const PaymentCase& c = GetParam();
    set_catalogue(Json::array({product(1, "Lamp", 25.0, 10)}));
    open();
    add("Lamp");
    // The amount entry is pre-filled with the unpaid balance, here the whole 25.00.
    ASSERT_EQ(amount()->text(), "25.00");
    // One OK answer is queued per expected dialog before paying, since the dialogs appear during
    // the Return presses.
    for (const Expected& d : c.dialogs) {
        (void)d;
        dialogs_.answer_ok();
    }
    for (const PaymentStep& step : c.steps) pay(step.method, step.typed);

    EXPECT_EQ(payment_lines(), c.lines);
    EXPECT_EQ(remaining(), c.remaining);
    EXPECT_EQ(complete()->isEnabled(), c.can_complete);
    expect_dialogs(c.dialogs);
    if (!c.can_complete) return;

    dialogs_.answer_no();  // "Sale Complete": no receipt
    // The "Sale Complete" question is asked during this click, so its answer is queued first.
    QTest::mouseClick(complete(), Qt::LeftButton);
    const Json sent = last_checkout();
    EXPECT_EQ(sent["payments"], Json::parse(c.payments_sent));
    EXPECT_EQ(sent["items"], Json::parse(R"([{"product_id": 1, "quantity": 1}])"));
    // No discount was chosen, so the tab sends null rather than a discount object. terminal_name
    // comes from config().
    EXPECT_TRUE(sent["discount"].is_null());
    EXPECT_EQ(sent["terminal_name"], config().terminal_name);
}

// Cash above the balance records amount 25 with cash_tendered and shows the change; a non-cash
// method above the balance is refused with a dialog naming its label. Cash 25.01 keeps the tender,
// while 25.005 rounds to 25.00 and sends no cash_tendered. Card 25.008 is taken as 25.01, which
// leaves Complete off because payments exceed the total by 0.01. In AddingWhenFullyPaid the second
// step only raises Fully Paid.
INSTANTIATE_TEST_SUITE_P(
    SalesTab, Payments,
    ::testing::Values(
        PaymentCase{"CashOverTheBalanceGivesChange", {{"Cash", "30"}}, {"Cash: KES 25.00 (change KES 5.00)"},
                    "Remaining: KES 0.00", true, {},
                    R"([{"method": "cash", "amount": 25.0, "cash_tendered": 30.0}])"},
        PaymentCase{"SplitCashThenPrefilledCard", {{"Cash", "10"}, {"Card", ""}},
                    {"Cash: KES 10.00", "Card: KES 15.00"}, "Remaining: KES 0.00", true, {},
                    R"([{"method": "cash", "amount": 10.0}, {"method": "card", "amount": 15.0}])"},
        PaymentCase{"CardOverTheBalanceIsRefused", {{"Card", "30"}}, {}, "Remaining: KES 25.00", false,
                    {{DialogKind::Error, "Error", "Card payment cannot exceed the remaining balance (KES 25.00)."}},
                    nullptr},
        PaymentCase{"MobileMoneyOverTheBalanceNamesItsLabel", {{"Mobile Money", "25.02"}}, {},
                    "Remaining: KES 25.00", false,
                    {{DialogKind::Error, "Error",
                      "Mobile Money payment cannot exceed the remaining balance (KES 25.00)."}},
                    nullptr},
        PaymentCase{"CashOneCentOverRecordsTheTender", {{"Cash", "25.01"}}, {"Cash: KES 25.00 (change KES 0.01)"},
                    "Remaining: KES 0.00", true, {},
                    R"([{"method": "cash", "amount": 25.0, "cash_tendered": 25.01}])"},
        PaymentCase{"CashHalfACentOverRecordsNoTender", {{"Cash", "25.005"}}, {"Cash: KES 25.00"},
                    "Remaining: KES 0.00", true, {}, R"([{"method": "cash", "amount": 25.0}])"},
        PaymentCase{"CardJustOverIsTakenAndRounded", {{"Card", "25.008"}}, {"Card: KES 25.01"},
                    "Remaining: KES 0.00", false, {}, nullptr},
        PaymentCase{"ReturnOnAnEmptyAmountPaysTheBalance", {{"Other", "<empty>"}}, {"Other: KES 25.00"},
                    "Remaining: KES 0.00", true, {}, R"([{"method": "other", "amount": 25.0}])"},
        PaymentCase{"PartCashLeavesTheRest", {{"Cash", "7.5"}}, {"Cash: KES 7.50"}, "Remaining: KES 17.50", false,
                    {}, nullptr},
        PaymentCase{"NotANumber", {{"Cash", "12abc"}}, {}, "Remaining: KES 25.00", false,
                    {{DialogKind::Error, "Error", "Payment amount must be a number"}}, nullptr},
        PaymentCase{"NotFinite", {{"Cash", "inf"}}, {}, "Remaining: KES 25.00", false,
                    {{DialogKind::Error, "Error", "Payment amount must be a number"}}, nullptr},
        PaymentCase{"Zero", {{"Card", "0"}}, {}, "Remaining: KES 25.00", false,
                    {{DialogKind::Error, "Error", "Payment amount must be greater than zero"}}, nullptr},
        PaymentCase{"Negative", {{"Cash", "-5"}}, {}, "Remaining: KES 25.00", false,
                    {{DialogKind::Error, "Error", "Payment amount must be greater than zero"}}, nullptr},
        PaymentCase{"AddingWhenFullyPaid", {{"Card", ""}, {"Cash", "5"}}, {"Card: KES 25.00"},
                    "Remaining: KES 0.00", true,
                    {{DialogKind::Information, "Fully Paid", "The sale is already fully paid."}},
                    R"([{"method": "card", "amount": 25.0}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesTabTest, EmptyCartPrefillsZeroAndAnswersFullyPaid) {
    open();
    // With an empty cart the balance and the pre-fill are both zero, so Add Payment answers Fully
    // Paid and Complete stays off.
    EXPECT_EQ(amount()->text(), "0.00");
    EXPECT_EQ(remaining(), "Remaining: KES 0.00");
    EXPECT_FALSE(complete()->isEnabled());
    dialogs_.answer_ok();
    QTest::mouseClick(child<QPushButton>("addPaymentButton"), Qt::LeftButton);
    expect_dialogs({{DialogKind::Information, "Fully Paid", "The sale is already fully paid."}});
    QTest::mouseClick(complete(), Qt::LeftButton);  // disabled: nothing happens
    EXPECT_EQ(dialogs_.seen().size(), 1u);
}

TEST_F(SalesTabTest, CartChangesAfterPaymentMoveTheBalanceNotTheLines) {
    set_catalogue(Json::array({product(1, "Soda", 5.0, 10), product(2, "Bread", 20.0, 10)}));
    open();
    add("Soda");
    add("Bread");
    // The pre-filled card pays the whole 25.00 (5 + 20).
    pay("Card", "");
    ASSERT_TRUE(complete()->isEnabled());

    press_in_line(0, "increaseButton");  // total 30.00
    EXPECT_FALSE(complete()->isEnabled());
    // Paid stays 25 against 30, so the pre-fill and the remaining amount become 5.00 while the
    // card line is untouched.
    EXPECT_EQ(amount()->text(), "5.00");
    EXPECT_EQ(remaining(), "Remaining: KES 5.00");

    press_in_line(0, "decreaseButton");
    press_in_line(0, "decreaseButton");  // total 20.00, paid 25.00
    // The card line keeps 25.00 against a 20.00 total. Remaining does not go below 0.00, and
    // Complete stays off because the payments are not exact.
    EXPECT_EQ(payment_lines(), (QStringList{"Card: KES 25.00"}));
    EXPECT_EQ(remaining(), "Remaining: KES 0.00");
    EXPECT_EQ(amount()->text(), "0.00");
    EXPECT_FALSE(complete()->isEnabled());

    // Removing the line with its "x" frees the balance again.
    QTest::mouseClick(in_screen_order<QPushButton>(tab_, "removePaymentButton").at(0), Qt::LeftButton);
    EXPECT_TRUE(payment_lines().isEmpty());
    // With no payments left, the remaining amount is the whole 20.00 total.
    EXPECT_EQ(remaining(), "Remaining: KES 20.00");
    EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_F(SalesTabTest, ChecksThatPaymentsCoverTheTotalBeforeSending) {
    set_catalogue(Json::array({product(1, "Lamp", 25.0, 10)}));
    open();
    add("Lamp");
    pay("Card", "25.008");  // 25.01 on a 25.00 bill: the button stays off
    ASSERT_FALSE(complete()->isEnabled());
    // The check holds even when the button is pressed some other way.
    dialogs_.answer_ok();
    // checkout() is called directly, around the disabled button, to show the tab checks coverage
    // itself: 25.00 - 25.01 gives remaining -0.01.
    tab_->checkout();
    expect_dialogs({{DialogKind::Error, "Error", "Payments must exactly cover the total (remaining -0.01)"}});
    // No POST at all means the coverage check runs before any request is built.
    for (const auto& r : server_.requests()) EXPECT_NE(r.method, "POST") << "nothing may be sent";
}

TEST_F(SalesTabTest, FreeSaleCompletesWithNoPaymentAndSendsTheDiscount) {
    set_catalogue(Json::array({product(1, "Lamp", 25.0, 10)}));
    open();
    add("Lamp");
    // 100% off makes the total 0.00, so Complete is enabled with no payment.
    set_discount("Percent", "100");
    EXPECT_TRUE(complete()->isEnabled());
    dialogs_.answer_ok();
    // Add Payment on a zero balance raises Fully Paid, the first recorded dialog.
    QTest::mouseClick(child<QPushButton>("addPaymentButton"), Qt::LeftButton);

    // A different reply so the question can be seen to name sale 7 and its total.
    sale_reply_ = HttpReply::json(R"({"id": 7, "total": 0.0})");
    dialogs_.answer_no();
    QTest::mouseClick(complete(), Qt::LeftButton);
    expect_dialogs({{DialogKind::Information, "Fully Paid", "The sale is already fully paid."},
                    {DialogKind::Question, "Sale Complete", "Sale #7\nTotal: KES 0.00\n\nPrint receipt now?"}});
    const Json sent = last_checkout();
    // The payments list is sent empty rather than left out, and the discount goes as a lowercase
    // type with a numeric value.
    EXPECT_EQ(sent["payments"], Json::array());
    EXPECT_EQ(sent["discount"], Json::parse(R"({"type": "percent", "value": 100.0})"));
}

TEST_F(SalesTabTest, SuccessfulSaleLogsClearsReloadsAndAsksAboutTheReceipt) {
    set_catalogue(Json::array({product(1, "Lamp", 25.0, 10)}));
    open();
    add("Lamp");
    // A fixed discount of 0 is still sent as a discount object, unlike None, which sends null.
    set_discount("Fixed", "0");
    pay("Cash", "30");
    // Counted just before checkout, so the later check sees exactly one reload caused by the sale.
    const int loads = product_loads();
    dialogs_.answer_no();
    QTest::mouseClick(complete(), Qt::LeftButton);

    expect_dialogs({{DialogKind::Question, "Sale Complete", "Sale #42\nTotal: KES 25.00\n\nPrint receipt now?"}});
    EXPECT_EQ(last_checkout()["discount"], Json::parse(R"({"type": "fixed", "value": 0.0})"));
    EXPECT_TRUE(cart_lines().isEmpty());
    EXPECT_TRUE(payment_lines().isEmpty());
    EXPECT_EQ(child<QComboBox>("discountTypeComboBox")->currentText(), "None");
    EXPECT_EQ(product_loads(), loads + 1);
    const auto log = env_.log_lines();
    // The log line carries the sale id from the reply and the total with two decimals.
    EXPECT_NE(std::find(log.begin(), log.end(), "INFO Checkout succeeded sale_id=42 total=25.00"), log.end());
    EXPECT_TRUE(tab_->findChildren<ui::ReceiptPreviewWindow*>().isEmpty()) << "No leaves no receipt";
}

// ------------------------------------------------------------------------ the Enter rule

struct EnterCase {
    const char* name;
    QString pill;    // pressed before typing; "" for none
    QString typed;
    QStringList cart;
    std::vector<Expected> dialogs;
    // The entry's text after Return. Empty means the tab cleared it and reloaded without a search.
    QString search_after;
};

class EnterRule : public SalesTabTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterRule, AddsTheScannedOrOnlyProduct) {
    const EnterCase& c = GetParam();
    // "123" matches two names and one exact barcode. "Bread" matches two names and no barcode.
    // "777" is the barcode of Water, which has no stock. Brown Bread's barcode is null and White
    // Bread's is empty.
    set_catalogue(Json::array({product(1, "Cola 123", 2.0, 10, "Drinks", "5000111"),
                               product(2, "Crisps", 1.5, 10, "Snacks", "123"),
                               product(3, "Pack 123", 3.0, 10, "Snacks", "999"),
                               product(4, "Water", 1.0, 0, "Drinks", "777"),
                               product(5, "Brown Bread", 2.5, 10, "Bakery", nullptr),
                               product(6, "White Bread", 2.5, 10, "Bakery", "")}));
    open();
    if (!c.pill.isEmpty()) press_pill(c.pill);
    // Answers are queued before Return, which is what raises the dialogs.
    for (std::size_t i = 0; i < c.dialogs.size(); ++i) dialogs_.answer_ok();
    search()->setFocus();
    QTest::keyClicks(search(), c.typed);
    QTest::keyClick(search(), Qt::Key_Return);

    EXPECT_EQ(cart_lines(), c.cart);
    expect_dialogs(c.dialogs);
    EXPECT_EQ(search()->text(), c.search_after);
    // The Drinks pill keeps Cola 123 and Water, so two cards show; with no pill all six do.
    if (c.search_after.isEmpty()) {
        // Reloaded without a search; a selected pill stays selected.
        EXPECT_EQ(card_names().size(), c.pill.isEmpty() ? 6 : 2);
    }
}

// A not-found search keeps the typed text in the entry, while out of stock still clears it. Blanks
// only add nothing, raise nothing and keep the spaces.
INSTANTIATE_TEST_SUITE_P(
    SalesTab, EnterRule,
    ::testing::Values(
        // The grid shows only Cola 123, yet the barcode wins, from another category.
        EnterCase{"BarcodeInAnotherCategoryBeatsTheOneCardShown", "Drinks", "123", {"Crisps x1 = KES 1.50"}, {}, ""},
        EnterCase{"BarcodeAmongSeveralCards", "", "123", {"Crisps x1 = KES 1.50"}, {}, ""},
        EnterCase{"OneCardLeft", "", "Brown", {"Brown Bread x1 = KES 2.50"}, {}, ""},
        EnterCase{"TwoCardsAndNoBarcode", "", "Bread", {},
                  {{DialogKind::Error, "Not Found", "No single product matches 'Bread'"}}, "Bread"},
        EnterCase{"NothingMatches", "", "zzz", {},
                  {{DialogKind::Error, "Not Found", "No single product matches 'zzz'"}}, "zzz"},
        EnterCase{"OutOfStockStillClearsTheSearch", "", "777", {},
                  {{DialogKind::Error, "Out of Stock", "'Water' is out of stock"}}, ""},
        EnterCase{"BlanksOnlyDoNothing", "", "   ", {}, {}, "   "}),
    [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------------------------- pills and the grid

TEST_F(SalesTabTest, PillsSortByCharacterCodeAndFilterTheGrid) {
    // Both the null and the empty category fall under "Uncategorized". Ordering by character code
    // puts capitals before lowercase, so "apple" comes last.
    set_catalogue(Json::array({product(1, "Apple", 1.0, 10, "apple"), product(2, "Horse", 1.0, 10, "Zebra"),
                               product(3, "Tea", 1.0, 10, nullptr), product(4, "Nut", 1.0, 10, ""),
                               product(5, "Mug", 1.0, 10, "Kitchen")}));
    open();
    EXPECT_EQ(pills(), (QStringList{"All*", "Kitchen", "Uncategorized", "Zebra", "apple"}));
    // Cards keep catalogue order, not pill or name order.
    EXPECT_EQ(card_names(), (QStringList{"Apple", "Horse", "Tea", "Nut", "Mug"}));

    press_pill("Uncategorized");
    EXPECT_EQ(pills(), (QStringList{"All", "Kitchen", "Uncategorized*", "Zebra", "apple"}));
    EXPECT_EQ(card_names(), (QStringList{"Tea", "Nut"}));

    // A search without that category falls back to "All"; one matching nothing leaves "All" alone.
    QTest::keyClicks(search(), "Mu");
    // Only Mug matches "Mu", so Kitchen is the only category pill left and the selected
    // Uncategorized pill gives way to All.
    EXPECT_EQ(pills(), (QStringList{"All*", "Kitchen"}));
    EXPECT_EQ(card_names(), (QStringList{"Mug"}));
    // keyClicks appends, so the search is now "Muxx", which matches nothing.
    QTest::keyClicks(search(), "xx");
    EXPECT_EQ(pills(), (QStringList{"All*"}));
    EXPECT_TRUE(card_names().isEmpty());
    EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_F(SalesTabTest, CardsShowPriceStockColourAndDisableAddWithoutStock) {
    set_catalogue(Json::array({product(1, "Plenty", 12.5, 6), product(2, "Few", 3.0, 5), product(3, "None", 3.0, 0)}));
    open();
    struct Row {
        QString name, price, stock, role;
        bool can_add;
    };
    // Stock 6 is above the fixture threshold of 5 and shows "dark"; 5 and 0 show "danger". Only
    // stock 0 disables Add.
    const std::vector<Row> rows = {{"Plenty", "KES 12.50", "Stock: 6", "dark", true},
                                   {"Few", "KES 3.00", "Stock: 5", "danger", true},
                                   {"None", "KES 3.00", "Stock: 0", "danger", false}};
    for (const Row& r : rows) {
        QFrame* c = card(r.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->findChild<QLabel*>("productPriceLabel")->text(), r.price) << r.name.toStdString();
        EXPECT_EQ(c->findChild<QLabel*>("productStockLabel")->text(), r.stock);
        EXPECT_EQ(c->findChild<QLabel*>("productStockLabel")->property("kvRole").toString(), r.role);
        EXPECT_EQ(c->findChild<QPushButton*>("addToCartButton")->isEnabled(), r.can_add);
    }
    // A product listed with stock 1 may go in more than once: the server judges at checkout.
    set_catalogue(Json::array({product(1, "Last", 4.0, 1)}));
    // refresh_products reloads from the server, so the replaced catalogue shows.
    tab_->refresh_products();
    add("Last");
    add("Last");
    // The second add is taken even though the listed stock is 1.
    EXPECT_EQ(cart_lines(), (QStringList{"Last x2 = KES 8.00"}));
}

TEST_F(SalesTabTest, GridHoldsCardsOnlyForTheRowsThatFit) {
    Json many = Json::array();
    // Four hundred cards cannot fit this window, so the grid must show only a subset.
    for (int i = 1; i <= 400; ++i) many.push_back(product(i, "Item " + std::to_string(i), 1.0, 10));
    set_catalogue(many);
    open({1200, 600});
    const int shown = static_cast<int>(card_names().size());
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 400);
    // Whole rows of four are shown, starting with the first product.
    EXPECT_EQ(shown % 4, 0);
    EXPECT_EQ(card_names().first(), "Item 1");
    // Every card on screen starts inside the grid: none lies wholly below its bottom edge.
    auto* grid = child<ui::SalesProductGrid>("productGridWidget");
    // y() is each card's top edge; every one must lie above the grid's height.
    for (QFrame* c : in_screen_order<QFrame>(grid, "productCardFrame")) EXPECT_LT(c->y(), grid->height());

    // A taller tab gives the grid room for more rows.
    tab_->resize(1200, 1000);
    QApplication::processEvents();
    EXPECT_GT(static_cast<int>(card_names().size()), shown) << "a taller grid shows more rows";
    // Index 4 is the first card of the second row, so with four columns it is Item 5.
    EXPECT_EQ(card_names()[4], "Item 5") << "four to a row";
}

TEST_F(SalesTabTest, FailedLoadKeepsTheListAndSaysSo) {
    set_catalogue(Json::array({product(1, "Soda", 1.0, 10, "Drinks")}));
    open();
    // Loads fail only from here on; the load in open() succeeded and filled the grid.
    set_products_fail(true);
    dialogs_.answer_ok();
    // Typing one letter starts a search load, which now gets the 503.
    QTest::keyClicks(search(), "S");
    expect_dialogs({{DialogKind::Error, "Could Not Load Products", "Database is locked"}});
    // The earlier cards, pills and typed text all stay as they were.
    EXPECT_EQ(card_names(), (QStringList{"Soda"}));
    EXPECT_EQ(pills(), (QStringList{"All*", "Drinks"}));
    EXPECT_EQ(search()->text(), "S");
}

}  // namespace
}  // namespace kavoru
