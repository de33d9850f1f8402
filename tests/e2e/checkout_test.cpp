// A sale rung up on the sales page against the real store server: scanned and picked products,
// a percent discount with tax, part card and part cash with change; the figures the server
// recorded, the stock it took, and each way the receipt can go (a network printer with the
// drawer kick, no printer, a printer that fails). A refused sale keeps everything typed.
#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "api/json.h"
#include "api/product_api.h"
#include "api/sale_api.h"
#include "api/settings_api.h"
#include "config.h"
#include "gui_dialog_script.h"
#include "gui_till_env.h"
#include "hardware/escpos.h"
#include "printer_listener.h"
#include "server_process.h"
#include "settings_cache.h"
#include "store_accounts.h"
#include "ui/receipt_preview_window.h"
#include "ui/sales_tab.h"
#include "ui/theme.h"

namespace kavoru {
namespace {

using namespace kavoru::testing;
using ui::SalesTab;

class CheckoutTest : public ::testing::Test {
protected:
    // env_ takes server_.url(), which works because server_ is declared first and so is
    // constructed first. Settings are stored with 16 % tax and the cache is refreshed, so the till
    // reads them. Soda is created with 10 in stock and barcode 5000111, Bread with 5, and Soda's
    // id is found by name in the product list.
    CheckoutTest() : env_(server_.url()) {
        theme::apply(*static_cast<QApplication*>(QApplication::instance()));
        prepare_admin();
        settings_api::update_settings(Json{{"store_name", "Corner Shop"},
                                           {"currency_symbol", "KES"},
                                           {"tax_rate_percent", 16},
                                           {"receipt_footer", "Thank you for your business!"}});
        settings_cache().refresh();
        product_api::create_product("Soda 500ml", 60.0, 10, "5000111", "", "Drinks", std::nullopt);
        bread_ = add_product("Bread", 55.0, 5);
        for (const Json& p : product_api::list_products()) {
            if (get_string(p, "name") == "Soda 500ml") soda_ = get_int(p, "id");
        }
    }
    // The QPointer is null if the tab was already destroyed, and deleting null does nothing.
    ~CheckoutTest() override { delete tab_.data(); }

