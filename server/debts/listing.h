// The debt lists: the listing query, the debts it finds with their computed
// state, ranked most urgent first. Internal to server/debts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/debt.h"
#include "platform/error.h"
#include "platform/rows.h"
#include "platform/sqlite.h"

namespace dremo {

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

// The sum of the integer `remaining` members of the rows; 422
// kAmountOutOfRangeText should it leave the 64-bit range.
Result<std::int64_t> sum_remaining(const Json& rows);

namespace debts {

// Shown by ranked_listing every listed debt that is not cancelled: the part
// of the list it lies in (below rank_parts()), its calculator input and its
// state on the day. A long list is ranked in consecutive parts side by
// side: the debts of one part come one at a time in the listing's order,
// those of different parts at the same time.
using DebtStateVisitor = std::function<void(std::size_t part, const DebtInput&, const DebtState&)>;

// The most parts a list is ranked in.
std::size_t rank_parts();

// The debts the listing query finds under `where_clause` (SQL of our own,
// no parameters), ranked as ranked_debts_of ranks them (equal debts in the
// query's row order), each state shown to `visit`; answers the first
// `limit` rows whose status `keep` accepts, whole as the debt list gives
// them. Four statements whatever the number of debts: the listing (its
// own columns give the debts' terms), the two line loads, the rows answered.
Result<Json> ranked_listing(sql::Connection& conn, Date today, std::string_view where_clause,
                            const std::function<bool(std::string_view)>& keep, std::size_t limit,
                            const DebtStateVisitor& visit);

}  // namespace debts

}  // namespace dremo
