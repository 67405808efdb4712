// Our thin RAII layer over the SQLite C API: connections that own their
// prepared-statement cache, statements bound by value, and rows read as
// typed values or as JSON objects keyed by column name.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace dremo::sql {

using Json = nlohmann::json;

// An SQLite failure as the caller needs to classify it. `no_row` marks a
// statement that was expected to give one row and gave none.
struct SqliteError {
  int code = SQLITE_ERROR;      // primary result code
  int extended = SQLITE_ERROR;  // extended result code
  std::string message;          // SQLite's own description (may be empty)
  bool no_row = false;

  static SqliteError missing_row();
  static SqliteError type_mismatch(std::string what);
  static SqliteError misuse(std::string what);
  // The description used in logs: the message, or SQLite's text for the code.
  std::string describe() const;
};

template <typename T>
using SqlResult = std::expected<T, SqliteError>;

class Connection;

// Every connection has checked_sum(x), SQLite's sum() except that an
// integer total past the 64-bit range fails with SQLITE_TOOBIG.

// One row of a running statement. Valid until the statement steps again.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  int columns() const { return sqlite3_column_count(stmt_); }
  int type(int i) const { return sqlite3_column_type(stmt_, i); }
  bool is_null(int i) const { return type(i) == SQLITE_NULL; }
  std::string_view name(int i) const { return sqlite3_column_name(stmt_, i); }

  // Typed reads refuse a stored value of another storage class.
  SqlResult<std::int64_t> int64(int i) const;
  SqlResult<std::string> text(int i) const;
  SqlResult<std::optional<std::int64_t>> opt_int64(int i) const;
  SqlResult<std::optional<std::string>> opt_text(int i) const;

  // The row as an object keyed by column name: integers and reals as
  // numbers, texts as strings (invalid UTF-8 replaced), NULL and BLOB as null.
  Json to_json() const;

  template <typename T>
  SqlResult<T> get(int i) const;

  // Columns 0, 1, ... read as Ts..., the first mismatch as its error:
  //   auto [id, name] = *row.read<std::int64_t, std::string>();
  template <typename... Ts>
  SqlResult<std::tuple<Ts...>> read() const {
    return read_from<Ts...>(std::index_sequence_for<Ts...>{});
  }

 private:
  template <typename... Ts, std::size_t... I>
  SqlResult<std::tuple<Ts...>> read_from(std::index_sequence<I...>) const {
    std::tuple<SqlResult<Ts>...> cells{get<Ts>(static_cast<int>(I))...};
    std::optional<SqliteError> failure;
    ((failure = failure ? failure : (std::get<I>(cells) ? std::nullopt : std::optional(std::get<I>(cells).error()))),
     ...);
    if (failure) return std::unexpected(std::move(*failure));
    return std::tuple<Ts...>{std::move(*std::get<I>(cells))...};
  }

  sqlite3_stmt* stmt_;
};

template <> inline SqlResult<std::int64_t> Row::get(int i) const { return int64(i); }
template <> inline SqlResult<std::string> Row::get(int i) const { return text(i); }
template <> inline SqlResult<std::optional<std::int64_t>> Row::get(int i) const { return opt_int64(i); }
template <> inline SqlResult<std::optional<std::string>> Row::get(int i) const { return opt_text(i); }
template <> inline SqlResult<Json> Row::get(int) const { return to_json(); }

// A prepared statement checked out of its connection's cache. Destruction
// resets it and clears its bindings so the cache can hand it out again.
class Statement {
 public:
  Statement(sqlite3_stmt* stmt, Connection* owner, std::string key)
      : stmt_(stmt), owner_(owner), key_(std::move(key)) {}
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), owner_(other.owner_), key_(std::move(other.key_)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  SqlResult<void> bind(int index, std::int64_t value);
  SqlResult<void> bind(int index, int value) { return bind(index, std::int64_t{value}); }
  SqlResult<void> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  SqlResult<void> bind(int index, double value);
  SqlResult<void> bind(int index, std::string_view value);
  SqlResult<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  SqlResult<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  SqlResult<void> bind(int index, std::nullopt_t);
  template <typename T>
  SqlResult<void> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }

  template <typename... Args>
  SqlResult<void> bind_all(const Args&... args) {
    int index = 0;
    SqlResult<void> result;
    ((result = result ? bind(++index, args) : result), ...);
    return result;
  }

  // Steps once: true with a row available, false when done.
  SqlResult<bool> step();
  Row row() const { return Row(stmt_); }
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
  Connection* owner_;
  // The caller's SQL text. SQLite's own copy (sqlite3_sql) ends at the first
  // semicolon, so keying the cache by it would miss "...;\n" on every call.
  std::string key_;
};

