#pragma once
// A feature is a group of routes with the services and tables behind them. Each one
// brings its schema migrations and one function that registers its routes.
#include <functional>
#include <string>
#include <vector>

#include "http/router.h"
#include "services/auth_service.h"
#include "services/context.h"
#include "storage/db.h"

namespace kavoru::server {

// Everything a feature's routes may use. Services built here live as long as the server
// (capture them in the handlers by shared_ptr).
struct FeatureContext {
    Router& router;
    ServiceContext services;
    AuthService& auth;
};

struct Feature {
    std::string name;
    std::vector<Migration> migrations;
    std::function<void(FeatureContext&)> register_routes;
};

// Every feature of the server, in registration order (features.cpp).
std::vector<Feature> all_features();

}  // namespace kavoru::server
