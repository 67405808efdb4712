/*
 * Checks the whole way from a failure to what the client and the log receive. One part builds
 * errors by hand and compares statuses, JSON bodies and display texts exactly; another provokes
 * real SQLite failures on a small schema and sends them through from_sqlite_error and
 * into_response. LogCapture takes the place of the log destination while it lives, so it has to be
 * created before the call whose lines are to be counted.
 */
#include "platform/error.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db.h"
#include "platform/http.h"
#include "platform/log.h"

#include "bare_transaction.h"
#include "temp_dir.h"

namespace dremo {
namespace {

// A separate copy of the fixed text in error.cpp, so changing the wording there fails these tests
// until this one follows.
const std::string kInternalText = "خطأ داخلي في الخادم؛ راجع السجل";

using testing::TempDir;

// The lines the installed log destination receives during a test.
class LogCapture {
 public:
  // The pattern "%v" leaves only the message itself, with no logger name or time added by the
  // sink, and the trace level keeps the logger from filtering anything out.
  LogCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink->set_pattern("%v");
    logger_ = std::make_shared<spdlog::logger>("error-test", sink);
    logger_->set_level(spdlog::level::trace);
    log::install(logger_);
  }
  // The sink writes into out_, so the logger must be uninstalled before that stream is destroyed.
  ~LogCapture() { log::uninstall(logger_); }
  // Splits everything captured so far and consumes nothing, so it can be called again. No lock is
  // taken, so logging should be finished by then.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
};

// One error with the status and the exact body it must give; the comparison of whole strings also
// fixes the key order and the absence of spaces.
struct AnswerCase {
  std::string name;
  ApiError error;
  unsigned status;
  std::string body;
};

TEST(ErrorAnswer, EveryVariantHasItsStatusAndExactCompactBody) {
  const std::vector<AnswerCase> cases = {
      {"bad_request", ApiError::bad_request("الاسم مطلوب"), 422, R"({"error":"الاسم مطلوب"})"},
      {"unauthorized", ApiError::unauthorized(), 401, R"({"error":"انتهت الجلسة، سجّل الدخول من جديد"})"},
      {"forbidden", ApiError::forbidden(), 403, R"({"error":"ليست لديك صلاحية لهذه العملية؛ اطلب من المدير"})"},
      {"needs_approval", ApiError::needs_approval(Permission::SalesReturn), 403,
       R"({"error":"هذه العملية تحتاج صلاحية «إرجاع بيع»؛ اطلب موافقة المدير برقمه السري","perm":"sales.return"})"},
      {"password_change_required", ApiError::password_change_required(), 403,
       R"({"error":"اختر كلمة مرور جديدة خاصة بك أولًا"})"},
      {"too_many_attempts", ApiError::too_many_attempts("محاولات كثيرة؛ انتظر دقيقة"), 429,
       R"({"error":"محاولات كثيرة؛ انتظر دقيقة"})"},
      {"not_found", ApiError::not_found(), 404, R"({"error":"غير موجود"})"},
      {"conflict", ApiError::conflict("القيمة مسجّلة مسبقًا"), 409, R"({"error":"القيمة مسجّلة مسبقًا"})"},
      {"clock_locked", ApiError::clock_locked(), 423,
       R"({"error":"تاريخ الحاسبة الرئيسية غير موثوق؛ الحفظ متوقف حتى يؤكد المدير التاريخ"})"},
      {"internal", ApiError::internal("database: disk I/O error"), 500, R"({"error":"خطأ داخلي في الخادم؛ راجع السجل"})"},
      // Quotes and control characters in a carried text are escaped, not passed through.
      {"escaped_text", ApiError::bad_request("\"x\"\n"), 422, R"({"error":"\"x\"\n"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = into_response(c.error);
    EXPECT_EQ(r.status, c.status);
    // The error's own status() is checked beside the response, so the two cannot drift apart.
    EXPECT_EQ(c.error.status(), c.status);
    EXPECT_EQ(r.body, c.body);
    // One header only: no retry hint on 429 or anything else.
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].first, "content-type");
    EXPECT_EQ(r.headers[0].second, "application/json");
  }
}