    // No parent, so the fixture deletes the tab; processEvents lets the shown tab handle pending
    // events before its widgets are read.
    void open() {
        tab_ = new SalesTab(nullptr);
        tab_->resize(1200, 800);
        tab_->show();
        QApplication::processEvents();
    }
    template <typename W>
    W* child(const char* name) const {
        W* w = tab_->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Moves the selection one arrow key press at a time toward the target; the guard stops after
    // ten presses, which also ends the loop when findText returns -1 for text not in the list.
    static void choose(QComboBox* combo, const QString& text) {
        const int target = combo->findText(text);
        for (int guard = 0; combo->currentIndex() != target && guard < 10; ++guard)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
    // selectAll makes the typed amount replace any text already there, and Return submits the
    // payment line.
    void pay(const QString& method, const QString& typed) {
        choose(child<QComboBox>("paymentMethodComboBox"), method);
        QLineEdit* amount = child<QLineEdit>("amountLineEdit");
        amount->selectAll();
        QTest::keyClicks(amount, typed);
        QTest::keyClick(amount, Qt::Key_Return);
    }
    // Soda scanned, Bread picked from its card, Soda scanned again; 10 % off; 100 on card and
    // 100 cash for the 82.70 left.
    void ring_up_the_sale() {
        QLineEdit* search = child<QLineEdit>("searchLineEdit");
        // Two passes scan barcode 5000111, adding Soda twice; Bread's card is clicked only after
        // the first scan, giving the scanned, picked, scanned order.
        for (int i = 0; i < 2; ++i) {
            QTest::keyClicks(search, "5000111");
            QTest::keyClick(search, Qt::Key_Return);
            if (i == 0) {
                for (QFrame* card : tab_->findChildren<QFrame*>("productCardFrame")) {
                    if (card->isVisibleTo(tab_) && card->findChild<QLabel*>("productNameLabel")->text() == "Bread")
                        QTest::mouseClick(card->findChild<QPushButton*>("addToCartButton"), Qt::LeftButton);
                }
            }
        }
        choose(child<QComboBox>("discountTypeComboBox"), "Percent");
        QTest::keyClicks(child<QLineEdit>("discountValueLineEdit"), "10");
        // 100 on card leaves 82.70 due, so the 100 typed for cash is shown as 82.70 with 17.30
        // change.
        pay("Card", "100");
        pay("Cash", "100");
    }
    QStringList payment_lines() const {
        QStringList out;
        for (QLabel* l : tab_->findChildren<QLabel*>("paymentLineLabel")) out << l->text();
        return out;
    }
    // Returns JSON null when the id is not listed.
    Json sale_on_server(std::int64_t id) const {
        for (const Json& s : sale_api::list_sales()) {
            if (get_int(s, "id") == id) return s;
        }
        return nullptr;
    }
    // -1 marks a product the server does not list.
    std::int64_t stock_of(std::int64_t id) const {
        for (const Json& p : product_api::list_products()) {
            if (get_int(p, "id") == id) return get_int(p, "stock");
        }
        return -1;
    }
    // 0 when the server lists no sales, which the refused checkout checks.
    std::int64_t newest_sale_id() const {
        std::int64_t id = 0;
        for (const Json& s : sale_api::list_sales()) id = std::max(id, get_int(s, "id"));
        return id;
    }
    QList<ui::ReceiptPreviewWindow*> previews() const { return tab_->findChildren<ui::ReceiptPreviewWindow*>(); }

    ServerProcess server_;
    TillEnvironment env_;
    DialogScript dialogs_;
    QPointer<SalesTab> tab_;
    std::int64_t soda_ = 0;
    std::int64_t bread_ = 0;
};

enum class Printer { Listening, None, Refusing };

struct ReceiptCase {
    const char* name;
    Printer printer;
    bool expect_toast;
    const char* question_title;  // nullptr: no question
    // True when an on-screen receipt window must be open after the sale.
    bool expect_preview;
};

class ReceiptPath : public CheckoutTest, public ::testing::WithParamInterface<ReceiptCase> {};

TEST_P(ReceiptPath, SplitTenderSaleIsRecordedByTheServerAndItsReceiptGoesOut) {
    const ReceiptCase& c = GetParam();
    PrinterListener printer;
    // A port with nothing listening, used as the address of the printer that refuses connections.
    const int refusing_port = PrinterListener::closed_port();
    if (c.printer == Printer::Listening) config().save_printer("escpos_network", printer.target(), true);
    if (c.printer == Printer::Refusing)
        config().save_printer("escpos_network", "127.0.0.1:" + std::to_string(refusing_port), true);
    if (c.printer == Printer::None) config().save_printer("none", "", true);

    open();
    ring_up_the_sale();
    ASSERT_EQ(payment_lines(), (QStringList{"Card: KES 100.00", "Cash: KES 82.70 (change KES 17.30)"}));
    ASSERT_TRUE(child<QPushButton>("completeSaleButton")->isEnabled());

    // The answer is queued before the click, because the question is asked while the click is
    // still being handled.
    if (c.question_title) dialogs_.answer_yes();
    QTest::mouseClick(child<QPushButton>("completeSaleButton"), Qt::LeftButton);
    const std::int64_t id = newest_sale_id();
    ASSERT_GT(id, 0);

    // What the server recorded, and the stock it took.
    const Json sale = sale_on_server(id);
    // (120 + 55) × 0.9 = 157.5, and with 16 % tax that is 182.7.
    EXPECT_EQ(get_number(sale, "total"), 182.7);
    ASSERT_EQ(sale["payments"].size(), 2u);
    EXPECT_EQ(get_string(sale["payments"][0], "method"), "card");
    EXPECT_EQ(get_number(sale["payments"][0], "amount"), 100.0);
    EXPECT_EQ(get_string(sale["payments"][1], "method"), "cash");
    EXPECT_EQ(get_number(sale["payments"][1], "amount"), 82.7);
    EXPECT_EQ(get_number(sale["payments"][1], "cash_tendered"), 100.0);
    EXPECT_EQ(get_number(sale["payments"][1], "change_due"), 17.3);
    // Soda 10 − 2 = 8 and Bread 5 − 1 = 4.
    EXPECT_EQ(stock_of(soda_), 8);
    EXPECT_EQ(stock_of(bread_), 4);

    // The page is ready for the next customer, showing the new stock.
    EXPECT_TRUE(tab_->cart().is_empty());
    EXPECT_TRUE(payment_lines().isEmpty());
    EXPECT_EQ(child<QLabel>("remainingLabel")->text(), "Remaining: KES 0.00");
    for (QFrame* card : tab_->findChildren<QFrame*>("productCardFrame")) {
        if (card->isVisibleTo(tab_) && card->findChild<QLabel*>("productNameLabel")->text() == "Soda 500ml") {
            EXPECT_EQ(card->findChild<QLabel*>("productStockLabel")->text(), "Stock: 8");
        }
    }

    const auto& seen = dialogs_.seen();
    if (c.question_title) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, c.question_title);
        // With no printer the question offers to print; after a refused print the text starts with
        // the printer kind, its address and a cause that varies, so only its start and end are
        // checked.
        if (c.printer == Printer::None) {
            EXPECT_EQ(seen[0].text, QString("Sale #%1\nTotal: KES 182.70\n\nPrint receipt now?").arg(id));
        } else {
            const QString cause_prefix =
                QString("Could not print to escpos_network (127.0.0.1:%1): ").arg(refusing_port);
            EXPECT_TRUE(seen[0].text.startsWith(cause_prefix)) << seen[0].text.toStdString();
            EXPECT_TRUE(seen[0].text.endsWith("\n\nShow the on-screen receipt instead?"));
        }
    } else {
        EXPECT_TRUE(seen.empty());
    }

