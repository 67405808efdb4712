// What the debt area's own files share. Internal to server/debts.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string_view>

#include "debts/debts.h"
#include "platform/body.h"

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

// Shown by ranked_listing every listed debt that is not cancelled, in the
// listing's order: its calculator input and its state on the day.
using DebtStateVisitor = std::function<void(const DebtInput&, const DebtState&)>;

// The debts the listing query finds under `where_clause` (SQL of our own,
// no parameters), ranked as ranked_debts_of ranks them (equal debts in the
// query's row order), each state shown to `visit`; answers the first
// `limit` rows whose status `keep` accepts, whole as the debt list gives
// them. Four statements whatever the number of debts: the listing (its
// own columns give the debts' terms), the two line loads, the rows answered.
Result<Json> ranked_listing(sql::Connection& conn, Date today, std::string_view where_clause,
                            const std::function<bool(std::string_view)>& keep, std::size_t limit,
                            const DebtStateVisitor& visit);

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
