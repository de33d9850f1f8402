#pragma once
// Small pieces shared by the endpoint modules.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/http.h"
#include "utils/errors.h"

namespace kavoru::endpoint {

// A "when given" query value: an empty text leaves the pair out.
inline QueryValue when_given(std::string_view text) {
    return text.empty() ? QueryValue{} : QueryValue{std::string(text)};
}

// An identifier as a path segment.
inline std::string id(std::int64_t value) { return std::to_string(value); }

// The raw bytes of a download; a JSON reply in their place is not the document asked for.
inline std::string raw_bytes(ApiResult result, std::string_view what) {
    if (result.is_json) throw ApiError("The server did not send the " + std::string(what));
    return std::move(result.bytes);
}

}  // namespace kavoru::endpoint
