/*
 * Runs the first-run store setup wizard: the constructor checks whether the product catalogue is
 * empty, builds a form prefilled from the settings cache and shows it application-modal. Finish
 * validates the typed texts through read_setup_values, saves them together with setup_completed in
 * one settings update, then optionally loads sample products; Skip sends only setup_completed and
 * tolerates failure. Both paths, including the window's close button via skip, end in close_once,
 * which the closed_ flag lets act only once: it refreshes the settings cache, hides and deletes
 * the window and posts on_done to the event loop.
 */
#include "ui/store_setup_window.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "api/admin_api.h"
#include "api/json.h"
#include "api/product_api.h"
#include "api/settings_api.h"
#include "settings_cache.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/theme.h"
#include "ui/window_frame.h"
#include "utils/errors.h"
#include "utils/logging.h"

namespace kavoru::ui {

namespace {

// Sets the busy cursor for the scope of a blocking server call and restores it in the destructor,
// so it is restored even when the call throws.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// A decimal number with an optional exponent; "inf" and "nan" read too, so that the range
// check refuses them with its own message.
bool read_decimal(const QString& text, double& out) {
    static const QRegularExpression pattern(
        R"(^[+-]?((\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?|inf(inity)?|nan)$)", QRegularExpression::CaseInsensitiveOption);
    // An empty field counts as 0; the caller trims first, so a field of only spaces also gives 0.
    if (text.isEmpty()) {
        out = 0;
        return true;
    }
    // "7.5", ".5", "12." and "1e2" match; "7,5", "abc" and "1e" do not.
    if (!pattern.match(text).hasMatch()) return false;
    const std::string s = text.toStdString();
    // The pattern has already accepted the whole text, so the end pointer is not needed: "1e2"
    // gives 100 and "inf" gives infinity.
    out = std::strtod(s.c_str(), nullptr);
    return true;
}

// A whole number with an optional sign: "5.0" is not one.
bool read_whole(const QString& text, std::int64_t& out) {
    static const QRegularExpression pattern(R"(^[+-]?\d+$)");
    if (text.isEmpty()) {
        out = 0;
        return true;
    }
    if (!pattern.match(text).hasMatch()) return false;
    std::string s = text.toStdString();
    // std::from_chars accepts a leading minus but not a plus, so the plus is dropped first: "+7"
    // reads as 7.
    if (s.front() == '+') s.erase(0, 1);
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    // A value outside the int64 range, such as twenty nines, makes from_chars report
    // result_out_of_range and is refused as not a number.
    return error == std::errc() && end == s.data() + s.size();
}

QString error_text(const std::exception& e) {
    // An ApiError shows its message(); any other exception shows what(), read as UTF-8.
    if (auto* api = dynamic_cast<const ApiError*>(&e)) return QString::fromStdString(api->message());
    return QString::fromUtf8(e.what());
}

QLineEdit* entry(QWidget* parent, const char* name, const QString& text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setFont(ENTRY_FONT);
    return e;
}

}  // namespace

std::variant<SetupValues, QString> read_setup_values(const QString& store_name, const QString& currency_symbol,
                                                     const QString& tax_rate, const QString& low_stock) {
    SetupValues v;
    // Names and symbols of only whitespace trim to empty and are refused; the trimmed texts are
    // what gets stored.
    const QString name = store_name.trimmed();
    const QString symbol = currency_symbol.trimmed();
    if (name.isEmpty()) return QString("Enter a store name.");
    if (symbol.isEmpty()) return QString("Enter a currency symbol.");
    v.store_name = name.toStdString();
    v.currency_symbol = symbol.toStdString();
    // Checks run name, symbol, number format, tax range, then stock sign: an empty name with tax
    // "abc" reports only the name.
    if (!read_decimal(tax_rate.trimmed(), v.tax_rate_percent) || !read_whole(low_stock.trimmed(), v.low_stock_threshold))
        return QString("Tax rate and low stock warning must be numbers.");
    // Written so that NaN fails too.
    if (!(v.tax_rate_percent >= 0 && v.tax_rate_percent <= 100)) return QString("Tax rate must be between 0 and 100.");
    // "-1" passes read_whole and is refused here; "0" is allowed.
    if (v.low_stock_threshold < 0) return QString("Low stock warning cannot be negative.");
    return v;
}

StoreSetupWindow::StoreSetupWindow(QWidget* root, std::function<void()> on_done)
    : QWidget(root, Qt::Window), root_(root), on_done_(std::move(on_done)) {
    setObjectName("storeSetupWindow");
    try {
        WaitCursor wait;
        const Json products = product_api::list_products();
        // Samples are offered only for a reply that is an empty JSON array; any other reply counts
        // as not empty.
        samples_offered_ = products.is_array() && products.empty();
    } catch (const std::exception& e) {
        // Not knowing is treated as not empty: no sample products offered.
        log::warning("Could not check whether the catalogue is empty", e);
        samples_offered_ = false;
    }
    // build reads samples_offered_, so the catalogue check has to finish first.
    build();
    setWindowModality(Qt::ApplicationModal);
    show();
    place_on_screen(this);
    activateWindow();
    store_name_->setFocus();
}

void StoreSetupWindow::build() {
    using theme::Role;
    using theme::Variant;
    setWindowTitle("Set Up Your Store");
    setFixedSize(560, 580);

    FrameOptions options;
    options.title = "Set Up Your Store";
    options.subtitle = "A few details now, all changeable later under Settings";
    WindowFrame frame = build_window_frame(this, options);

    auto* grid = new QGridLayout(frame.body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);
    grid->setAlignment(Qt::AlignTop);

    const Json& data = settings_cache().data();
    auto text = [&](const char* name) { return QString::fromStdString(opt_string(data, name).value_or("")); };
    QString tax;
    if (auto rate = opt_number(data, "tax_rate_percent")) tax = QString::number(*rate, 'g', 6);
    QString low;
    // The cast truncates toward zero: a stored 5.9 shows as "5"; a missing key leaves the field
    // empty, which reads back as 0.
    if (auto level = opt_number(data, "low_stock_threshold")) low = QString::number(static_cast<qint64>(*level));

    store_name_ = labeled(frame.body, 0, "Store name", entry(frame.body, "storeNameLineEdit", text("store_name")));
    currency_ = labeled(frame.body, 1, "Currency symbol",
                        entry(frame.body, "currencySymbolLineEdit", text("currency_symbol")));
    tax_rate_ = labeled(frame.body, 2, "Tax rate (%)", entry(frame.body, "taxRateLineEdit", tax),
                        "0 if you don't add tax at the till");
    low_stock_ = labeled(frame.body, 3, "Low stock warning at", entry(frame.body, "lowStockLineEdit", low),
                         "Products at or below this level are highlighted");

    business_mode_ = new QComboBox(frame.body);
    business_mode_->setObjectName("businessModeComboBox");
    business_mode_->setFont(ENTRY_FONT);
    business_mode_->setEditable(false);
    // Items follow BUSINESS_MODES order, so a combo index is an index into that array.
    for (const auto& mode : BUSINESS_MODES) business_mode_->addItem(QString::fromUtf8(mode.label));
    // A mode the wizard does not know falls back to the first (retail).
    const std::string mode = opt_string(data, "business_mode").value_or("retail");
    for (int i = 0; i < static_cast<int>(BUSINESS_MODES.size()); ++i)
        if (mode == BUSINESS_MODES[i].value) business_mode_->setCurrentIndex(i);
    labeled(frame.body, 4, "Business mode", business_mode_,
            "Restaurant mode adds an Orders page. You can switch at any time.");

    // The rule, checkbox and hint exist only for an empty catalogue; otherwise samples_ stays
    // null, which finish checks.
    if (samples_offered_) {
        auto* separator = new QFrame(frame.body);
        separator->setFrameShape(QFrame::HLine);
        separator->setFrameShadow(QFrame::Sunken);
        auto* gap = new QWidget(frame.body);
        auto* gap_layout = new QVBoxLayout(gap);
        gap_layout->setContentsMargins(0, 14, 0, 14);
        gap_layout->addWidget(separator);
        // Rows 10 to 12 keep the sample controls below the form rows 0 to 4, each spanning both
        // columns.
        grid->addWidget(gap, 10, 0, 1, 2);

        samples_ = new QCheckBox("Add sample products so I can try a sale straight away", frame.body);
        samples_->setObjectName("sampleProductsCheckBox");
        samples_->setFont(LABEL_FONT);
        samples_->setChecked(true);
        theme::set_style(samples_, Role::Primary);
        grid->addWidget(samples_, 11, 0, 1, 2);

        auto* hint = new QLabel("Ordinary products — edit or delete them once your real stock is in.", frame.body);
        hint->setObjectName("sampleHintLabel");
        hint->setFont(HINT_FONT);
        hint->setContentsMargins(0, 1, 0, 0);
        theme::set_style(hint, Role::Secondary);
        grid->addWidget(hint, 12, 0, 1, 2);
    }

    finish_button_ = new QPushButton("Finish Setup", frame.footer);
    finish_button_->setObjectName("finishSetupButton");
    finish_button_->setAutoDefault(false);
    theme::set_style(finish_button_, Role::Primary);
    set_width_in_chars(finish_button_, 14);
    add_footer_button(frame, finish_button_);

    auto* skip_button = new QPushButton("Skip for now", frame.footer);
    skip_button->setObjectName("skipButton");
    skip_button->setAutoDefault(false);
    theme::set_style(skip_button, Role::Secondary, Variant::Outline);
    set_width_in_chars(skip_button, 13);
    add_footer_button(frame, skip_button);

    QObject::connect(finish_button_, &QPushButton::clicked, this, &StoreSetupWindow::finish);
    QObject::connect(skip_button, &QPushButton::clicked, this, &StoreSetupWindow::skip);
}

void StoreSetupWindow::finish() {
    // Ignored once close_once has run, e.g. for a click queued before the window was hidden.
    if (closed_) return;
    auto checked = read_setup_values(store_name_->text(), currency_->text(), tax_rate_->text(), low_stock_->text());
    if (auto* problem = std::get_if<QString>(&checked)) {
        // A validation problem keeps the window open with the fields as typed.
        show_error(this, "Store Setup", *problem);
        return;
    }
    const SetupValues& values = std::get<SetupValues>(checked);
    const int index = business_mode_->currentIndex();
    // currentIndex is -1 only when the combo has no current item, which maps to the first mode.
    const char* mode = BUSINESS_MODES[index >= 0 ? static_cast<std::size_t>(index) : 0].value;

    Json members = Json::object();
    members["store_name"] = values.store_name;
    members["currency_symbol"] = values.currency_symbol;
    members["tax_rate_percent"] = values.tax_rate_percent;
    members["low_stock_threshold"] = values.low_stock_threshold;
    members["business_mode"] = mode;
    // One update saves every value and marks setup done together, so a failed save leaves the
    // store not set up.
    members["setup_completed"] = true;

    // Disabled during the blocking call and re-enabled only on failure, since success goes on to
    // close the window.
    finish_button_->setEnabled(false);
    try {
        WaitCursor wait;
        settings_api::update_settings(members);
    } catch (const std::exception& e) {
        finish_button_->setEnabled(true);
        show_api_error(this, e, "Could Not Save Settings");
        return;
    }

    // samples_ is null when samples were not offered, so both are checked before isChecked.
    if (samples_offered_ && samples_ && samples_->isChecked()) {
        try {
            WaitCursor wait;
            const Json result = admin_api::load_sample_data();
            log::info("Loaded " + std::to_string(get_int(result, "created")) + " sample products (" +
                      get_string(result, "business_mode") + ")");
        } catch (const std::exception& e) {
            const QString message = error_text(e);
            log::warning("Could not load sample products: " + message.toStdString());
            // A sample failure only warns: the settings are already saved and the window still
            // closes.
            show_warning(this, "Sample Products",
                         "Your settings were saved, but the sample products could not be added:\n\n" + message);
        }
    }
    close_once();
}

void StoreSetupWindow::skip() {
    if (closed_) return;
    try {
        WaitCursor wait;
        Json members = Json::object();
        members["setup_completed"] = true;
        // Only the completion flag is sent; whatever was typed in the form is discarded.
        settings_api::update_settings(members);
    } catch (const std::exception& e) {
        // The window closes anyway; if the flag was not saved, after_password_ready offers the
        // wizard again to an administrator after the refresh.
        log::warning("Could not record that setup was skipped", e);
    }
    close_once();
}

void StoreSetupWindow::close_once() {
    if (closed_) return;
    closed_ = true;
    // Refreshed before on_done runs, so the dashboard built afterwards reads the new store name
    // and mode.
    settings_cache().refresh();
    // Hidden while still modal, so the toolkit unblocks the other windows; changing the
    // modality first would leave them blocked for good.
    hide();
    // Deletion waits for the event loop, so this object stays valid for the rest of this call.
    deleteLater();
    // From the event loop, so that on_done may clear the root that owns this window.
    if (on_done_) QTimer::singleShot(0, root_ ? static_cast<QObject*>(root_.data()) : qApp, on_done_);
}

void StoreSetupWindow::closeEvent(QCloseEvent* event) {
    // Accepted once close_once has run, so its hide and deletion go ahead.
    if (closed_) {
        event->accept();
        return;
    }
    // The close button is refused and turned into Skip, which marks setup done and then closes
    // through close_once.
    event->ignore();
    skip();
}

}  // namespace kavoru::ui
