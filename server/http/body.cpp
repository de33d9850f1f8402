/*
 * Parses request bodies and reads typed members, turning every parse or type failure into a 422
 * that names the member. find treats an absent member and a null member the same, so the required
 * readers refuse both and the optional readers return nullopt for both. The shared converters do
 * the type checks.
 */
#include "http/body.h"

#include <cmath>

#include "http/errors.h"

namespace kavoru::server {

Json parse_json(const std::string& text) {
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) throw unprocessable("The request body is not valid JSON.");
    return parsed;
}

Body Body::parse(const std::string& text) {
    Json parsed = parse_json(text);
    if (!parsed.is_object()) throw unprocessable("The request body must be a JSON object.");
    return Body(std::move(parsed));
}

bool Body::has(const char* name) const { return json_.contains(name); }

const Json* Body::find(const char* name) const {
    auto it = json_.find(name);
    // Null counts as absent here, while has still reports a null member as present.
    if (it == json_.end() || it->is_null()) return nullptr;
    return &*it;
}

static HttpError missing(const char* name) {
    return unprocessable(std::string("The field '") + name + "' is required.");
}

static HttpError wrong_type(const char* name, const char* kind) {
    return unprocessable(std::string("The field '") + name + "' must be " + kind + ".");
}

static std::string as_string(const Json& value, const char* name) {
    if (!value.is_string()) throw wrong_type(name, "text");
    return value.get<std::string>();
}

static std::int64_t as_int(const Json& value, const char* name) {
    if (value.is_number_integer()) {
        // Floats such as 2.0 fail is_number_integer and are refused; unsigned values above
        // INT64_MAX are refused rather than wrapped.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) {
            throw wrong_type(name, "a whole number in range");
        }
        return value.get<std::int64_t>();
    }
    throw wrong_type(name, "a whole number");
}

static double as_number(const Json& value, const char* name) {
    if (!value.is_number()) throw wrong_type(name, "a number");
    // Integers are accepted and converted to double; a result that is not finite is refused.
    double number = value.get<double>();
    if (!std::isfinite(number)) throw wrong_type(name, "a finite number");
    return number;
}

static bool as_bool(const Json& value, const char* name) {
    if (!value.is_boolean()) throw wrong_type(name, "true or false");
    return value.get<bool>();
}

std::string Body::required_string(const char* name) const {
    const Json* value = find(name);
    if (!value) throw missing(name);
    return as_string(*value, name);
}

std::int64_t Body::required_int(const char* name) const {
    const Json* value = find(name);
    if (!value) throw missing(name);
    return as_int(*value, name);
}

double Body::required_number(const char* name) const {
    const Json* value = find(name);
    if (!value) throw missing(name);
    return as_number(*value, name);
}

bool Body::required_bool(const char* name) const {
    const Json* value = find(name);
    if (!value) throw missing(name);
    return as_bool(*value, name);
}

std::optional<std::string> Body::optional_string(const char* name) const {
    const Json* value = find(name);
    if (!value) return std::nullopt;
    return as_string(*value, name);
}

std::optional<std::int64_t> Body::optional_int(const char* name) const {
    const Json* value = find(name);
    if (!value) return std::nullopt;
    return as_int(*value, name);
}

std::optional<double> Body::optional_number(const char* name) const {
    const Json* value = find(name);
    if (!value) return std::nullopt;
    return as_number(*value, name);
}

std::optional<bool> Body::optional_bool(const char* name) const {
    const Json* value = find(name);
    if (!value) return std::nullopt;
    return as_bool(*value, name);
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    auto first = text.find_first_not_of(blanks);
    // A text of only blanks becomes empty.
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::size_t utf8_length(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Only bytes of the form 10xxxxxx continue a character, so é (two bytes) counts as 1.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace kavoru::server
