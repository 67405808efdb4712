// One-time manager approvals: who may lend an approvable permission, and
// the two-minute token an approver's PIN turns into. The token is handed out
// once and kept only as its hash; the request gate checks it and the first
// audit line of the request that presents it uses it up.
#include <chrono>
#include <fmt/format.h>

#include "platform/audit.h"
#include "platform/blocking.h"
#include "platform/body.h"
#include "platform/rows.h"
#include "platform/write.h"
#include "team/pins.h"

namespace dremo {

namespace asio = boost::asio;

namespace {

// Two handlers cover the two halves of an approval: list_approvers names the users who can be
// asked, and create_approval turns one of them plus a PIN into a token. Both pass the permission
// key through approvable first, so they agree on what can be lent. create_approval holds the
// approver's PIN lock from loading that user until the approval is written, and checks the form,
// the permission, the approver, the role and the PIN in that order. The token is made only after
// the PIN check has passed, and record_approval then stores it.
constexpr std::chrono::seconds kApprovalLifetime{120};
constexpr std::string_view kNotApprovable = "هذه الصلاحية لا تُعطى بموافقة";
constexpr std::string_view kChooseApprover = "اختر من يوافق من القائمة";

// An unknown key and a known permission that cannot be lent both give nullopt, so the callers
// answer them alike.
std::optional<Permission> approvable(std::string_view key) {
  auto p = parse_perm(key);
  if (!p || !perm_approvable(*p)) return std::nullopt;
  return p;
}

// SQL leaves only active users who have a PIN, owe no password change and are not the caller; the
// role is then tested row by row. One failed role lookup fails the whole list. Admins come first,
// and the filter keeps that order.
Result<Json> approvers_for(sql::Connection& db, const CurrentUser& caller, Permission p) {
  auto rows = query_json(db,
                         "SELECT id, display_name, role FROM users\n"
                         "WHERE active = 1 AND pin_hash IS NOT NULL AND must_change_password = 0 AND id <> ?1\n"
                         "ORDER BY role = 'admin' DESC, display_name",
                         caller.id);
  if (!rows) return rows;
  Json kept = Json::array();
  for (const Json& row : *rows) {
    auto holds = role_has_perm(db, row["role"].get<std::string>(), p);
    if (!holds) return std::unexpected(holds.error());
    // The role served only for the test and is left out of the answer.
    if (*holds) kept.push_back(Json{{"id", row["id"]}, {"display_name", row["display_name"]}});
  }
  return kept;
}


// Carries the raw token from the handler into the transaction; record_approval hashes it at the
// insert.
struct NewApproval {
  Permission perm;
  std::int64_t approver_id = 0;
  std::string approver_username;
  std::string token;
  LocalTime created_at;
  LocalTime expires_at;
};

// Clears the approver's wrong-PIN count and stores the approval under the
// token's hash, with its audit line, in one transaction.
Result<void> record_approval(WriteTx& tx, const CurrentUser& requester, const NewApproval& a) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  if (auto reset = db.execute("UPDATE users SET failed_pins = 0 WHERE id = ?1", a.approver_id); !reset) {
    return std::unexpected(from_sqlite_error(reset.error()));
  }
  if (auto inserted = db.execute(
          "INSERT INTO approvals (token_hash, perm, approver_id, requester_id, created_at, expires_at)\n"
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          token_hash(a.token), perm_key(a.perm), a.approver_id, requester.id, a.created_at.rfc3339(),
          a.expires_at.rfc3339());
      !inserted) {
    return std::unexpected(from_sqlite_error(inserted.error()));
  }
  // Read before the audit call, since a further insert on this connection would change the last
  // row id.
  std::int64_t id = db.last_insert_rowid();
  if (auto logged = audit(db, state.clock->now(), requester, "approval.create", "approval", id, std::nullopt,
                          Json{{"approver", a.approver_username}, {"perm", perm_key(a.perm)}});
      !logged) {
    return logged;
  }
  return {};
}

}  // namespace

