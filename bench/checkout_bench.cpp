// Checkouts per second from 1, 4 and 8 concurrent terminals against the store server on
// loopback (10,000 products), with p50/p99 latency, beside the rate of the same writes
// done straight on SQLite in the same run.
#include <httplib.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/json.h"
#include "core/money.h"

namespace {

using kavoru::server::Json;
using Clock = std::chrono::steady_clock;

// Products seeded both on the server and in raw.db; random_basket draws indexes 0 to 9,999.
constexpr int kProducts = 10'000;
constexpr int kLinesPerSale = 3;
// A percentage: main sets the server's tax_rate_percent to it, and random_basket uses it to
// compute the cash amount each sale pays.
constexpr double kTaxRate = 16.0;

double price_of(int index) { return 1.0 + static_cast<double>(index % 500) * 0.25; }

// One generated sale: kLinesPerSale lines and the tax-inclusive total sent as its cash payment.
struct Basket {
    std::vector<std::pair<int, int>> lines;  // product index (0-based), quantity
    double total = 0.0;
};

Basket random_basket(std::mt19937& rng) {
    std::uniform_int_distribution<int> product(0, kProducts - 1), qty(1, 3);
    Basket b;
    double subtotal = 0.0;
    for (int i = 0; i < kLinesPerSale; ++i) {
        int p = product(rng), q = qty(rng);
        b.lines.emplace_back(p, q);
        subtotal += price_of(p) * q;
    }
    b.total = kavoru::server::round_cents(subtotal + subtotal * (kTaxRate / 100.0));
    return b;
}

// Nearest-rank percentile on a sorted copy; taking values by value leaves the caller's order
// alone. An empty set gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // Rounds p * (n - 1) to the nearest index. With 2,400 samples, p = 0.99 gives 2375.01 + 0.5,
    // so 2375, and p = 0.50 gives 1199.5 + 0.5, so 1200. The min below keeps p = 1 in range.
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The checkout's writes by hand in one transaction: read the lines' products, take the
// stock, store the sale, its lines and its tender.
double raw_sqlite_rate(const std::filesystem::path& dir, int sales) {
    // Created beside the server's data directory; main's final remove_all deletes it.
    SQLite::Database db((dir / "raw.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Under WAL with synchronous=NORMAL, SQLite syncs at checkpoints rather than at every COMMIT,
    // which sets the pace of the timed loop.
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    db.exec("CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, price REAL, stock INTEGER, is_active INTEGER)");
    db.exec("CREATE TABLE sales (id INTEGER PRIMARY KEY, created_at TEXT, total REAL, cash_session_id INTEGER)");
    db.exec("CREATE TABLE sale_items (id INTEGER PRIMARY KEY, sale_id INTEGER, product_id INTEGER, product_name TEXT, "
            "quantity INTEGER, price REAL)");
    db.exec("CREATE TABLE sale_payments (id INTEGER PRIMARY KEY, sale_id INTEGER, method TEXT, amount REAL)");
    db.exec("CREATE TABLE cash_sessions (id INTEGER PRIMARY KEY, terminal_name TEXT, closed_at TEXT)");
    {
        // Seeding runs in one transaction before the clock starts. A fresh table numbers the rows
        // 1 to 10,000 in order, hence p + 1 below. A stock of 1,000,000 cannot run out: 3,000
        // sales take at most 9 units each.
        SQLite::Transaction t(db);
        SQLite::Statement ins(db, "INSERT INTO products (name, price, stock, is_active) VALUES (?, ?, 1000000, 1)");
        for (int i = 0; i < kProducts; ++i) {
            ins.bind(1, "Product " + std::to_string(i));
            ins.bind(2, price_of(i));
            ins.exec();
            ins.reset();
        }
        t.commit();
    }
    // A fixed seed, so every run times the same baskets.
    std::mt19937 rng(7);
    auto start = Clock::now();
    for (int s = 0; s < sales; ++s) {
        Basket b = random_basket(rng);
        // IMMEDIATE takes the write lock at the start of each sale. Statements are prepared anew
        // inside the loop, so preparing them is part of the measured rate.
        db.exec("BEGIN IMMEDIATE");
        SQLite::Statement settings(db, "SELECT 1");
        settings.executeStep();
        std::vector<std::string> names;
        // The names read here stay in line order and are copied into sale_items below.
        for (auto [p, q] : b.lines) {
            SQLite::Statement st(db, "SELECT name, price, stock FROM products WHERE id = ? AND is_active = 1");
            st.bind(1, p + 1);
            st.executeStep();
            names.push_back(st.getColumn(0).getString());
        }
        for (auto [p, q] : b.lines) {
            SQLite::Statement st(db, "UPDATE products SET stock = stock - ? WHERE id = ?");
            st.bind(1, q);
            st.bind(2, p + 1);
            st.exec();
        }
        SQLite::Statement session(db, "SELECT id FROM cash_sessions WHERE terminal_name = ? AND closed_at IS NULL");
        session.bind(1, "Till");
        session.executeStep();
        SQLite::Statement sale(db, "INSERT INTO sales (created_at, total) VALUES ('2026-01-01T00:00:00', ?)");
        sale.bind(1, b.total);
        sale.exec();
        // The sale's row id links its items and its payment.
        auto sale_id = db.getLastInsertRowid();
        for (std::size_t i = 0; i < b.lines.size(); ++i) {
            SQLite::Statement item(db, "INSERT INTO sale_items (sale_id, product_id, product_name, quantity, price) "
                                       "VALUES (?, ?, ?, ?, ?)");
            item.bind(1, sale_id);
            item.bind(2, b.lines[i].first + 1);
            item.bind(3, names[i]);
            item.bind(4, b.lines[i].second);
            item.bind(5, price_of(b.lines[i].first));
            item.exec();
        }
        SQLite::Statement pay(db, "INSERT INTO sale_payments (sale_id, method, amount) VALUES (?, 'cash', ?)");
        pay.bind(1, sale_id);
        pay.bind(2, b.total);
        pay.exec();
        db.exec("COMMIT");
    }
    // Sales per second over the timed loop only; seeding is excluded.
    return sales / std::chrono::duration<double>(Clock::now() - start).count();
}

struct RunResult {
    double rate = 0.0;
    double p50_ms = 0.0;
    double p99_ms = 0.0;
    int failures = 0;
};

// Starts one thread per terminal, each with its own keep-alive client posting sales_each
// checkouts. Returns the overall rate, the latency percentiles across all requests and the count
// of failures.
RunResult run_terminals(int port, const std::string& token, const std::vector<std::int64_t>& ids, int terminals,
                        int sales_each) {
    // One vector per thread, indexed by t, so no two threads push into the same vector; they are
    // merged only after the join.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(terminals));
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < terminals; ++t) {
        // t is captured by value and the rest by reference, which stays valid because every thread
        // is joined before return.
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            httplib::Headers headers{{"Authorization", "Bearer " + token}};
            // The seed 100 + t gives each terminal its own basket stream; terminal_name differs
            // per thread too.
            std::mt19937 rng(static_cast<unsigned>(100 + t));
            // Bodies are built and serialized before the start signal, so JSON work stays outside
            // the timing.
            std::vector<std::string> bodies;
            for (int s = 0; s < sales_each; ++s) {
                Basket b = random_basket(rng);
                Json items = Json::array();
                // ids maps the basket's 0-based index to the id the server returned when seeding.
                for (auto [p, q] : b.lines) items.push_back(Json{{"product_id", ids[static_cast<std::size_t>(p)]}, {"quantity", q}});
                bodies.push_back(Json{{"items", items},
                                      {"discount", nullptr},
                                      {"payments", Json::array({Json{{"method", "cash"}, {"amount", b.total}}})},
                                      {"terminal_name", "Till " + std::to_string(t)}}
                                     .dump());
            }
            while (!go.load()) std::this_thread::yield();
            for (const auto& body : bodies) {
                auto start = Clock::now();
                auto res = client.Post("/sales", headers, body, "application/json");
                latencies[static_cast<std::size_t>(t)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                // A null result (transport failure) or any status other than 201 counts as a
                // failure; its latency is still recorded and counted in the rate.
                if (!res || res->status != 201) ++failures;
            }
        });
    }
    // The clock starts just before the threads are released and stops after all have joined, so
    // the rate is total requests over wall time.
    auto start = Clock::now();
    go = true;
    for (auto& th : threads) th.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    RunResult r;
    r.rate = static_cast<double>(all.size()) / seconds;
    r.p50_ms = percentile(all, 0.50);
    r.p99_ms = percentile(all, 0.99);
    r.failures = failures.load();
    return r;
}

}  // namespace

