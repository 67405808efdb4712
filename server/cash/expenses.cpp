// Expenses by category and withdrawals by the shop's people: recorded once,
// never edited, and listed one calendar month at a time with their totals.
#include <cstdint>
#include <string>

#include "cash/handlers.h"
#include "cash/window.h"
#include "platform/audit.h"
#include "platform/body.h"
#include "platform/db.h"
#include "platform/rows.h"
#include "platform/utf8.h"
#include "platform/write.h"

namespace dremo::cash {

namespace {

// The POST handlers read the body, make the checks that need no database, then pass a record
// function to in_write; it inserts the row, reads it back and adds an audit line on the same
// connection. The row read back serves both as the audit line's new state and as the answer, so
// the two agree. The GET handlers settle the month first, then pass a list function to in_read,
// which runs one query for the rows and one for the totals.
constexpr std::string_view kAmountNotPositive = "المبلغ يجب أن يكون أكبر من صفر";
// Compared byte for byte with the category that required_text gives back, so a category spelled
// otherwise does not call for a note.
constexpr std::string_view kOtherCategory = "أخرى";
constexpr std::string_view kOtherNeedsNote = "اكتب تفاصيل المصروف عند اختيار \"أخرى\"";
constexpr std::string_view kPickPerson = "اختر الشخص من القائمة";

// An absent note is held as empty text. create_expense replaces category and note with their
// cleaned texts before record_expense stores them.
struct ExpenseBody {
  std::string category;
  std::int64_t amount = 0;
  std::string note;
};

// person_id is taken as sent; record_withdrawal checks it against the people table.
struct WithdrawalBody {
  std::int64_t person_id = 0;
  std::int64_t amount = 0;
  std::string note;
};


// The month asked for when it has the year-month length, else the clock's.
std::string list_month(const ServerState& state, const std::optional<std::string>& asked) {
  // Only the length is tested: "2026-6" falls back to the current month, while seven bytes that
  // name no month are passed on and match no row.
  if (asked && asked->size() == 7) return *asked;
  return state.clock->now().day().substr(0, 7);
}

Result<Json> expense_list(sql::Connection& db, const std::string& month) {
  // The month is the one written in the stored text, with no conversion between offsets:
  // 2026-07-01T00:30:00+03:00 belongs to 2026-07, though it is still June in UTC.
  auto rows = summed(db.rows_json(
      "SELECT id, category, amount, note, created_at FROM expenses WHERE substr(created_at, 1, 7) = ?1 "
      "ORDER BY id DESC",
      month));
  if (!rows) return rows;
  // Uses the same month test as the rows above, so the totals cover the same expenses: 5000 and
  // 3000 in one category give one entry of 8000.
  auto totals = summed(db.rows_json(
      "SELECT category, checked_sum(amount) AS total FROM expenses WHERE substr(created_at, 1, 7) = ?1 "
      "GROUP BY category ORDER BY total DESC",
      month));
  if (!totals) return totals;
  return Json{{"month", month}, {"per_category", std::move(*totals)}, {"rows", std::move(*rows)}};
}

Result<Json> withdrawal_list(sql::Connection& db, const std::string& month) {
  auto rows = summed(db.rows_json(
      "SELECT w.id, w.amount, w.note, w.created_at, p.id AS person_id, p.name AS person_name\n"
      "FROM withdrawals w JOIN people p ON p.id = w.person_id\n"
      "WHERE substr(w.created_at, 1, 7) = ?1 ORDER BY w.id DESC",
      month));
  if (!rows) return rows;
  // Grouped by id and not by name, so two people who share a name keep separate totals.
  auto totals = summed(db.rows_json(
      "SELECT p.id AS person_id, p.name AS person_name, checked_sum(w.amount) AS total\n"
      "FROM withdrawals w JOIN people p ON p.id = w.person_id\n"
      "WHERE substr(w.created_at, 1, 7) = ?1 GROUP BY p.id ORDER BY total DESC",
      month));
  if (!totals) return totals;
  return Json{{"month", month}, {"per_person", std::move(*totals)}, {"rows", std::move(*rows)}};
}

Result<Json> record_expense(WriteTx& tx, const CurrentUser& user, const ExpenseBody& expense) {
  sql::Connection& db = tx.db;
  auto inserted = checked(db.execute(
      "INSERT INTO expenses (category, amount, note, created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
      expense.category, expense.amount, expense.note, user.id, tx.state.clock->now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  // Must be read before anything else is inserted on this connection, since a later insert would
  // replace the id.
  const std::int64_t id = db.last_insert_rowid();
  auto row = query_one_json(db, "SELECT * FROM expenses WHERE id = ?1", id);
  if (!row) return row;
  // The empty optional is the state before: a new record has none. When the audit line fails, its
  // error is returned in place of the row.
  if (auto logged = audit(db, tx.state.clock->now(), user, "expense.create", "expense", id, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  return row;
}

Result<Json> record_withdrawal(WriteTx& tx, const CurrentUser& user, const WithdrawalBody& withdrawal) {
  sql::Connection& db = tx.db;
  // Looked up inside the write transaction, so the person cannot be deactivated between this check
  // and the insert.
  auto person = checked(db.optional<std::int64_t>("SELECT id FROM people WHERE id = ?1 AND active = 1",
                                                  withdrawal.person_id));
  if (!person) return std::unexpected(person.error());
  // The outer result failing is a database error; an empty inner optional means the id is unknown
  // or the person inactive, and is refused as bad input.
  if (!*person) return std::unexpected(ApiError::bad_request(std::string(kPickPerson)));
  auto inserted = checked(db.execute(
      "INSERT INTO withdrawals (person_id, amount, note, created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
      withdrawal.person_id, withdrawal.amount, withdrawal.note, user.id, tx.state.clock->now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  const std::int64_t id = db.last_insert_rowid();
  auto row = query_one_json(db, "SELECT * FROM withdrawals WHERE id = ?1", id);
  if (!row) return row;
  if (auto logged = audit(db, tx.state.clock->now(), user, "withdrawal.create", "withdrawal", id, std::nullopt, *row);
      !logged) {
    return std::unexpected(logged.error());
  }
  return row;
}

}  // namespace

// POST /api/expenses: one running cost of the shop, paid from the drawer.
awaitable<Response> create_expense(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  // Braced initializers run in order, so the fields are read from the body as category, amount,
  // note.
  auto expense = r.done(ExpenseBody{
      .category = r.text("category"),
      .amount = r.integer("amount"),
      .note = r.opt_text("note").value_or(""),
  });
  if (!expense) co_return std::move(expense.error());

  // The order of the checks decides which refusal is shown: an amount of 0 with a blank category
  // answers with the amount's message.
  if (expense->amount < 1) co_return into_response(refuse(kAmountNotPositive).error());
  auto category = required_text(expense->category, "نوع المصروف");
  if (!category) co_return into_response(category.error());
  expense->category = std::move(*category);
  // Trimmed before the test below, so a note of spaces alone counts as missing for the category
  // that needs one.
  expense->note = trim_space(expense->note);
  if (expense->category == kOtherCategory && expense->note.empty()) co_return into_response(refuse(kOtherNeedsNote).error());

  // The job holds references to user and expense, which stay alive because the coroutine is
  // suspended here until in_write has finished.
  auto job = [&](WriteTx& tx) { return record_expense(tx, user, *expense); };
  co_return co_await in_write(state, request, job);
}

// POST /api/withdrawals: cash one of the shop's people takes from the drawer.
awaitable<Response> create_withdrawal(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  auto withdrawal = r.done(WithdrawalBody{
      .person_id = r.integer("person_id"),
      .amount = r.integer("amount"),
      .note = r.opt_text("note").value_or(""),
  });
  if (!withdrawal) co_return std::move(withdrawal.error());

  if (withdrawal->amount < 1) co_return into_response(refuse(kAmountNotPositive).error());
  withdrawal->note = trim_space(withdrawal->note);

  auto job = [&](WriteTx& tx) { return record_withdrawal(tx, user, *withdrawal); };
  co_return co_await in_write(state, request, job);
}

// GET /api/expenses?month=: one month's expenses, newest first, and their
// totals per category.
awaitable<Response> list_expenses(const ServerState& state, Request& request, CurrentUser&) {
  auto query = Query::parse(request.query, {"month"});
  if (!query) co_return std::move(query.error());
  // Settled once, before the read, so the rows, the totals and the month in the answer agree even
  // if the clock passes into a new month meanwhile.
  const std::string month = list_month(state, query->text("month"));
  auto job = [&](sql::Connection& db) { return expense_list(db, month); };
  co_return co_await in_read(state, request, job);
}

// GET /api/withdrawals?month=: one month's withdrawals, newest first, and
// their totals per person (inactive people included).
awaitable<Response> list_withdrawals(const ServerState& state, Request& request, CurrentUser&) {
  auto query = Query::parse(request.query, {"month"});
  if (!query) co_return std::move(query.error());
  const std::string month = list_month(state, query->text("month"));
  auto job = [&](sql::Connection& db) { return withdrawal_list(db, month); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::cash
