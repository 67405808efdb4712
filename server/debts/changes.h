// Changes to a debt after it was opened: the rules every addition,
// discount, correction, new plan and postponement is checked against, the
// writes that apply a checked change, and the route handlers of changes,
// cancel, the customer's account page. Internal to server/debts.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "debts/debts.h"
#include "debts/internal.h"

namespace dremo::debts {

// One requested change of a debt. Only a correction reads `terms`,
// `postpone_months` and `clear_postponed`.
struct Change {
  std::string kind{};       // "addition", "discount" or "correction"
  std::int64_t amount = 0;  // a correction's is signed and may be 0
  std::optional<TermsBody> terms{};
  std::uint32_t postpone_months = 0;
  bool clear_postponed = false;
};

// The optional fields of a change (`amount`, `terms` as an object or null,
// `postpone_months`, `clear_postponed`) into `change`; a value of the wrong
// type or range is the body reader's plain 422.
Input<Change> read_change_fields(const Body& body, Change change);

// A whole change body: `kind` required, then the optional fields.
Input<Change> read_change(const Body& body);

// Postponed months as stored: "2027-02,2027-03" (year at least 4 digits,
// month 2), in the list's order; "" for none.
std::string skipped_months_text(std::span<const YearMonth> months);

// The debt's calculator input after `change`, judged on the clock's local
// day. Pure: reads no database. Refuses a cancelled debt first, then the
// amount rules of the change's kind, then bad new terms or postponements,
// then any result the calculator cannot judge (a schedule past 600 lines
// or the year 9999 included); a sum past the 64-bit range is refused too.
Result<DebtInput> project_change(const DebtInput& input, const Change& change, const Clock& clock);

// Whether the plan of `after` differs from that of `before` (kind, terms,
// postponed months in order, or an open plan's due date).
bool terms_changed(const DebtPlan& before, const DebtPlan& after);

// Checks `change` against the debt as stored and writes it: an adjustment
// line (none for a correction of 0) and, when the plan or postponed months
// change, the new terms with their "debt.terms" audit line. Gives the line's
// id. A refusal writes nothing.
// REQUIRES: inside the caller's write transaction; never commits.
Result<std::optional<std::int64_t>> apply_change(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                                 std::int64_t debt_id, const Change& change,
                                                 std::string_view description, std::string_view reason);

// The answer of every change route: the line written (with `entered_by`)
// or null, the slip to print and the debt's new state.
// REQUIRES: inside the write transaction that made the change.
Result<Json> adjustment_answer(sql::Connection& conn, const Clock& clock, std::int64_t debt_id,
                               std::optional<std::int64_t> adjustment_id);

// The last day of `today`'s month.
Date month_end(Date today);

// What `input` still owes on everything due on or before `last_day`,
// judged on `today`: unpaid instalment parts up to that day, or an open
// debt's whole rest when its due date is set and not later.
Result<std::int64_t> due_by(const DebtInput& input, Date today, Date last_day);

// The same given `state`, the state compute_debt_state gives `input` on
// the day.
Result<std::int64_t> due_by(const DebtInput& input, const DebtState& state, Date last_day);

awaitable<Response> add_addition(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> add_discount(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> add_correction(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> void_adjustment(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> preview_change(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> cancel_debt(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> customer_page(const ServerState& state, Request& request, CurrentUser& user);

}  // namespace dremo::debts
