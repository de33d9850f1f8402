#pragma once
#include <vector>

#include "storage/db.h"

namespace kavoru::server {

// Suppliers and the goods received from them (numbers 20 to 29).
std::vector<Migration> receiving_migrations();

}  // namespace kavoru::server
