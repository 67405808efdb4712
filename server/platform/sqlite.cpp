/*
 * Carries SQL text through to typed results over SQLite's C API. A connection finds the text in
 * its cache or compiles it, lends the statement out for binding and stepping, and gets it back
 * when the statement object is destroyed. Failures travel as SqliteError values holding both the
 * primary and the extended code. Statements point back to their connection, so it must outlive
 * them and stay at the same address meanwhile. The string helpers at the end build patterns and
 * bounds for queries.
 */
#include "platform/sqlite.h"

#include "core/money.h"
#include "platform/utf8.h"

namespace dremo::sql {

namespace {
// An error of our own, not reported by SQLite, under one of its codes.
SqliteError own_error(int code, std::string message, bool no_row = false) {
  SqliteError e;
  e.code = code;
  e.extended = code;
  e.message = std::move(message);
  e.no_row = no_row;
  return e;
}
}  // namespace

SqliteError SqliteError::missing_row() { return own_error(SQLITE_DONE, "query returned no rows", true); }
SqliteError SqliteError::type_mismatch(std::string what) { return own_error(SQLITE_MISMATCH, std::move(what)); }
SqliteError SqliteError::misuse(std::string what) { return own_error(SQLITE_MISUSE, std::move(what)); }

std::string SqliteError::describe() const {
  if (!message.empty()) return message;
  return sqlite3_errstr(extended);
}

namespace {

const char* storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

SqliteError mismatch(const Row& row, int i, const char* wanted) {
  return SqliteError::type_mismatch("column " + std::string(row.name(i)) + ": expected " + wanted +
                                    ", found " + storage_class(row.type(i)));
}

std::string_view column_text(sqlite3_stmt* stmt, int i) {
  // The text call comes first because it may convert the value to UTF-8, and the byte count must
  // be that of the converted form. Taking the count instead of looking for a terminator keeps
  // embedded NUL bytes.
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  return {data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))};
}

// The typed reads look the column up once (sqlite3_column_value) and read
// its type and value from it: each sqlite3_column_* call costs a lookup of
// its own, which long scans feel.
std::string_view value_text(sqlite3_value* value) {
  auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return {data ? data : "", static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

}  // namespace

SqlResult<std::int64_t> Row::int64(int i) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, i);
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return std::unexpected(mismatch(*this, i, "INTEGER"));
  return sqlite3_value_int64(value);
}

SqlResult<std::string> Row::text(int i) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, i);
  if (sqlite3_value_type(value) != SQLITE_TEXT) return std::unexpected(mismatch(*this, i, "TEXT"));
  return std::string(value_text(value));
}

SqlResult<std::optional<std::int64_t>> Row::opt_int64(int i) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, i);
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return std::optional<std::int64_t>{};
    case SQLITE_INTEGER: return std::optional<std::int64_t>(sqlite3_value_int64(value));
    default: return std::unexpected(mismatch(*this, i, "INTEGER"));
  }
}

SqlResult<std::optional<std::string>> Row::opt_text(int i) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, i);
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return std::optional<std::string>{};
    case SQLITE_TEXT: return std::optional<std::string>(std::string(value_text(value)));
    default: return std::unexpected(mismatch(*this, i, "TEXT"));
  }
}

Json Row::to_json() const {
  Json object = Json::object();
  for (int i = 0; i < columns(); ++i) {
    // Two columns of the same name share one slot, so the later one wins; a query needs aliases to
    // keep both.
    Json& slot = object[std::string(name(i))];
    switch (type(i)) {
      case SQLITE_INTEGER: slot = sqlite3_column_int64(stmt_, i); break;
      case SQLITE_FLOAT: slot = sqlite3_column_double(stmt_, i); break;
      case SQLITE_TEXT: slot = valid_utf8(column_text(stmt_, i)); break;
      default: slot = nullptr; break;
    }
  }
  return object;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  // Clearing is a step of its own because a reset leaves bindings in place. Without it the next
  // user of the cached statement would inherit old values for parameters it did not bind.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  owner_->give_back(stmt_, std::move(key_));
}

SqlResult<void> Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(owner_->last_error(rc));
  return {};
}

SqlResult<void> Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(owner_->last_error(rc));
  return {};
}

SqlResult<void> Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may refer to a
  // temporary.
  int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(owner_->last_error(rc));
  return {};
}

SqlResult<void> Statement::bind(int index, std::nullopt_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(owner_->last_error(rc));
  return {};
}

SqlResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(owner_->last_error(rc));
}