    QLabel* toast = tab_->findChild<QLabel*>("toastLabel");
    EXPECT_EQ(toast != nullptr, c.expect_toast);
    if (toast) {
        // The toast appears only in the case where the receipt was printed.
        EXPECT_EQ(toast->text(), QString("Sale #%1 complete — receipt printed").arg(id));
    }

    EXPECT_EQ(previews().size(), c.expect_preview ? 1 : 0);
    if (c.expect_preview && !previews().isEmpty()) {
        ui::ReceiptPreviewWindow* preview = previews().front();
        // The preview is titled with the sale id and has a PDF file behind it.
        EXPECT_EQ(preview->windowTitle(), QString("Receipt #%1").arg(id));
        EXPECT_TRUE(preview->isVisible());
        EXPECT_FALSE(preview->pdf_path().isEmpty());
    }

    if (c.printer == Printer::Listening) {
        // Waits for the till to close its printer connection so bytes() holds the whole receipt
        // before it is searched.
        ASSERT_TRUE(printer.wait_closed(1));
        const std::string bytes = printer.bytes();
        for (const char* line : {"Receipt #: ", "Soda 500ml x2 @ 60.00               120.00",
                                 "Bread x1 @ 55.00                     55.00",
                                 "Discount (10%)                  -KES 17.50",
                                 "TOTAL                           KES 182.70",
                                 "Card                            KES 100.00",
                                 "Cash                             KES 82.70",
                                 "  Tendered                      KES 100.00",
                                 "  Change                         KES 17.30"}) {
            EXPECT_NE(bytes.find(line), std::string::npos) << line;
        }
        // The drawer opens after a card-and-cash sale as after any printed receipt.
        EXPECT_TRUE(bytes.size() >= 5 && bytes.substr(bytes.size() - 5) == escpos::drawer_kick_pin2());
    } else {
        // In the other cases the listener's address was never configured, so it sees no
        // connection.
        EXPECT_EQ(printer.connections(), 0) << "nothing goes to a printer that is not configured";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checkout, ReceiptPath,
    ::testing::Values(ReceiptCase{"NetworkPrinterPrintsAndKicksTheDrawer", Printer::Listening, true, nullptr, false},
                      ReceiptCase{"NoPrinterYesOpensThePreview", Printer::None, false, "Sale Complete", true},
                      ReceiptCase{"FailedPrintYesOpensThePreview", Printer::Refusing, false, "Print Failed", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckoutTest, RefusedCheckoutKeepsCartDiscountAndPayments) {
    config().save_printer("none", "", false);
    open();
    // Six loaves of the five in stock: the server refuses.
    for (QFrame* card : tab_->findChildren<QFrame*>("productCardFrame")) {
        if (card->isVisibleTo(tab_) && card->findChild<QLabel*>("productNameLabel")->text() == "Bread") {
            for (int i = 0; i < 6; ++i)
                QTest::mouseClick(card->findChild<QPushButton*>("addToCartButton"), Qt::LeftButton);
        }
    }
    choose(child<QComboBox>("discountTypeComboBox"), "Fixed");
    QTest::keyClicks(child<QLineEdit>("discountValueLineEdit"), "30");
    pay("Cash", "400");  // (330 - 30) * 1.16 = 348.00
    // Change is 400 − 348 = 52.
    ASSERT_EQ(payment_lines(), (QStringList{"Cash: KES 348.00 (change KES 52.00)"}));

    // The OK answer is queued for the failure message that the click brings up.
    dialogs_.answer_ok();
    QTest::mouseClick(child<QPushButton>("completeSaleButton"), Qt::LeftButton);
    ASSERT_EQ(dialogs_.seen().size(), 1u);
    EXPECT_EQ(dialogs_.seen()[0].title, "Checkout Failed");
    EXPECT_EQ(dialogs_.seen()[0].text, "Not enough stock for 'Bread': 5 left, 6 wanted.");

    // The cart, discount fields and payment lines stay as they were typed after the refusal.
    ASSERT_EQ(tab_->cart().values().size(), 1u);
    EXPECT_EQ(tab_->cart().values()[0].qty, 6);
    EXPECT_EQ(child<QComboBox>("discountTypeComboBox")->currentText(), "Fixed");
    EXPECT_EQ(child<QLineEdit>("discountValueLineEdit")->text(), "30");
    EXPECT_EQ(payment_lines(), (QStringList{"Cash: KES 348.00 (change KES 52.00)"}));
    EXPECT_TRUE(child<QPushButton>("completeSaleButton")->isEnabled()) << "the cashier can try again";
    // The server took no stock and recorded no sale.
    EXPECT_EQ(stock_of(bread_), 5);
    EXPECT_EQ(newest_sale_id(), 0);
}

}  // namespace
}  // namespace kavoru
