// The credit step: a sale on a customer's debt, a new one or an addition to
// one of theirs, with what is paid at the counter; and the same debt lowered
// again when a credit sale comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "customers/customers.h"
#include "debts/debts.h"
#include "platform/body.h"
#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/sqlite.h"
#include "sales/internal.h"

namespace dremo::sales {

// Whose debt a credit sale goes on, as the sale's body says. Not read for
// cash.
struct CreditChoice {
  std::optional<std::int64_t> customer_id;
  std::optional<CustomerBody> new_customer;  // ignored when customer_id is given
  std::optional<DebtSpec> new_debt;
  std::optional<std::int64_t> add_to_debt_id;
};

// What the credit step settled on.
struct CreditOutcome {
  std::int64_t customer_id = 0;
  std::int64_t debt_id = 0;
  std::optional<std::int64_t> payment_id;  // paid_now on an existing debt
};

// The four fields of the choice (null counts as absent); a field that does
// not fit is the body reader's plain 422, for cash sales too.
Input<CreditChoice> read_credit_choice(const Body& body);

// Puts the sold lines on the customer's credit: the customer found or
// created, then a new debt for their total (blank kind and description
// filled from the goods; paid_now as its down payment) or one addition per
// line onto an open debt of theirs with paid_now as a payment on it.
// REQUIRES: inside the caller's write transaction; never commits.
Result<CreditOutcome> record_credit_sale(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                                         const CreditChoice& choice, std::span<const SoldLine> lines,
                                         std::int64_t paid_now, std::optional<std::int64_t> received_by);

// How a return settled on the sale's debt, and what it found there.
struct DebtReturn {
  Json before;                      // the debt's state before the return
  std::int64_t pending_excess = 0;  // a preview's excess left without a choice
  std::optional<Json> given_back;   // {amount, source} when an excess went back
};

// The debt of a returned credit sale lowered by the return's amount; money
// paid beyond the lowered total goes back as the request's `excess` says.
// REQUIRES: inside the caller's write transaction; never commits.
Result<DebtReturn> return_onto_debt(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                                    std::int64_t debt_id, std::int64_t return_id, std::int64_t amount,
                                    std::int64_t quantity, const ReturnRequest& request);

// The debt's state after a return, a preview's pending excess counted as
// given back.
Result<Json> debt_after_return(sql::Connection& db, const Clock& clock, std::int64_t debt_id,
                               std::int64_t pending_excess);

}  // namespace dremo::sales
