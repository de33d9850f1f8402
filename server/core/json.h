#pragma once
#include <nlohmann/json.hpp>

namespace kavoru::server {
// Ordered so replies keep the member order in which records are written.
using Json = nlohmann::ordered_json;
}
