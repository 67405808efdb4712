/*
 * Turns failures of the lower layers into an ApiError, and an ApiError into the HTTP answer.
 * SQLite, database and rule errors are first given a kind; the kind then fixes the status and
 * decides whether the client sees the carried text or a fixed one. The detail of an internal error
 * goes to the log and stays out of the body.
 */
#include "platform/error.h"

#include <fmt/format.h>

#include "platform/http.h"
#include "platform/log.h"

namespace dremo {

// The switch has no default, so a compiler that checks enum switches can report a new Kind without
// a status. The return after it covers a value outside the enum.
unsigned ApiError::status() const {
  switch (kind_) {
    case Kind::BadRequest: return 422;
    case Kind::Unauthorized: return 401;
    case Kind::Forbidden: return 403;
    case Kind::NeedsApproval: return 403;
    case Kind::PasswordChangeRequired: return 403;
    case Kind::TooManyAttempts: return 429;
    case Kind::NotFound: return 404;
    case Kind::Conflict: return 409;
    case Kind::ClockLocked: return 423;
    case Kind::Internal: return 500;
  }
  return 500;
}

std::string ApiError::message() const {
  switch (kind_) {
    // For these three kinds the carried text reaches the client word for word, so callers must put
    // nothing there that is meant for the log.
    case Kind::BadRequest:
    case Kind::TooManyAttempts:
    case Kind::Conflict:
      return text_;
    case Kind::Unauthorized: return "انتهت الجلسة، سجّل الدخول من جديد";
    case Kind::Forbidden: return "ليست لديك صلاحية لهذه العملية؛ اطلب من المدير";
    case Kind::NeedsApproval:
      return fmt::format("هذه العملية تحتاج صلاحية «{}»؛ اطلب موافقة المدير برقمه السري", perm_label(perm_));
    case Kind::PasswordChangeRequired: return "اختر كلمة مرور جديدة خاصة بك أولًا";
    case Kind::NotFound: return "غير موجود";
    case Kind::ClockLocked: return "تاريخ الحاسبة الرئيسية غير موثوق؛ الحفظ متوقف حتى يؤكد المدير التاريخ";
    case Kind::Internal: return "خطأ داخلي في الخادم؛ راجع السجل";
  }
  return "خطأ داخلي في الخادم؛ راجع السجل";
}

Response into_response(const ApiError& error) {
  if (error.kind() == ApiError::Kind::Internal) log::error("dremo_platform", error.text());
  Json body = Json::object();
  body["error"] = error.message();
  // Other kinds hold the constructor's default permission, which means nothing for them, so it is
  // sent for this kind alone.
  if (error.kind() == ApiError::Kind::NeedsApproval) body["perm"] = perm_key(error.perm());
  return json_response(body, error.status());
}

std::string AuditChainError::text() const {
  switch (kind) {
    case Kind::Broken: return fmt::format("سجل التدقيق مكسور عند القيد رقم {}: تم تعديل أو حذف قيود", seq);
    case Kind::Gap: return fmt::format("تسلسل سجل التدقيق غير متصل عند القيد رقم {}", seq);
  }
  return {};
}

std::string DbError::text() const {
  switch (kind) {
    case Kind::Sql: return "database: " + sqlite.describe();
    case Kind::Audit: return audit.text();
    case Kind::BackupCorrupt: return "backup failed integrity check: " + detail;
    case Kind::TooNew:
      return fmt::format("database was made by a newer version (schema {}, this program knows {})", found, known);
    case Kind::BrokenReferences:
      return fmt::format("a migration would leave {} rows pointing at missing rows; nothing was changed", found);
    case Kind::Io: return "io: " + detail;
    case Kind::Pool: return "connection pool: " + detail;
  }
  return {};
}

ApiError from_sqlite_error(const sql::SqliteError& error) {
  if (error.no_row) return ApiError::not_found();
  // The extended code tells the constraints apart, since they share one primary code. An error
  // without a message skips the switch and ends as internal, even with a constraint code.
  if (!error.message.empty()) switch (error.extended) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return ApiError::conflict("القيمة مسجّلة مسبقًا");
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_CONSTRAINT_NOTNULL:
    case SQLITE_CONSTRAINT_FOREIGNKEY:
    case SQLITE_CONSTRAINT_TRIGGER:
    case SQLITE_CONSTRAINT_DATATYPE: return ApiError::bad_request("قيمة غير مقبولة (" + error.message + ")");
    default: break;
  }
  return ApiError::internal("database: " + error.describe());
}

ApiError from_db_error(const DbError& error) {
  // Only an SQL error can become a 404, 409 or 422; the other kinds end as 500.
  if (error.kind == DbError::Kind::Sql) return from_sqlite_error(error.sqlite);
  return ApiError::internal(error.text());
}

ApiError from_rule_error(DomainRuleError error) { return ApiError::bad_request(std::string(rule_text(error))); }

}  // namespace dremo