// One SQLite connection. Move-only; closing happens on destruction.
class Connection {
 public:
  // Opens read-write, creating the file, with URI names, without SQLite's
  // own mutex (one user at a time is the caller's promise).
  static SqlResult<Connection> open(const std::string& path);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }

  // Runs a batch of statements that return no rows of interest.
  SqlResult<void> exec(std::string_view sql);

  // A statement from the cache, prepared on first use.
  SqlResult<Statement> prepare(std::string_view sql);

  // Runs a statement to the end; gives the number of changed rows.
  template <typename... Args>
  SqlResult<std::int64_t> execute(std::string_view sql, const Args&... args) {
    auto stmt = prepared(sql, args...);
    if (!stmt) return std::unexpected(stmt.error());
    while (true) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    return sqlite3_changes64(db_);
  }

  // The first column of the one expected row; no row is `no_row`.
  template <typename T, typename... Args>
  SqlResult<T> one(std::string_view sql, const Args&... args) {
    auto value = optional<T>(sql, args...);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(SqliteError::missing_row());
    return std::move(**value);
  }

  // The first column of the first row, or none without a row.
  template <typename T, typename... Args>
  SqlResult<std::optional<T>> optional(std::string_view sql, const Args&... args) {
    auto stmt = prepared(sql, args...);
    if (!stmt) return std::unexpected(stmt.error());
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<T>{};
    auto value = stmt->row().template get<T>(0);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
  }

  // The first row read as Ts..., or none without a row.
  template <typename... Ts, typename... Args>
  SqlResult<std::optional<std::tuple<Ts...>>> optional_row(std::string_view sql, const Args&... args) {
    auto stmt = prepared(sql, args...);
    if (!stmt) return std::unexpected(stmt.error());
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<std::tuple<Ts...>>{};
    auto values = stmt->row().template read<Ts...>();
    if (!values) return std::unexpected(values.error());
    return std::optional<std::tuple<Ts...>>(std::move(*values));
  }

  // The one expected row read as Ts...; no row is `no_row`.
  template <typename... Ts, typename... Args>
  SqlResult<std::tuple<Ts...>> one_row(std::string_view sql, const Args&... args) {
    auto row = optional_row<Ts...>(sql, args...);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(SqliteError::missing_row());
    return std::move(**row);
  }

  // The one expected row as a JSON object; no row is `no_row`.
  template <typename... Args>
  SqlResult<Json> row_json(std::string_view sql, const Args&... args) {
    auto stmt = prepared(sql, args...);
    if (!stmt) return std::unexpected(stmt.error());
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(SqliteError::missing_row());
    return stmt->row().to_json();
  }

  // Every row as a JSON array of objects keyed by column name.
  template <typename... Args>
  SqlResult<Json> rows_json(std::string_view sql, const Args&... args) {
    auto stmt = prepared(sql, args...);
    if (!stmt) return std::unexpected(stmt.error());
    Json rows = Json::array();
    while (true) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      rows.push_back(stmt->row().to_json());
    }
    return rows;
  }

  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

  // The error SQLite recorded for this connection's last failure.
  SqliteError last_error(int rc) const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  void close();
  friend class Statement;
  void give_back(sqlite3_stmt* stmt, std::string key);

  template <typename... Args>
  SqlResult<Statement> prepared(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt;
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(bound.error());
    return stmt;
  }

  sqlite3* db_ = nullptr;
  // Idle prepared statements by SQL text; a checked-out one is absent, so a
  // statement nested inside another's loop gets a fresh copy.
  std::unordered_multimap<std::string, sqlite3_stmt*> cache_;
};

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string valid_utf8(std::string_view bytes);

// A LIKE pattern, for use with ESCAPE '\', that finds `text` anywhere: "%"
// and "_" in the text match only themselves.
std::string contains_pattern(std::string_view text);

// The first text after every text that begins with `prefix` ("2026-06" gives
// "2026-07"), so `col >= prefix AND col < prefix_end(prefix)` is a range an
// index serves. None when there is no such text (an empty prefix, or one
// that ends in the byte 0xFF).
std::optional<std::string> prefix_end(std::string_view prefix);

}  // namespace dremo::sql