TEST(ErrorAnswer, NeedsApprovalForVoidingNamesThePermissionAfterTheError) {
  Response r = into_response(ApiError::needs_approval(Permission::DebtsVoid));
  EXPECT_EQ(r.status, 403u);
  // Comparing the whole string checks that "perm" follows "error". The label stands as a literal
  // of its own, and adjacent literals are joined into one.
  EXPECT_EQ(r.body,
            "{\"error\":\"هذه العملية تحتاج صلاحية «" "إلغاء دفعة أو دين"
            "»؛ اطلب موافقة المدير برقمه السري\",\"perm\":\"debts.void\"}");
}

TEST(ErrorAnswer, InternalShowsOnlyTheFixedTextAndLogsTheDetailOnce) {
  LogCapture capture;
  Response r = into_response(ApiError::internal("connection pool: timed out waiting for connection"));
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, R"({"error":")" + kInternalText + R"("})");
  // The carried text contains "pool", so finding it in the body would mean that the log-only
  // detail had leaked to the client.
  EXPECT_EQ(r.body.find("pool"), std::string::npos);
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the end of the line is compared, which leaves room for whatever the log writes before the
  // level.
  EXPECT_TRUE(lines[0].ends_with("ERROR dremo_platform: connection pool: timed out waiting for connection"))
      << lines[0];
}

TEST(ErrorAnswer, OtherErrorsWriteNothingToTheLog) {
  // The first error below carries a text and still must not be logged: the kind decides, not the
  // presence of a text.
  LogCapture capture;
  (void)into_response(ApiError::bad_request("x"));
  (void)into_response(ApiError::needs_approval(Permission::DebtsAdjust));
  (void)into_response(ApiError::clock_locked());
  EXPECT_TRUE(capture.lines().empty());
}

// Real SQLite failures on a small schema of the same kinds the shop uses:
// a unique column, a CHECK, a NOT NULL, a foreign key and an append-only
// table guarded by triggers.
class SqliteFailure : public ::testing::Test {
 protected:
  // Opens a plain connection without a pool, so init_connection has to be called here. SQLite
  // leaves foreign keys off on a new connection by default, and the debts case needs them
  // enforced.
  void SetUp() override {
    auto opened = sql::Connection::open(dir_.file("shop.db"));
    ASSERT_TRUE(opened) << opened.error().describe();
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(init_connection(*db_));
    // The seeded rows are there to be hit: customer 1 gives the phone and the id that later
    // inserts repeat, and the audit row is needed because a row trigger fires only for a row the
    // statement touches.
    auto made = db_->exec(R"(
      CREATE TABLE customers (
        id INTEGER PRIMARY KEY,
        phone TEXT UNIQUE,
        name TEXT NOT NULL,
        balance INTEGER NOT NULL DEFAULT 0 CHECK (balance >= 0)
      ) STRICT;
      CREATE TABLE debts (
        id INTEGER PRIMARY KEY,
        customer_id INTEGER NOT NULL REFERENCES customers(id)
      ) STRICT;
      CREATE TABLE audit_log (seq INTEGER PRIMARY KEY, action TEXT NOT NULL) STRICT;
      CREATE TRIGGER audit_log_no_update BEFORE UPDATE ON audit_log
        BEGIN SELECT RAISE(ABORT, 'audit_log is append-only'); END;
      CREATE TRIGGER audit_log_no_delete BEFORE DELETE ON audit_log
        BEGIN SELECT RAISE(ABORT, 'audit_log is append-only'); END;
      INSERT INTO customers (id, phone, name) VALUES (1, '07701234567', 'زبون');
      INSERT INTO audit_log (seq, action) VALUES (1, 'customer.create');
    )");
    ASSERT_TRUE(made) << made.error().describe();
  }

  // The error of a statement that must fail.
  sql::SqliteError failure(const std::string& statement) {
    auto done = db_->execute(statement);
    EXPECT_FALSE(done) << statement;
    return done ? sql::SqliteError{} : done.error();
  }

