// Debts: what customers owe, on an instalment plan or on account, and the
// money they pay against it. Nothing derived is stored: a debt's owed, paid
// and remaining amounts, its schedule, arrears and status are computed from
// its rows on every read. Offers the debt routes and the operations the
// sales area runs inside its own write transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/core_error.h"
#include "core/day_text.h"
#include "core/debt.h"
#include "customers/customers.h"
#include "platform/body.h"
#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/rows.h"
#include "platform/route.h"
#include "platform/sqlite.h"
#include "platform/state.h"

namespace dremo {

// GET and POST /api/debts, GET /api/debts/{id}, POST /api/debts/preview,
// POST /api/debts/{id}/payments, POST /api/customers/{id}/payments,
// GET /api/payments/{id}/receipt, POST /api/payments/{id}/void;
// POST /api/debts/{id}/additions, /discounts, /corrections, /preview and
// /cancel, POST /api/adjustments/{id}/void, GET /api/customers/{id}.
Routes debts_routes(const ServerState& state);

// ---- small shared helpers -------------------------------------------------

// The refusal of a sum of amounts that would leave the 64-bit range.
inline constexpr std::string_view kAmountOutOfRangeText = "المبلغ أكبر من الحد المسموح";

// A calculator refusal as the 422 with its Arabic text.
ApiError from_core_error(const CoreError& error);

// The local date of the clock's now: "today" of every debt rule.
Date local_today(const Clock& clock);
Date local_day(const LocalTime& time);

// ---- ledger: loading debts and their state --------------------------------

enum class AdjustmentKind { Addition = 0, Return = 1, Discount = 2, Correction = 3 };

// "addition", "return", "discount" or "correction", exactly; anything else
// is an internal error (logged "unknown adjustment kind {}").
Result<AdjustmentKind> parse_adjustment_kind(std::string_view text);

// The debt's calculator input: its plan, its total with the non-voided
// adjustment lines, its down payment and what has been paid (refunds
// negative). NotFound when there is no such debt.
Result<DebtInput> load_debt_input(sql::Connection& conn, std::int64_t debt_id);

// The same for many debts in three statements whatever their number; ids
// without a debt are absent from the map.
Result<std::unordered_map<std::int64_t, DebtInput>> load_debt_inputs(sql::Connection& conn,
                                                                     std::span<const std::int64_t> debt_ids);

// The sum of the debt's non-voided payments, refunds counted negative.
sql::SqlResult<std::int64_t> paid_sum(sql::Connection& conn, std::int64_t debt_id);

// What is left to pay on the debt: owed minus down payment minus paid,
// never below 0.
std::int64_t left_to_pay(const DebtInput& debt);

// compute_debt_state of the input with its own paid amount on `today`;
// a calculator refusal is the 422 with its text.
Result<DebtState> debt_state_for_input(const DebtInput& input, Date today);

// paid, remaining, months_left, arrears, status, next_due_date, next_amount
// and, when asked, the schedule.
Json debt_state_json(const DebtState& state, bool with_schedule);

// The schedule lines as JSON objects (seq, year, month, amount, paid,
// due_date, alert_date).
Json schedule_json(std::span<const Installment> schedule);

// The listing query every debt list starts from; the caller's condition
// follows its WHERE.
inline constexpr std::string_view kDebtListing =
    "SELECT d.id, d.customer_id, c.name AS customer_name, c.phone AS customer_phone, d.kind, d.description, "
    "d.total, d.down_payment, d.plan, d.monthly, d.alert_day, d.due_day, d.first_year, d.first_month, "
    "d.due_date, d.skipped_months, d.opening, d.cancelled, d.created_at, g.name AS giver_name FROM debts d "
    "JOIN customers c ON c.id = d.customer_id LEFT JOIN people g ON g.id = d.giver_id WHERE ";

inline constexpr std::string_view kDebtListingFrom =
    "debts d JOIN customers c ON c.id = d.customer_id LEFT JOIN people g ON g.id = d.giver_id";

// Rows of the listing query given their computed state: `total` the total
// with adjustments, `original_total` added, the state members merged (a
// cancelled debt: status "cancelled", remaining and arrears 0), sorted red,
// orange, green, settled, cancelled, larger arrears first, otherwise in
// row order. Four statements whatever the number of rows.
Result<Json> with_debt_state(sql::Connection& conn, Date today, Json rows);

// The debts matching `where_clause` (SQL of our own after the listing's
// WHERE, with ?1... bound from `params`) with their computed state.
template <typename... Params>
Result<Json> debts_where(sql::Connection& conn, Date today, std::string_view where_clause, const Params&... params) {
  std::string sql(kDebtListing);
  sql += where_clause;
  auto rows = query_json(conn, sql, params...);
  if (!rows) return std::unexpected(rows.error());
  return with_debt_state(conn, today, std::move(*rows));
}

// The debts `ids` (in that order before sorting) ranked as with_debt_state
// ranks them, keeping those whose status `keep` accepts, at most `limit`;
// the listing columns are read only for the debts kept. Four statements
// whatever the number of debts.
Result<Json> ranked_debts_of(sql::Connection& conn, Date today, std::span<const std::int64_t> ids,
                             const std::function<bool(std::string_view)>& keep, std::optional<std::size_t> limit);

// debts_where followed by a status filter and a limit, in five statements
// whatever the number of debts: the matching ids, then ranked_debts_of.
// `from` is the listing's FROM clause the condition needs: kDebtListingFrom,
// or "debts d" for a condition on the debt's own columns (every debt has its
// customer, so the rows and their order are the same).
template <typename... Params>
Result<Json> ranked_debts(sql::Connection& conn, Date today, std::string_view from, std::string_view where_clause,
                          const std::function<bool(std::string_view)>& keep, std::optional<std::size_t> limit,
                          const Params&... params) {
  std::string sql = "SELECT d.id FROM ";
  sql += from;
  sql += " WHERE ";
  sql += where_clause;
  auto stmt = checked(conn.prepare(sql));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = checked(stmt->bind_all(params...)); !bound) return std::unexpected(bound.error());
  std::vector<std::int64_t> ids;
  while (true) {
    auto more = checked(stmt->step());
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto id = checked(stmt->row().int64(0));
    if (!id) return std::unexpected(id.error());
    ids.push_back(*id);
  }
  return ranked_debts_of(conn, today, ids, keep, limit);
}

