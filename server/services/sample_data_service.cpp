/*
 * Builds a fixed set of demonstration products and loads it into an empty catalogue.
 * sample_products picks the restaurant menu or the retail list by business mode and turns each
 * entry into a ProductRow. Retail rows also get a barcode and SKU made from their position in the
 * list, with ean13 adding the check digit. SampleDataService::load reads the stored mode, refuses
 * a non-empty catalogue and inserts every row with one shared timestamp inside a single
 * transaction. valid_ean13 reuses ean13 to check a complete code.
 */
#include "services/sample_data_service.h"

#include <cstdio>
#include <stdexcept>

#include "http/errors.h"
#include "storage/settings_store.h"

namespace kavoru::server {

namespace {

// One catalogue entry as written in the tables below: price and cost go straight to price and
// cost_price, and stock becomes the opening stock.
struct Sample {
    const char* name;
    const char* category;
    double price;
    double cost;
    std::int64_t stock;
};

// Prices are plain numbers in the store's own currency.
constexpr Sample kRetail[] = {
    {"Bottled Water 500ml", "Beverages", 50.00, 30.00, 48},
    {"Cola 330ml Can", "Beverages", 80.00, 55.00, 36},
    {"Orange Juice 1L", "Beverages", 220.00, 160.00, 12},
    {"Instant Coffee 100g", "Beverages", 450.00, 330.00, 10},
    {"Black Tea 50 Bags", "Beverages", 180.00, 120.00, 15},
    {"Fresh Milk 500ml", "Dairy", 65.00, 48.00, 24},
    {"Natural Yoghurt 250g", "Dairy", 95.00, 70.00, 18},
    {"Butter 250g", "Dairy", 320.00, 250.00, 8},
    {"White Bread Loaf", "Bakery", 65.00, 50.00, 20},
    {"Brown Bread Loaf", "Bakery", 70.00, 54.00, 14},
    {"Potato Crisps 50g", "Snacks", 60.00, 40.00, 40},
    {"Chocolate Bar 80g", "Snacks", 120.00, 85.00, 30},
    {"Salted Peanuts 100g", "Snacks", 90.00, 60.00, 25},
    {"Rice 2kg", "Groceries", 380.00, 300.00, 16},
    {"Maize Flour 2kg", "Groceries", 210.00, 170.00, 20},
    {"Sugar 1kg", "Groceries", 160.00, 130.00, 22},
    {"Cooking Oil 1L", "Groceries", 350.00, 280.00, 12},
    {"Laundry Soap Bar", "Household", 110.00, 80.00, 30},
    {"Dishwashing Liquid 750ml", "Household", 240.00, 180.00, 10},
    {"Toilet Paper 4 Rolls", "Household", 260.00, 200.00, 15},
    {"Toothpaste 100ml", "Personal Care", 150.00, 105.00, 18},
    {"Bath Soap 150g", "Personal Care", 85.00, 60.00, 24},
};

// The menu set. Every entry starts at stock 100 and, unlike the retail set, gets no barcode or
// SKU.
constexpr Sample kRestaurant[] = {
    {"Vegetable Samosa", "Starters", 80.00, 30.00, 100},
    {"Tomato Soup", "Starters", 250.00, 90.00, 100},
    {"Chicken Wings (6)", "Starters", 450.00, 200.00, 100},
    {"Grilled Chicken", "Mains", 850.00, 400.00, 100},
    {"Beef Burger and Chips", "Mains", 750.00, 350.00, 100},
    {"Vegetable Curry with Rice", "Mains", 600.00, 220.00, 100},
    {"Fish and Chips", "Mains", 900.00, 420.00, 100},
    {"Margherita Pizza", "Mains", 800.00, 300.00, 100},
    {"Chips (Fries)", "Sides", 200.00, 70.00, 100},
    {"Green Salad", "Sides", 250.00, 90.00, 100},
    {"Chocolate Cake Slice", "Desserts", 350.00, 120.00, 100},
    {"Fruit Salad", "Desserts", 300.00, 110.00, 100},
    {"Soda 300ml", "Drinks", 100.00, 50.00, 100},
    {"Fresh Juice", "Drinks", 250.00, 90.00, 100},
    {"Coffee", "Drinks", 200.00, 60.00, 100},
    {"Tea", "Drinks", 120.00, 30.00, 100},
};

}  // namespace

// Weights the twelve digits 1, 3, 1, 3 … from the left and picks the digit that brings the sum to
// a multiple of ten. The outer % 10 turns a remainder of 0 into check digit 0 instead of 10.
// Example: 200000000001 sums to 2 + 3 = 5, so the code is 2000000000015.
std::string ean13(const std::string& stem) {
    if (stem.size() != 12) throw std::invalid_argument("an EAN-13 stem has twelve digits");
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        int digit = stem[i] - '0';
        if (digit < 0 || digit > 9) throw std::invalid_argument("an EAN-13 stem has only digits");
        sum += (i % 2 == 0) ? digit : 3 * digit;
    }
    return stem + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The digit scan runs first, so ean13 below never throws. Recomputing the check digit from the
// first twelve digits and comparing the whole string decides validity.
bool valid_ean13(const std::string& code) {
    if (code.size() != 13) return false;
    for (char c : code) {
        if (c < '0' || c > '9') return false;
    }
    return ean13(code.substr(0, 12)) == code;
}

std::vector<ProductRow> sample_products(const std::string& business_mode) {
    const bool restaurant = business_mode == "restaurant";
    std::vector<ProductRow> products;
    // index is the position in the chosen table, so the first retail product gets stem
    // 200000000001 and SKU SMP-001. Reordering a table changes every generated code.
    auto add = [&](const Sample& s, std::size_t index) {
        ProductRow p;
        p.name = s.name;
        p.category = s.category;
        p.price = s.price;
        p.cost_price = s.cost;
        p.stock = s.stock;
        if (!restaurant) {
            // Prefix 200: the range for a store's own numbering, so no real article clashes.
            char stem[16];
            // %06zu pads index + 1 to six digits, giving a twelve-digit stem that fits the
            // sixteen-byte buffer.
            std::snprintf(stem, sizeof stem, "200000%06zu", index + 1);
            p.barcode = ean13(stem);
            char sku[16];
            std::snprintf(sku, sizeof sku, "SMP-%03zu", index + 1);
            p.sku = sku;
        }
        products.push_back(std::move(p));
    };
    if (restaurant) {
        for (std::size_t i = 0; i < std::size(kRestaurant); ++i) add(kRestaurant[i], i);
    } else {
        for (std::size_t i = 0; i < std::size(kRetail); ++i) add(kRetail[i], i);
    }
    return products;
}

SampleDataResult SampleDataService::load() {
    return ctx_.db.transaction([&](SQLite::Database& db) {
        // Counted inside the transaction, so two administrators cannot both load the set.
        if (!select_products(db, {}).empty()) {
            throw conflict("The catalogue already has products; sample products are only added to an empty one.");
        }
        SampleDataResult result;
        // Any stored mode other than restaurant is reported and loaded as retail, matching what
        // sample_products does with it.
        result.business_mode = select_settings(db).business_mode == "restaurant" ? "restaurant" : "retail";
        // One timestamp for all rows, so the whole set shares created_at and updated_at.
        const std::string now = ctx_.clock.now_iso();
        for (ProductRow& p : sample_products(result.business_mode)) {
            p.created_at = p.updated_at = now;
            insert_product(db, p);
            ++result.created;
        }
        return result;
    });
}

}  // namespace kavoru::server