  // Declared before db_ and therefore destroyed after it, so the connection is closed before the
  // directory object goes.
  TempDir dir_;
  // Optional because the connection is opened in SetUp, where a failure can be reported, and not
  // while the fixture is constructed.
  std::optional<sql::Connection> db_;
};

TEST_F(SqliteFailure, UniqueViolationIsConflictWithTheFixedText) {
  auto e = failure("INSERT INTO customers (phone, name) VALUES ('07701234567', 'آخر')");
  // SQLite's message goes on to name the table and column. The client gets the fixed text instead,
  // so neither name appears in the body.
  EXPECT_TRUE(e.message.starts_with("UNIQUE constraint failed: ")) << e.message;
  Response r = into_response(from_sqlite_error(e));
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, R"({"error":"القيمة مسجّلة مسبقًا"})");
}

TEST_F(SqliteFailure, PrimaryKeyViolationIsConflictToo) {
  // The phone is left out and becomes NULL, which a UNIQUE column accepts repeatedly, so the
  // repeated id is the only clash.
  auto e = failure("INSERT INTO customers (id, name) VALUES (1, 'x')");
  EXPECT_EQ(from_sqlite_error(e).status(), 409u);
}

TEST_F(SqliteFailure, OtherConstraintFailuresShowSqliteMessageInsideTheFrame) {
  struct Case {
    std::string statement;
    std::string sqlite_message;
  };
  // Each statement breaks a single rule, so the message can come from one source only. For the
  // audit table it is the trigger's own RAISE text, reported as a constraint failure like the
  // others.
  const std::vector<Case> cases = {
      {"INSERT INTO customers (name, balance) VALUES ('x', -5)", "CHECK constraint failed: balance >= 0"},
      {"INSERT INTO customers (phone) VALUES ('0780')", "NOT NULL constraint failed: customers.name"},
      {"INSERT INTO debts (customer_id) VALUES (999)", "FOREIGN KEY constraint failed"},
      {"UPDATE audit_log SET action = 'x' WHERE seq = 1", "audit_log is append-only"},
      {"DELETE FROM audit_log WHERE seq = 1", "audit_log is append-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    auto e = failure(c.statement);
    // The primary code is the same for all five cases; only the extended code separates them, and
    // each of those must lead to 422.
    EXPECT_EQ(e.code, SQLITE_CONSTRAINT);
    EXPECT_EQ(e.message, c.sqlite_message);
    Response r = into_response(from_sqlite_error(e));
    EXPECT_EQ(r.status, 422u);
    EXPECT_EQ(r.body, "{\"error\":\"قيمة غير مقبولة (" + c.sqlite_message + ")\"}");
  }
}

TEST_F(SqliteFailure, BatchFailureIsClassifiedLikeAStatementFailure) {
  // exec runs a script of statements on a path apart from execute, so its error has to carry the
  // extended code as well for this to be a 409.
  auto done = db_->exec("INSERT INTO customers (phone, name) VALUES ('07701234567', 'x');");
  ASSERT_FALSE(done);
  EXPECT_EQ(from_sqlite_error(done.error()).status(), 409u);
}

TEST_F(SqliteFailure, MissingRowIsNotFound) {
  // The 404 here is simply an id that no row has; the status below comes from the error's no_row
  // flag, not from this number.
  auto e = db_->one<std::int64_t>("SELECT id FROM customers WHERE id = ?1", std::int64_t{404});
  ASSERT_FALSE(e);
  Response r = into_response(from_sqlite_error(e.error()));
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body, R"({"error":"غير موجود"})");
}

TEST_F(SqliteFailure, WrongColumnTypeIsInternalAndNeverShown) {
  LogCapture capture;
  // The id is an INTEGER and is asked for as text. The typed read refuses to convert it, and the
  // refusal is no constraint failure, so it counts as internal.
  auto e = db_->one<std::string>("SELECT id FROM customers WHERE id = 1");
  ASSERT_FALSE(e);
  ApiError error = from_sqlite_error(e.error());
  EXPECT_EQ(error.kind(), ApiError::Kind::Internal);
  EXPECT_TRUE(error.text().starts_with("database: ")) << error.text();
  EXPECT_EQ(into_response(error).body, R"({"error":")" + kInternalText + R"("})");
}

