// What the debt area's own files share. Internal to server/debts.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string_view>

#include "core/day_text.h"
#include "customers/customers.h"
#include "debts/debts.h"
#include "debts/ledger.h"
#include "debts/listing.h"
#include "platform/body.h"
#include "platform/rows.h"

namespace dremo {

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

// One debt as the debt screen shows it: the listing row with its state,
// its schedule (not for a cancelled debt), payments, adjustment lines and
// the customer's credit. NotFound for an unknown debt.
Result<Json> debt_detail(sql::Connection& conn, std::int64_t debt_id, Date today);

// The receipt holding the payment `payment_id`, with every part of it.
// NotFound for an unknown payment or a refund.
Result<Json> build_receipt(sql::Connection& conn, std::int64_t payment_id, Date today);

}  // namespace dremo

namespace dremo::debts {

inline constexpr std::string_view kPaymentRow = "SELECT * FROM payments WHERE id = ?1";

// Money given to the customer's credit (positive amount).
inline constexpr std::string_view kCreditInsert =
    "INSERT INTO customer_credits (customer_id, amount, payment_id, note, created_by, created_at)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The reason of a void or cancel: the body's required `reason`, then `perm`
// (refused, or asking for a manager's approval), then the reason trimmed and
// required ("سبب الإلغاء مطلوب"). Fails with the answer to give.
Input<std::string> void_reason(const Request& request, const CurrentUser& user, Permission perm);

using boost::asio::awaitable;

awaitable<Response> list_debts(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> show_debt(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> new_debt(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> preview_plan(const ServerState& state, Request& request);
awaitable<Response> pay_debt(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> pay_account(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> show_receipt(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> void_payment(const ServerState& state, Request& request, CurrentUser& user);

}  // namespace dremo::debts