asio::awaitable<Response> list_approvers(ServerState state, Request& request, CurrentUser& user) {
  auto query = Query::parse(request.query, {"perm"});
  if (!query) co_return query.error();
  auto key = query->text("perm");
  if (!key) co_return plain_response(400, "Failed to deserialize query string: missing field `perm`");
  auto p = approvable(*key);
  if (!p) co_return into_response(ApiError::bad_request(std::string(kNotApprovable)));
  auto job = [&](sql::Connection& db) { return approvers_for(db, user, *p); };
  co_return co_await in_read(state, request, job);
}

asio::awaitable<Response> create_approval(ServerState state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return body.error();
  auto perm_field = body->text("perm");
  if (!perm_field) co_return perm_field.error();
  auto approver_id = body->integer("approver_id");
  if (!approver_id) co_return approver_id.error();
  auto pin = body->text("pin");
  if (!pin) co_return pin.error();

  auto p = approvable(*perm_field);
  if (!p) co_return into_response(ApiError::bad_request(std::string(kNotApprovable)));
  // Tested here although approvers_for already leaves the caller out, because this id comes from
  // the request body and need not come from that list.
  if (*approver_id == user.id) {
    co_return into_response(ApiError::bad_request("لا يوافق أحد لنفسه؛ يكتب الرقم السري مدير أو مشرف آخر"));
  }

  std::string key = pin_lock_key(*approver_id);
  AccountLocks::Guard held = co_await pin_check_locks().acquire(std::move(key));
  // The client may have gone during the wait for the lock; stop before a lookup or a PIN check is
  // spent on it.
  if (request.abandoned->load()) throw RequestAbandoned{};

  auto candidate = co_await pin_user(state, request, *approver_id);
  if (!candidate) co_return into_response(candidate.error());
  // No such user and a user without a PIN get the same answer.
  if (!*candidate || !(*candidate)->pin_hash) {
    co_return into_response(ApiError::bad_request(std::string(kChooseApprover)));
  }
  // Refers into candidate, which lives in the coroutine frame, so it stays valid across the awaits
  // below.
  const PinUser& approver = **candidate;
  auto holds_job = [&](sql::Connection& db) { return role_has_perm(db, approver.role, *p); };
  // The role is tested before the PIN, so naming someone who cannot lend this permission ends here
  // without a PIN check.
  auto holds = co_await in_read_step(state, request, holds_job);
  if (!holds) co_return into_response(holds.error());
  if (!*holds) {
    co_return into_response(ApiError::bad_request(
        fmt::format("{} لا يملك صلاحية «{}»؛ اختر غيره", approver.display_name, perm_label(*p))));
  }

  const std::string label = "رقم " + approver.display_name;
  auto checked = co_await check_pin(state, request, approver, *approver_id, *pin, user.device, label, held);
  if (!checked) co_return into_response(checked.error());

  auto token = new_token();
  if (!token) co_return into_response(token.error());
  // One clock reading gives both times, so they lie exactly 120 seconds apart: created at
  // 10:00:00, expired at 10:02:00.
  LocalTime now = state.clock->now();
  NewApproval approval{*p, *approver_id, approver.username, std::move(*token), now, now.plus(kApprovalLifetime)};
  // Still under the approver's lock, like the PIN check it completes.
  auto job = [&](WriteTx& tx) { return record_approval(tx, user, approval); };
  WriteOptions unguarded{.clock_guard = false};
  auto recorded = co_await in_write_step(state, request, job, unguarded);
  // Released once the write has ended, whether it succeeded or failed.
  held.release();
  if (!recorded) co_return into_response(recorded.error());
  co_return json_response(Json{{"approver", approver.display_name},
                               {"expires_at", approval.expires_at.rfc3339()},
                               {"token", approval.token}});
}

}  // namespace dremo