TEST_F(SqliteFailure, SyntaxErrorIsInternal) {
  // The table does not exist, so the statement already fails while being prepared. The generic
  // error code is none of the mapped constraints, and SQLite's message is kept for the log behind
  // the "database: " prefix.
  auto e = db_->execute("INSERT INTO nowhere VALUES (1)");
  ASSERT_FALSE(e);
  ApiError error = from_sqlite_error(e.error());
  EXPECT_EQ(error.kind(), ApiError::Kind::Internal);
  EXPECT_EQ(error.text(), "database: no such table: nowhere");
}

// The class comes from the extended result code, never from the message's
// wording: a message that names another kind of constraint changes nothing.
TEST(SqliteFailureClass, FollowsTheExtendedResultCode) {
  struct Case {
    int extended;
    std::string message;
    unsigned status;
  };
  // The messages are chosen to mislead: a CHECK failure that mentions UNIQUE still gives 422, and
  // a busy error worded like a unique violation still gives 500.
  const std::vector<Case> cases = {
      {SQLITE_CONSTRAINT_UNIQUE, "constraint failed", 409},
      {SQLITE_CONSTRAINT_PRIMARYKEY, "constraint failed", 409},
      {SQLITE_CONSTRAINT_CHECK, "UNIQUE-looking words in a CHECK", 422},
      {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: items.name", 422},
      {SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", 422},
      {SQLITE_BUSY, "UNIQUE constraint failed: items.name", 500},
      {SQLITE_IOERR_FSYNC, "disk I/O error", 500},
  };
  for (const auto& c : cases) {
    sql::SqliteError e;
    // The low byte of an extended code is its primary code. For SQLITE_CONSTRAINT_UNIQUE, 2067 &
    // 0xFF is 19, which is SQLITE_CONSTRAINT.
    e.code = c.extended & 0xFF;
    e.extended = c.extended;
    e.message = c.message;
    EXPECT_EQ(from_sqlite_error(e).status(), c.status) << c.extended << " " << c.message;
  }
}

TEST_F(SqliteFailure, ConstraintCodeWithoutMessageIsInternal) {
  sql::SqliteError e;
  e.code = SQLITE_CONSTRAINT;
  // With a message this code would give a 422 that quotes it. With the message empty, the mapping
  // falls through to internal.
  e.extended = SQLITE_CONSTRAINT_CHECK;
  e.message.clear();
  EXPECT_EQ(from_sqlite_error(e).kind(), ApiError::Kind::Internal);
}

TEST_F(SqliteFailure, LockedDatabaseIsInternalWithTheFixedTextAndOneLogLine) {
  auto holder = sql::Connection::open(dir_.file("shop.db"));
  ASSERT_TRUE(holder);
  // A second connection to the same file holds the write lock, so the insert below cannot get it.
  auto held = testing::BareTransaction::begin(*holder);
  ASSERT_TRUE(held);
  // Wait briefly instead of the real five seconds; the failure is the same.
  ASSERT_EQ(sqlite3_busy_timeout(db_->handle(), 20), SQLITE_OK);

  auto e = failure("INSERT INTO customers (name) VALUES ('x')");
  EXPECT_EQ(e.code, SQLITE_BUSY);
  EXPECT_EQ(e.message, "database is locked");

  // Installed only after the failure, so the single line counted below comes from into_response.
  LogCapture capture;
  Response r = into_response(from_sqlite_error(e));
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, R"({"error":")" + kInternalText + R"("})");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("ERROR dremo_platform: database: database is locked")) << lines[0];
  ASSERT_TRUE(held->rollback());
}

