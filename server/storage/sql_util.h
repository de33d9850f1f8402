/*
 * Lets std::optional fields travel to and from SQLite. Each bind overload binds the held value, or
 * binds NULL through the one-argument SQLiteCpp bind when the optional is empty. Each opt_ reader
 * returns nullopt for a NULL column before converting, so an empty optional written by bind reads
 * back empty.
 */
#pragma once
// Small helpers for binding optional values and reading nullable columns.
#include <cstdint>
#include <optional>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

namespace kavoru::server::sql {

inline void bind(SQLite::Statement& st, int index, const std::optional<std::string>& value) {
    if (value) st.bind(index, *value); else st.bind(index);
}
inline void bind(SQLite::Statement& st, int index, const std::optional<std::int64_t>& value) {
    // The cast keeps the call on the 64-bit overload.
    if (value) st.bind(index, static_cast<std::int64_t>(*value)); else st.bind(index);
}
inline void bind(SQLite::Statement& st, int index, const std::optional<double>& value) {
    if (value) st.bind(index, *value); else st.bind(index);
}
inline std::optional<std::string> opt_text(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getString();
}
inline std::optional<std::int64_t> opt_int(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getInt64();
}
inline std::optional<double> opt_double(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getDouble();
}

}  // namespace kavoru::server::sql
