// The server's one error type and the lower errors that feed it, with the
// mappings between them and the HTTP answer an error becomes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "core/core_error.h"
#include "core/domain_rule.h"
#include "core/money.h"
#include "platform/permission.h"
#include "platform/sqlite.h"

namespace dremo {

struct Response;

class ApiError {
 public:
  enum class Kind {
    BadRequest,
    Unauthorized,
    Forbidden,
    NeedsApproval,
    PasswordChangeRequired,
    TooManyAttempts,
    NotFound,
    Conflict,
    ClockLocked,
    Internal,
  };

  static ApiError bad_request(std::string_view text) { return {Kind::BadRequest, std::string(text)}; }
  static ApiError unauthorized() { return {Kind::Unauthorized, {}}; }
  static ApiError forbidden() { return {Kind::Forbidden, {}}; }
  static ApiError needs_approval(Permission p) { return {Kind::NeedsApproval, {}, p}; }
  static ApiError password_change_required() { return {Kind::PasswordChangeRequired, {}}; }
  static ApiError too_many_attempts(std::string text) { return {Kind::TooManyAttempts, std::move(text)}; }
  static ApiError not_found() { return {Kind::NotFound, {}}; }
  static ApiError conflict(std::string text) { return {Kind::Conflict, std::move(text)}; }
  static ApiError clock_locked() { return {Kind::ClockLocked, {}}; }
  // The text goes to the log only; the client sees the fixed text.
  static ApiError internal(std::string text) { return {Kind::Internal, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The carried text (validation message, lockout text, log-only detail).
  const std::string& text() const { return text_; }
  Permission perm() const { return perm_; }
  unsigned status() const;
  // The text the client is shown.
  std::string message() const;

 private:
  ApiError(Kind kind, std::string text, Permission perm = Permission::Write)
      : kind_(kind), text_(std::move(text)), perm_(perm) {}
  Kind kind_;
  std::string text_;
  Permission perm_;
};

template <typename T>
using Result = std::expected<T, ApiError>;

// The answer for an error: its status and a compact JSON body with
// "error" (and "perm" for a needed approval). An internal error writes its
// carried text to the log at ERROR first.
Response into_response(const ApiError& error);

struct AuditChainError {
  enum class Kind { Broken, Gap };
  Kind kind;
  std::int64_t seq;
  std::string text() const;
};

// The database layer's error, also reported at start-up.
struct DbError {
  enum class Kind { Sql, Audit, BackupCorrupt, TooNew, BrokenReferences, Io, Pool };
  Kind kind;
  sql::SqliteError sqlite{};        // Sql
  AuditChainError audit{AuditChainError::Kind::Broken, 0};  // Audit
  std::string detail{};             // BackupCorrupt, Io, Pool
  std::int64_t found = 0;           // TooNew; BrokenReferences: the row count
  std::int64_t known = 0;           // TooNew

  static DbError from_sql(sql::SqliteError e) {
    DbError d{Kind::Sql};
    d.sqlite = std::move(e);
    return d;
  }
  static DbError from_audit(AuditChainError e) {
    DbError d{Kind::Audit};
    d.audit = e;
    return d;
  }
  static DbError backup_corrupt(std::string check) { return with_detail(Kind::BackupCorrupt, std::move(check)); }
  static DbError too_new(std::int64_t found, std::int64_t known) {
    DbError d{Kind::TooNew};
    d.found = found;
    d.known = known;
    return d;
  }
  static DbError broken_references(std::int64_t rows) {
    DbError d{Kind::BrokenReferences};
    d.found = rows;
    return d;
  }
  static DbError io(const std::error_code& ec) { return with_detail(Kind::Io, ec.message()); }
  static DbError io(std::string description) { return with_detail(Kind::Io, std::move(description)); }
  static DbError pool(std::string text) { return with_detail(Kind::Pool, std::move(text)); }

  // The display text used in logs and start-up messages.
  std::string text() const;

 private:
  static DbError with_detail(Kind kind, std::string detail) {
    DbError d{kind};
    d.detail = std::move(detail);
    return d;
  }
};

template <typename T>
using DbResult = std::expected<T, DbError>;

ApiError from_sqlite_error(const sql::SqliteError& error);

// An SQLite result as the handler's result, failures through from_sqlite_error.
template <typename T>
Result<T> checked(sql::SqlResult<T> result) {
  if (!result) return std::unexpected(from_sqlite_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The refusal of what the shop's rules do not allow: 422 with `text`.
inline std::unexpected<ApiError> refuse(std::string_view text) { return std::unexpected(ApiError::bad_request(text)); }
// An amount past the 64-bit range: 422 with its kind's text.
inline std::unexpected<ApiError> refuse(const MoneyOverflow& overflow) { return refuse(overflow.text()); }

ApiError from_db_error(const DbError& error);
ApiError from_rule_error(DomainRuleError error);
// A calculator refusal as the 422 with its Arabic text.
inline ApiError from_core_error(const CoreError& error) { return ApiError::bad_request(error.text()); }

// A broken shop rule or a calculator refusal: 422 with its text.
inline std::unexpected<ApiError> refuse(DomainRuleError rule) { return std::unexpected(from_rule_error(rule)); }
inline std::unexpected<ApiError> refuse(const CoreError& error) { return std::unexpected(from_core_error(error)); }

}  // namespace dremo