namespace {

// checked_sum(x): SQLite's sum(), except that an integer total past the
// 64-bit range fails with SQLITE_TOOBIG, so callers tell it from other
// failures by its code. NULL over no values, a REAL total once a REAL is
// summed, as sum() gives.
struct CheckedSum {
  // SQLite hands this memory out zeroed on the first step, so the all-zero state must mean an
  // empty sum, and no member may need a constructor.
  sqlite3_int64 total;
  double real_total;
  bool any;
  bool real;
  bool overflow;
};

void checked_sum_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* s = static_cast<CheckedSum*>(sqlite3_aggregate_context(ctx, sizeof(CheckedSum)));
  if (s == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  // Text that looks like a number counts as one, so "12" adds the integer 12. Other text takes the
  // REAL branch below with its leading number, or 0.
  const int type = sqlite3_value_numeric_type(argv[0]);
  if (type == SQLITE_NULL) return;
  s->any = true;
  if (type == SQLITE_INTEGER && !s->real) {
    if (!s->overflow) {
      // The kind's text is not used: the aggregate fails with its own code.
      auto total = checked_add(s->total, sqlite3_value_int64(argv[0]), MoneyKind::CashBook);
      s->overflow = !total;
      if (total) s->total = *total;
    }
    // The REAL total runs along from the first integer, because a later REAL value switches the
    // result to it: 1, 2, 0.5 gives 3.5. An integer overflow met before that point then no longer
    // matters.
    s->real_total += static_cast<double>(sqlite3_value_int64(argv[0]));
  } else {
    s->real = true;
    s->real_total += sqlite3_value_double(argv[0]);
  }
}

void checked_sum_final(sqlite3_context* ctx) {
  // A size of 0 allocates nothing, so the pointer is null when no step ran, as over an empty
  // table.
  auto* s = static_cast<CheckedSum*>(sqlite3_aggregate_context(ctx, 0));
  if (s == nullptr || !s->any) {
    sqlite3_result_null(ctx);
  } else if (s->real) {
    sqlite3_result_double(ctx, s->real_total);
  } else if (s->overflow) {
    sqlite3_result_error(ctx, "integer overflow", -1);
    // The code must be set after the message, since sqlite3_result_error puts it back to
    // SQLITE_ERROR.
    sqlite3_result_error_code(ctx, SQLITE_TOOBIG);
  } else {
    sqlite3_result_int64(ctx, s->total);
  }
}

}  // namespace

SqlResult<Connection> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that must be closed, and its message must be
    // copied out before that. The handle is null when SQLite could not allocate it, and closing
    // null does nothing.
    SqliteError e;
    e.code = rc & 0xff;
    e.extended = db ? sqlite3_extended_errcode(db) : rc;
    e.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  // With this on, calls return extended codes, which last_error() compares with the recorded one
  // and masks to the primary: 2067 & 0xff is 19, SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(db, 1);
  rc = sqlite3_create_function_v2(db, "checked_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                  nullptr, checked_sum_step, checked_sum_final, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError e;
    e.code = rc & 0xff;
    e.extended = rc;
    e.message = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
  // A moved-from map need not be empty, and a leftover entry would be finalized by both
  // connections.
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Statements go first: sqlite3_close_v2 keeps the database open behind the scenes while one is
  // left unfinalized.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

SqliteError Connection::last_error(int rc) const {
  SqliteError e;
  e.extended = rc;
  e.code = rc & 0xff;
  // The connection's message belongs to its latest failure; when the code
  // came from elsewhere fall back to SQLite's generic text.
  if (db_ != nullptr && sqlite3_extended_errcode(db_) == rc) {
    e.message = sqlite3_errmsg(db_);
  } else {
    e.message = sqlite3_errstr(rc);
  }
  return e;
}

SqlResult<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a view does not promise. It stops at the first
  // failing statement; outside a transaction, the earlier ones keep their effect.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    SqliteError e;
    e.extended = sqlite3_extended_errcode(db_);
    e.code = e.extended & 0xff;
    e.message = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return std::unexpected(std::move(e));
  }
  return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  std::string key(sql);
  if (auto it = cache_.find(key); it != cache_.end()) {
    sqlite3_stmt* stmt = it->second;
    cache_.erase(it);
    return Statement(stmt, this, std::move(key));
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  // SQLite reports success with a null statement when the text holds only white space or comments.
  if (stmt == nullptr) return std::unexpected(SqliteError::type_mismatch("empty statement"));
  return Statement(stmt, this, std::move(key));
}

void Connection::give_back(sqlite3_stmt* stmt, std::string key) {
  if (db_ == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  cache_.emplace(std::move(key), stmt);
}

std::string contains_pattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    // The backslash is escaped too, as it is the escape character itself: 50%_a becomes %50\%\_a%.
    // Empty text gives %%, which matches any text.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

std::optional<std::string> prefix_end(std::string_view prefix) {
  if (prefix.empty() || static_cast<unsigned char>(prefix.back()) == 0xFF) return std::nullopt;
  std::string end(prefix);
  // Raising the last byte works under byte-wise ordering: "2026-09" gives "2026-0:", as the colon
  // follows 9 in ASCII. The 0xFF case was turned away above because adding 1 would wrap to 0.
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

std::string valid_utf8(std::string_view s) { return utf8::with_replacement(s); }

}  // namespace dremo::sql
