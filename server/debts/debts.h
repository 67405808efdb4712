// Debts: what customers owe, on an instalment plan or on account, and the
// money they pay against it. Nothing derived is stored: a debt's owed, paid
// and remaining amounts, its schedule, arrears and status are computed from
// its rows on every read. Offers the debt routes, the operations the sales
// area runs inside its own write transaction, and the debt figures of the
// cash area's dashboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/core_error.h"
#include "core/debt.h"
#include "platform/body.h"
#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/error.h"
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


// The local date of the clock's now: "today" of every debt rule.
Date local_today(const Clock& clock);
Date local_day(const LocalTime& time);

// ---- a debt's input and state ---------------------------------------------

// The debt's calculator input: its plan, its total with the non-voided
// adjustment lines, its down payment and what has been paid (refunds
// negative). NotFound when there is no such debt.
Result<DebtInput> load_debt_input(sql::Connection& conn, std::int64_t debt_id);

// compute_debt_state of the input with its own paid amount on `today`;
// a calculator refusal is the 422 with its text.
Result<DebtState> debt_state_for_input(const DebtInput& input, Date today);

// paid, remaining, months_left, arrears, status, next_due_date, next_amount
// and, when asked, the schedule.
Json debt_state_json(const DebtState& state, bool with_schedule);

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
