// GET /api/debts: the debts with their computed state, most urgent first.
#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/internal.h"
#include "platform/utf8.h"
#include "platform/write.h"

namespace dremo::debts {

namespace {

// A status or limit left out stays nullopt, while a missing q arrives as empty text and counts as
// no search.
struct DebtListQuery {
  std::string q;
  std::optional<std::string> status;
  std::optional<std::int64_t> limit;
};

Result<Json> list(sql::Connection& db, Date today, const DebtListQuery& query) {
  const bool open_only = !query.status || *query.status == "open";
  const std::string q = trim_space(query.q);
  // Every searched column is NOT NULL, so an empty search matches all rows.
  std::string where = open_only ? "d.cancelled = 0" : "1";
  if (!q.empty()) {
    where += " AND (c.name LIKE ?1 ESCAPE '\\' OR c.phone LIKE ?1 ESCAPE '\\' OR d.kind LIKE ?1 ESCAPE '\\' OR "
             "d.description LIKE ?1 ESCAPE '\\')";
  }
  // Settled debts can't be excluded in the SQL because status is computed after the rows are read.
  // The dereference is reached only when a status was given, since a missing one makes open_only
  // true.
  auto keep = [&](std::string_view status) {
    if (open_only) return status != "settled" && status != "cancelled";
    return *query.status == "all" || status == *query.status;
  };
  std::optional<std::size_t> limit;
  // list_debts has already refused negative limits, which this cast would turn into huge counts.
  if (query.limit) limit = static_cast<std::size_t>(*query.limit);
  // Without a search the condition names only debts columns, so the joins and the ?1 parameter are
  // both left out.
  if (q.empty()) return ranked_debts(db, today, "debts d", where, keep, limit);
  return ranked_debts(db, today, kDebtListingFrom, where, keep, limit, sql::contains_pattern(q));
}
}  // namespace

awaitable<Response> list_debts(const ServerState& state, Request& request, CurrentUser&) {
  auto parsed = Query::parse(request.query, {"q", "status", "limit"});
  if (!parsed) co_return std::move(parsed.error());
  auto limit = parsed->integer("limit");
  if (!limit) co_return std::move(limit.error());
  if (*limit && **limit < 0) {
    co_return plain_response(400, "Failed to deserialize query string: limit: invalid digit found in string");
  }
  const DebtListQuery query{.q = parsed->text("q").value_or(""), .status = parsed->text("status"), .limit = *limit};
  // The job captures by reference; query and state stay alive because the coroutine awaits the
  // read before returning.
  auto job = [&](sql::Connection& db) { return list(db, local_today(*state.clock), query); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::debts
