// Query rows as JSON objects keyed by column name, so SQL aliases are the
// answer's field names. Every area's reads go through these.
#pragma once

#include <optional>

#include <cstdint>
#include <string_view>

#include "platform/error.h"
#include "platform/http.h"
#include "platform/sqlite.h"

namespace dremo {

// One row as a JSON object keyed by column name (the later of two equal
// names wins): integers as integers, reals as numbers (not finite: null),
// texts as strings with invalid UTF-8 replaced, NULL and BLOB as null.
// Keys come out in byte order. Cannot fail once the row is read.
// The member `key` of a JSON row as a signed 64-bit integer; none when it
// is missing, not an integer, or past the 64-bit range.
inline std::optional<std::int64_t> integer_member(const Json& row, std::string_view key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t{INT64_MAX}) return std::nullopt;
  return it->get<std::int64_t>();
}

inline Json row_to_json(const sql::Row& row) { return row.to_json(); }

// Every row of the query, bound to `args` as ?1, ?2, ..., as a JSON array
// of row_to_json objects in the order SQLite gives them; failures as
// from_sqlite_error maps them.
template <typename... Args>
Result<Json> query_json(sql::Connection& conn, std::string_view sql, const Args&... args) {
  auto rows = conn.rows_json(sql, args...);
  if (!rows) return std::unexpected(from_sqlite_error(rows.error()));
  return std::move(*rows);
}

// The same; the name the team area's code uses.
template <typename... Args>
Result<Json> query_json_rows(sql::Connection& conn, std::string_view sql, const Args&... args) {
  return query_json(conn, sql, args...);
}

// The first row of the query bound to `args`; NotFound without a row.
template <typename... Args>
Result<Json> query_one_json(sql::Connection& conn, std::string_view sql, const Args&... args) {
  auto row = conn.row_json(sql, args...);
  if (!row) return std::unexpected(from_sqlite_error(row.error()));
  return std::move(*row);
}

}  // namespace dremo
