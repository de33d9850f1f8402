/*
 * Reads members of server records with absent and null folded into one case. member finds the
 * value, the opt_ readers check its type and give nothing on a mismatch, and the get_ readers wrap
 * those with a fallback. truthy gives the loose truth value of any JSON value, and text_or_null
 * turns an empty argument into JSON null for request bodies.
 */
#include "api/json.h"

namespace kavoru {

const Json* member(const Json& record, std::string_view name) {
    if (!record.is_object()) return nullptr;
    auto it = record.find(name);
    if (it == record.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> opt_string(const Json& record, std::string_view name) {
    const Json* v = member(record, name);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> opt_int(const Json& record, std::string_view name) {
    const Json* v = member(record, name);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        // A float counts as an integer only when casting it to int64 and back gives the same
        // value, so 3.0 reads as 3 while 3.5 gives nothing.
        if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> opt_number(const Json& record, std::string_view name) {
    const Json* v = member(record, name);
    if (!v || !v->is_number()) return std::nullopt;
    // Integer members are converted as well, so a stored 4 reads as 4.0.
    return v->get<double>();
}

std::optional<bool> opt_bool(const Json& record, std::string_view name) {
    const Json* v = member(record, name);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::string get_string(const Json& record, std::string_view name, std::string fallback) {
    return opt_string(record, name).value_or(std::move(fallback));
}
std::int64_t get_int(const Json& record, std::string_view name, std::int64_t fallback) {
    return opt_int(record, name).value_or(fallback);
}
double get_number(const Json& record, std::string_view name, double fallback) {
    return opt_number(record, name).value_or(fallback);
}
bool get_bool(const Json& record, std::string_view name, bool fallback) {
    return opt_bool(record, name).value_or(fallback);
}

bool truthy(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    // All three number kinds are compared as double, so 0, 0u and 0.0 are false and -1 is true.
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    // Any remaining kind, such as a binary or discarded value, counts as true.
    default: return true;
    }
}

Json text_or_null(std::string_view text) {
    return text.empty() ? Json(nullptr) : Json(std::string(text));
}

}  // namespace kavoru
