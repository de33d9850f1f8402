#pragma once
#include "app/feature.h"

namespace kavoru::server {

// /sales, /orders, /cash-sessions and /reports, with the tables behind them.
Feature sales_feature();

void register_sale_routes(FeatureContext& ctx);
void register_order_routes(FeatureContext& ctx);
void register_cash_session_routes(FeatureContext& ctx);
void register_report_routes(FeatureContext& ctx);

}  // namespace kavoru::server
