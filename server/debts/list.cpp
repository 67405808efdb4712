// GET /api/debts: the debts with their computed state, most urgent first.
#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/internal.h"
#include "platform/write.h"

namespace dremo::debts {

namespace {

struct DebtListQuery {
  std::string q;
  std::optional<std::string> status;
  std::optional<std::int64_t> limit;
};

Result<Json> list(sql::Connection& db, Date today, const DebtListQuery& query) {
  const bool open_only = !query.status || *query.status == "open";
  const std::string_view where =
      open_only ? "d.cancelled = 0 AND (c.name LIKE ?1 OR c.phone LIKE ?1 OR d.kind LIKE ?1 OR d.description LIKE ?1)"
                : "(c.name LIKE ?1 OR c.phone LIKE ?1 OR d.kind LIKE ?1 OR d.description LIKE ?1)";
  auto rows = debts_where(db, today, where, "%" + trim_text(query.q) + "%");
  if (!rows) return rows;
  Json kept = Json::array();
  for (Json& row : *rows) {
    const std::string& status = row["status"].get_ref<const std::string&>();
    const bool keep = open_only ? (status != "settled" && status != "cancelled")
                                : (*query.status == "all" || status == *query.status);
    if (!keep) continue;
    if (query.limit && static_cast<std::int64_t>(kept.size()) >= *query.limit) break;
    kept.push_back(std::move(row));
  }
  return kept;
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
  auto job = [&](sql::Connection& db) { return list(db, local_today(*state.clock), query); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::debts
