#pragma once
#include <vector>

#include "storage/db.h"

namespace kavoru::server {

// Users, sign-in tokens, the audit log, store settings and the catalogue.
std::vector<Migration> core_migrations();

}  // namespace kavoru::server
