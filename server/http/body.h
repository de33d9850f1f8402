#pragma once
// Reads a JSON request body. Every failure is a 422 with a sentence naming the member,
// so handlers can read members in one line each.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace kavoru::server {

// Any JSON value; text that is not JSON is a 422. Body::parse adds the object check.
Json parse_json(const std::string& text);

class Body {
public:
    // The body must be a JSON object; anything else (empty, not JSON, an array) is a 422.
    static Body parse(const std::string& text);
    explicit Body(Json object) : json_(std::move(object)) {}

    const Json& json() const { return json_; }
    // The member is present, even when it is null.
    bool has(const char* name) const;

    // Required members: absent, null or another type is a 422.
    std::string required_string(const char* name) const;
    std::int64_t required_int(const char* name) const;
    double required_number(const char* name) const;
    bool required_bool(const char* name) const;

    // Optional members: absent or null gives nullopt; another type is a 422.
    std::optional<std::string> optional_string(const char* name) const;
    std::optional<std::int64_t> optional_int(const char* name) const;
    std::optional<double> optional_number(const char* name) const;
    std::optional<bool> optional_bool(const char* name) const;

private:
    const Json* find(const char* name) const;
    Json json_;
};

// Surrounding blanks removed; an empty result becomes nullopt (optional texts).
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text);
std::string trim(const std::string& text);
// Number of characters in UTF-8 text (code points; invalid bytes count one each).
std::size_t utf8_length(const std::string& text);

}  // namespace kavoru::server