// The customer's credit balance (positive: the shop owes the customer).
Result<std::int64_t> customer_credit_balance(sql::Connection& conn, std::int64_t customer_id);

// The sum of the integer `remaining` members of the rows; 422
// kAmountOutOfRangeText should it leave the 64-bit range.
Result<std::int64_t> sum_remaining(const Json& rows);

// ---- terms and creation ---------------------------------------------------

// Payment terms as a request gives them; every field optional.
struct TermsBody {
  std::optional<std::string> plan;  // "installments" (the default) or "open"
  std::optional<std::int64_t> monthly;
  std::optional<std::uint32_t> alert_day;
  std::optional<std::uint32_t> due_day;
  std::optional<std::int32_t> first_year;
  std::optional<std::uint32_t> first_month;
  std::optional<Date> due_date;
};

// Reads the seven terms fields of `body` (null counts as absent); a value of
// the wrong type or range, or a due_date that is not a year-month-day date,
// is the body reader's plain 422.
Input<TermsBody> read_terms(const Body& body);

// An optional "YYYY-MM-DD" field of `body` (null counts as absent); another
// text is the body reader's plain 422.
Input<std::optional<Date>> read_date_field(const Body& body, std::string_view key);

// The terms as a plan: "open" with its due date, or instalments (monthly
// and both days required; a first month left out starts the month after
// `today`), else the plan refusal. The values are checked by the calculator.
Result<DebtPlan> plan_from_terms(const TermsBody& terms, Date today);

// The debt of a new debt apart from its customer and total.
struct DebtSpec {
  std::string kind;
  std::string description;
  std::int64_t down_payment = 0;
  std::optional<std::int64_t> giver_id;
  std::string notes;
  TermsBody terms;
};

// The debt fields of a request body: `kind`, `description` and `notes`
// (texts, empty when absent), `down_payment` (0 when absent), `giver_id`
// and the terms. A field that does not fit is the body reader's plain 422.
Input<DebtSpec> read_debt_spec(const Body& body);

// Opens a debt for the customer and audits it ("debt.create", or
// "debt.create_opening" for an opening balance, whose `paid_before` is
// written as one opening payment). Gives the new debt's id.
// REQUIRES: inside the caller's write transaction; never commits.
Result<std::int64_t> create_debt(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                 std::int64_t customer_id, std::int64_t total, const DebtSpec& spec, bool opening,
                                 std::int64_t paid_before);

// One debt as the debt screen shows it: the listing row with its state,
// its schedule (not for a cancelled debt), payments, adjustment lines and
// the customer's credit. NotFound for an unknown debt.
Result<Json> debt_detail(sql::Connection& conn, std::int64_t debt_id, Date today);

// ---- payments --------------------------------------------------------------

struct NewPayment {
  std::int64_t debt_id = 0;
  std::int64_t amount = 0;
  std::optional<std::int64_t> received_by;  // a people id
  std::string note;
  bool from_credit = false;
  // The id of the first payment of the receipt this one joins; none: the
  // payment opens its own receipt.
  std::optional<std::int64_t> receipt_no;
};

// Checks a payment against its debt (not cancelled, not above what is
// left, the receiver an active person, the customer's credit enough when
// paid from credit), writes it with its receipt number, uses the credit,
// and audits "payment.create". Gives the payment's id.
// REQUIRES: inside the caller's write transaction; never commits.
Result<std::int64_t> insert_payment(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                    const NewPayment& payment);

// Gives money back on a debt: a refund row (its own receipt), and with
// `from_credit` the money added to the customer's credit; audited as
// "payment.refund". Gives the refund's id. An amount below 1 is refused by
// the table's check.
// REQUIRES: inside the caller's write transaction; never commits.
Result<std::int64_t> record_refund(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                   std::int64_t debt_id, std::int64_t amount, bool from_credit,
                                   std::string_view note);

// The receipt holding the payment `payment_id`, with every part of it.
// NotFound for an unknown payment or a refund.
Result<Json> build_receipt(sql::Connection& conn, std::int64_t payment_id, Date today);

// ---- changes and the summary -----------------------------------------------

// Writes one adjustment line of `kind` ("addition", "return", "discount" or
// "correction"; the amount signed for a correction, else at least 1) on the
// debt, with the texts trimmed, and audits it as "debt." + kind. Refuses a
// line that would take the debt's schedule past 600 instalments or the year
// 9999, so the debt stays readable. Gives the line's id.
// REQUIRES: inside the caller's write transaction; never commits.
Result<std::int64_t> insert_adjustment(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                       std::int64_t debt_id, std::string_view kind, std::int64_t amount,
                                       std::string_view description, std::string_view reason,
                                       std::optional<std::int64_t> sale_id, std::optional<std::int64_t> return_id);

// The dashboard's debt figures on `today` over every debt not cancelled:
// arrears, collected_this_month (cash paid on debts this month),
// due_this_month, the green, orange, red and open counts, remaining, and
// urgent (at most 10 red then orange debt rows, the larger arrears first).
// Reads only.
Result<Json> debts_summary(sql::Connection& conn, Date today);

}  // namespace dremo
