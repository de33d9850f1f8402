#pragma once
// The one request function through which every call to the store server passes.
// Reads config().server_url, config().timeout_seconds and session().token anew each time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/json.h"

namespace kavoru {

// A query value: absent (the pair is left out), text, integer, number or boolean ("True"/"False").
using QueryValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;
using Query = std::vector<std::pair<std::string, QueryValue>>;

// What a request returns: the parsed JSON of a reply marked "application/json" with a
// non-empty body, otherwise the raw bytes (empty bytes for an empty body).
struct ApiResult {
    bool is_json = false;
    Json json;          // when is_json
    std::string bytes;  // otherwise

    // The JSON value; a reply that was not JSON raises ApiError.
    const Json& value() const;
};

// Raises ConnectionFailedError, UnauthorizedError or ApiError; every other transport
// failure also reaches the caller as an ApiError with a plain message.
ApiResult request(std::string_view method, std::string_view path, const Query& query = {},
                  const std::optional<Json>& body = std::nullopt);
ApiResult get(std::string_view path, const Query& query = {}, const std::optional<Json>& body = std::nullopt);
ApiResult post(std::string_view path, const Query& query = {}, const std::optional<Json>& body = std::nullopt);
ApiResult patch(std::string_view path, const Query& query = {}, const std::optional<Json>& body = std::nullopt);
ApiResult delete_(std::string_view path, const Query& query = {}, const std::optional<Json>& body = std::nullopt);

// "a=1&b=x+y": form-style encoding, pairs without value left out, booleans "True"/"False".
std::string encode_query(const Query& query);
// Percent-encodes a path parameter (blanks, non-ASCII, "/", "?", "#", ...).
std::string encode_path_segment(std::string_view text);

}  // namespace kavoru
