#pragma once
// The first-run wizard of a new store: name, currency, tax, low-stock level and business mode,
// and demonstration products when the catalogue is still empty. Finishing or skipping marks the
// store as set up.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kavoru::ui {

struct BusinessMode {
    const char* value;
    const char* label;
};
inline constexpr std::array<BusinessMode, 2> BUSINESS_MODES = {{
    {"retail", "Retail — scan and pay at the counter"},
    {"restaurant", "Restaurant — open orders, settle later"},
}};

// The wizard's values once they have passed its checks.
struct SetupValues {
    std::string store_name;
    std::string currency_symbol;
    double tax_rate_percent = 0;
    std::int64_t low_stock_threshold = 0;
};

// Runs the checks of "Finish Setup" in order on the texts as typed: the values, or the message
// of the first check that fails.
std::variant<SetupValues, QString> read_setup_values(const QString& store_name, const QString& currency_symbol,
                                                     const QString& tax_rate, const QString& low_stock);

class StoreSetupWindow : public QWidget {
    Q_OBJECT
public:
    // Opens at once, modal, owned by `root`. Checks the catalogue while it is built. `on_done`
    // runs once, after Finish or Skip has run its course and this window has gone.
    StoreSetupWindow(QWidget* root, std::function<void()> on_done);

    // "Finish Setup".
    void finish();
    // "Skip for now", or the close button.
    void skip();

    bool samples_offered() const { return samples_offered_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void close_once();

    QPointer<QWidget> root_;
    std::function<void()> on_done_;
    bool samples_offered_ = false;
    bool closed_ = false;

    QLineEdit* store_name_ = nullptr;
    QLineEdit* currency_ = nullptr;
    QLineEdit* tax_rate_ = nullptr;
    QLineEdit* low_stock_ = nullptr;
    QComboBox* business_mode_ = nullptr;
    QCheckBox* samples_ = nullptr;
    QPushButton* finish_button_ = nullptr;
};

}  // namespace kavoru::ui