int main() {
    // A per-process directory, removed first in case an earlier run with the same pid left files.
    auto dir = std::filesystem::temp_directory_path() / ("kavoru-checkout-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    kavoru::server::ServerConfig config;
    config.host = "127.0.0.1";
    // Port 0 lets the system pick a free port, read back with port() after bind().
    config.port = 0;
    config.discovery_port = 0;
    config.data_dir = dir / "server";
    config.admin_password = "bench-admin-pw";
    config.hash_strength = kavoru::server::crypto::HashStrength::Minimum;
    config.threads = 8;
    auto app = std::make_unique<kavoru::server::App>(config);
    // Server log lines are discarded.
    app->set_log_sink([](const std::string&) {});
    // Binding before the run thread starts makes port() valid at once, so the client calls below
    // can connect.
    app->bind();
    std::thread server([&] { app->run(); });
    const int port = app->port();

    httplib::Client admin("127.0.0.1", port);
    // The reply's access_token is read without a check, and that one token is reused for the
    // password change, settings, seeding and every terminal.
    auto login = admin.Post("/auth/login", Json{{"username", "admin"}, {"password", "bench-admin-pw"}}.dump(), "application/json");
    std::string token = Json::parse(login->body)["access_token"].get<std::string>();
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    admin.Post("/auth/change-password", auth,
               Json{{"current_password", "bench-admin-pw"}, {"new_password", "bench-admin-pw-2"}}.dump(), "application/json");
    admin.Patch("/settings", auth, Json{{"tax_rate_percent", kTaxRate}}.dump(), "application/json");

    std::printf("loading %d products...\n", kProducts);
    std::vector<std::int64_t> ids;
    // Products are created one request at a time in index order, keeping the id from each reply.
    for (int i = 0; i < kProducts; ++i) {
        auto res = admin.Post("/products", auth,
                              Json{{"name", "Product " + std::to_string(i)}, {"price", price_of(i)}, {"stock", 1000000}}.dump(),
                              "application/json");
        ids.push_back(Json::parse(res->body)["id"].get<std::int64_t>());
    }

    const int raw_sales = 3000;
    // The raw baseline runs after seeding and before any terminal run.
    double raw = raw_sqlite_rate(dir, raw_sales);
    std::printf("raw SQLite, same writes, 1 writer: %8.0f checkouts/s\n\n", raw);
    std::printf("%-10s %10s %12s %10s %10s %14s %9s\n", "terminals", "checkouts", "per second", "p50 ms", "p99 ms",
                "server/raw", "failures");
    for (int terminals : {1, 4, 8}) {
        // 2400 / terminals gives 2,400, 600 and 300 per thread, so each row posts 2,400 checkouts.
        int each = 2400 / terminals;
        RunResult r = run_terminals(port, token, ids, terminals, each);
        // server/raw is 100 * server rate / raw rate, printed as a percentage.
        std::printf("%-10d %10d %12.0f %10.2f %10.2f %13.0f%% %9d\n", terminals, each * terminals, r.rate, r.p50_ms, r.p99_ms,
                    100.0 * r.rate / raw, r.failures);
    }

    // Shutdown order: stop the server, join its thread, destroy the App, then delete the directory
    // it wrote into.
    app->stop();
    server.join();
    app.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
