// GET /api/audit lists the newest audit lines; GET /api/audit/verify
// recomputes the whole chain and answers its head or where it breaks.
#include <algorithm>

#include "admin/handlers.h"
#include "platform/audit.h"
#include "platform/log.h"
#include "platform/rows.h"
#include "platform/write.h"

namespace dremo::admin {

namespace {

constexpr std::int64_t kDefaultLimit = 200;
constexpr std::int64_t kMaxLimit = 2000;

// The nine columns a client sees; prev_hash and hash stay in the database.
constexpr std::string_view kNewestLines =
    "SELECT seq, at, actor, device, action, entity, entity_id, before, after\n"
    "FROM audit_log ORDER BY seq DESC LIMIT ?1";

}  // namespace

awaitable<Response> list_audit(const ServerState& state, Request& request, CurrentUser& user) {
  // A malformed limit is refused before the permission is looked at.
  auto query = Query::parse(request.query, {"limit"});
  if (!query) co_return std::move(query.error());
  auto asked = query->integer("limit", Query::Plus::Sign);
  if (!asked) co_return std::move(asked.error());
  if (!has_perm(user, Permission::AuditView)) co_return into_response(ApiError::forbidden());

  const std::int64_t limit = std::clamp(asked->value_or(kDefaultLimit), std::int64_t{1}, kMaxLimit);
  auto job = [&](sql::Connection& db) { return query_json(db, kNewestLines, limit); };
  co_return co_await in_read(state, request, job);
}

awaitable<Response> verify_audit_chain(const ServerState& state, Request& request, CurrentUser&) {
  // A broken chain is an answer, not an error: only a missing connection fails.
  auto job = [&](sql::Connection& db) -> Result<Json> {
    auto head = verify_audit(db);
    if (!head) {
      std::string text = head.error().text();
      log::error(kLogTarget, "audit chain: " + text);
      return Json{{"error", text}, {"ok", false}};
    }
    return Json{{"head", *head}, {"head_short", short_head(*head)}, {"ok", true}};
  };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::admin
