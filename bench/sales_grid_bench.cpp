// Keystroke to repainted product grid on the sales page, for catalogues of 100 to 100,000
// products and a one-letter search that matches nine in ten of them. The reply time of the same
// request (HTTP on loopback and reading the JSON, what list_products costs) is measured apart,
// so the till's own share (pills, filter, grid and paint) shows beside it. A small HTTP peer
// serves canned lists so the figures are the till's, not a database's.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QLineEdit>

#include "api/json.h"
#include "api/product_api.h"
#include "config.h"
#include "settings_cache.h"
#include "ui/dialogs.h"
#include "ui/sales_tab.h"
#include "ui/theme.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Product i is named after a word; nine words in ten carry an "a".
std::string catalogue_json(int count, bool only_with_a) {
    static const char* kWords[] = {"Banana", "Bread", "Salt", "Tea", "Cake", "Jam", "Rice", "Pasta", "Flour", "Sugar"};
    kavoru::Json list = kavoru::Json::array();
    for (int i = 1; i <= count; ++i) {
        const std::string word = kWords[i % 10];
        const std::string name = word + " " + std::to_string(i);
        if (only_with_a && name.find('a') == std::string::npos) continue;
        list.push_back(kavoru::Json{{"id", i},
                                    {"name", name},
                                    {"price", 1.0 + (i % 500) * 0.25},
                                    {"stock", i % 40},
                                    {"category", "Aisle " + std::to_string(i % 12)},
                                    {"barcode", std::to_string(6000000 + i)}});
    }
    return list.dump();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kavoru::theme::apply(app);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A dialog would wait for a click that never comes: report it and stop.
    kavoru::set_dialog_handler([](const kavoru::DialogRequest& request) -> kavoru::DialogAnswer {
        std::fprintf(stderr, "unexpected dialog \"%s\": %s\n", request.title.toUtf8().constData(),
                     request.text.toUtf8().constData());
        std::exit(1);
    });
    kavoru::settings_cache().set_data(kavoru::Json{{"currency_symbol", "KES"}, {"low_stock_threshold", 5}});

    constexpr int kRounds = 15;
    std::printf("%9s %8s %12s %12s %12s %8s %6s\n", "products", "shown", "keystroke", "reply", "till", "till/reply",
                "cards");
    for (int count : {100, 5'000, 10'000, 100'000}) {
        const std::string all = catalogue_json(count, false);
        const std::string with_a = catalogue_json(count, true);
        httplib::Server server;
        server.Get("/products", [&](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.has_param("search") ? with_a : all, "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kavoru::config().server_url = "http://127.0.0.1:" + std::to_string(port);

        {
            auto* tab = new kavoru::ui::SalesTab(nullptr);
            tab->resize(1280, 800);
            tab->show();
            QApplication::processEvents();
            auto* search = tab->findChild<QLineEdit*>("searchLineEdit");

            std::vector<double> keystroke, reply;
            for (int round = 0; round < kRounds + 2; ++round) {
                search->setText({});
                QApplication::processEvents();

                auto start = Clock::now();
                search->setText("a");  // one keystroke: reload, pills, filter, grid
                tab->repaint();
                const double total = ms_since(start);

                start = Clock::now();
                const kavoru::Json same = kavoru::product_api::list_products("a");
                const double server_part = ms_since(start);
                if (round >= 2) {  // the first rounds warm the caches
                    keystroke.push_back(total);
                    reply.push_back(server_part);
                }
            }
            const double k = median(keystroke), r = median(reply);
            std::printf("%9d %8zu %9.2f ms %9.2f ms %9.2f ms %8.2f %6d\n", count, tab->products().size(), k, r,
                        k - r, (k - r) / r, static_cast<int>(tab->findChildren<QWidget*>("productCardFrame").size()));
            delete tab;
        }
        server.stop();
        thread.join();
    }
    return 0;
}
