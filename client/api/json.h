#pragma once
// Records from the server stay JSON values and are read by member name through these
// helpers, so "absent" and "null" are handled once, here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavoru {

// Ordered, so request bodies and config.json keep their member order.
using Json = nlohmann::ordered_json;

// The member, or nullptr when `record` is not an object or the member is absent or null.
const Json* member(const Json& record, std::string_view name);

// Typed reads: absent, null, or a value of another type give std::nullopt.
// Numbers read as integers only when integral; opt_number accepts integers and floats.
std::optional<std::string> opt_string(const Json& record, std::string_view name);
std::optional<std::int64_t> opt_int(const Json& record, std::string_view name);
std::optional<double> opt_number(const Json& record, std::string_view name);
std::optional<bool> opt_bool(const Json& record, std::string_view name);

// The same with a fallback.
std::string get_string(const Json& record, std::string_view name, std::string fallback = "");
std::int64_t get_int(const Json& record, std::string_view name, std::int64_t fallback = 0);
double get_number(const Json& record, std::string_view name, double fallback = 0.0);
bool get_bool(const Json& record, std::string_view name, bool fallback = false);

// Truth value as a loose reader sees it: false, null, 0, "" and empty arrays/objects are false.
bool truthy(const Json& value);

// The text an empty string argument becomes in a request body: JSON null, else the text.
Json text_or_null(std::string_view text);

}  // namespace kavoru