TEST(DbErrorText, DisplayTextsOfEveryVariant) {
  sql::SqliteError io_failure;
  io_failure.code = SQLITE_IOERR;
  io_failure.extended = SQLITE_IOERR;
  io_failure.message = "disk I/O error";
  // In too_new the version found in the file comes first and the one the program knows second. For
  // broken_references the 3 is a number of rows, carried in the same field as a found version.
  const std::vector<std::pair<DbError, std::string>> cases = {
      {DbError::from_sql(io_failure), "database: disk I/O error"},
      {DbError::from_audit({AuditChainError::Kind::Gap, 12}), "تسلسل سجل التدقيق غير متصل عند القيد رقم 12"},
      {DbError::backup_corrupt("*** in database main ***"),
       "backup failed integrity check: *** in database main ***"},
      {DbError::too_new(8, 7), "database was made by a newer version (schema 8, this program knows 7)"},
      {DbError::broken_references(3), "a migration would leave 3 rows pointing at missing rows; nothing was changed"},
      {DbError::io(std::make_error_code(std::errc::no_such_file_or_directory)), "io: No such file or directory"},
      {DbError::pool("timed out waiting for connection"), "connection pool: timed out waiting for connection"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

TEST(DbErrorText, SqlWithoutMessageFallsBackToSqliteDescription) {
  sql::SqliteError e;
  e.code = SQLITE_FULL;
  e.extended = SQLITE_FULL;
  // With no message of its own, the error is described by SQLite's standard text for its code.
  e.message.clear();
  EXPECT_EQ(DbError::from_sql(e).text(), "database: database or disk is full");
}

TEST(AuditChainErrorText, BrokenAndGapNameTheSequence) {
  EXPECT_EQ((AuditChainError{AuditChainError::Kind::Broken, 41}).text(),
            "سجل التدقيق مكسور عند القيد رقم 41: تم تعديل أو حذف قيود");
  // A negative sequence is printed as it is, sign included.
  EXPECT_EQ((AuditChainError{AuditChainError::Kind::Gap, -1}).text(), "تسلسل سجل التدقيق غير متصل عند القيد رقم -1");
}

TEST(FromDbError, SqlIsClassifiedAndEverythingElseIsInternalWithTheDisplayText) {
  sql::SqliteError unique;
  unique.code = SQLITE_CONSTRAINT;
  unique.extended = SQLITE_CONSTRAINT_UNIQUE;
  unique.message = "UNIQUE constraint failed: items.name";
  EXPECT_EQ(from_db_error(DbError::from_sql(unique)).status(), 409u);
  // missing_row() stands for a query that found nothing. from_sqlite_error looks at that before
  // any code, so even by way of DbError it is a 404.
  EXPECT_EQ(from_db_error(DbError::from_sql(sql::SqliteError::missing_row())).status(), 404u);

  // None of these is an SQL error, so all of them become internal, and the display text has to
  // survive unchanged because it is what the log will show.
  for (const DbError& e : {DbError::pool("timed out waiting for connection"), DbError::too_new(9, 7),
                           DbError::from_audit({AuditChainError::Kind::Broken, 5}), DbError::io("denied")}) {
    ApiError api = from_db_error(e);
    EXPECT_EQ(api.kind(), ApiError::Kind::Internal);
    EXPECT_EQ(api.text(), e.text());
  }
}

TEST(FromRuleError, EveryRuleIsBadRequestWithItsText) {
  // Walks the enum by number, which relies on its values running from 0 without gaps up to the
  // count. A rule added without a text is caught by the check for an empty message.
  for (std::size_t i = 0; i < kDomainRuleErrorCount; ++i) {
    auto rule = static_cast<DomainRuleError>(i);
    ApiError e = from_rule_error(rule);
    EXPECT_EQ(e.kind(), ApiError::Kind::BadRequest);
    EXPECT_EQ(e.status(), 422u);
    EXPECT_EQ(e.message(), rule_text(rule));
    EXPECT_FALSE(e.message().empty());
  }
  // One rule is followed all the way to the JSON body, with its text written out here, since the
  // loop compares only with rule_text itself.
  EXPECT_EQ(into_response(from_rule_error(DomainRuleError::AmountNotPositive)).body,
            R"({"error":"المبلغ يجب أن يكون أكبر من صفر"})");
}

}  // namespace
}  // namespace dremo
