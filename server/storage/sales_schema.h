#pragma once
#include <vector>

#include "storage/db.h"

namespace kavoru::server {

// Cash-drawer sessions, sales with their lines, tenders and refunds, restaurant orders.
std::vector<Migration> sales_migrations();

}  // namespace kavoru::server
