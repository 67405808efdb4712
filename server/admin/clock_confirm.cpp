// POST /api/admin/clock/confirm: a manager confirms the computer's date with
// their own password. The latest time seen is set to now, whatever it was,
// in the same transaction as the audit line, so the write lock is never
// lifted without its record.
#include <optional>

#include "admin/handlers.h"
#include "platform/audit.h"
#include "platform/blocking.h"
#include "platform/body.h"
#include "platform/log.h"
#include "platform/write.h"
#include "team/team.h"

namespace dremo::admin {

namespace {

// The caller's stored password hash; NotFound when the account is gone.
Result<std::string> caller_password_hash(const ServerState& state, std::int64_t user_id) {
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  return checked((*c)->one<std::string>("SELECT password_hash FROM users WHERE id = ?1", user_id));
}

Result<Json> confirm(WriteTx& tx, const CurrentUser& user, const LocalTime& now) {
  if (auto stored = checked(overwrite_clock_last_seen(tx.db, now)); !stored) return std::unexpected(stored.error());
  const Json confirmed{{"time", now.rfc3339()}};
  if (auto logged = audit(tx.db, tx.state.clock->now(), user, "clock.confirm", "clock", 0, std::nullopt, confirmed);
      !logged) {
    return std::unexpected(logged.error());
  }
  return Json{{"ok", true}, {"time", now.rfc3339()}};
}

}  // namespace

awaitable<Response> confirm_clock(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  auto password = body->text("password");
  if (!password) co_return std::move(password.error());
  if (!has_perm(user, Permission::System)) co_return into_response(ApiError::forbidden());

  // One reading of the clock: the stored time, the audit line's after-state
  // and the answer all carry it.
  const LocalTime now = state.clock->now();

  auto read = [&] { return caller_password_hash(state, user.id); };
  Result<std::string> stored = co_await run_blocking(request, read);
  if (!stored) co_return into_response(stored.error());
  Result<bool> matches = co_await verify_secret(request, std::move(*password), std::move(*stored));
  if (!matches) co_return into_response(matches.error());
  if (!*matches) co_return into_response(ApiError::bad_request("كلمة المرور غير صحيحة"));

  // This write is what lifts the clock guard, so it cannot wait behind it.
  auto job = [&](WriteTx& tx) { return confirm(tx, user, now); };
  WriteOptions unguarded{.clock_guard = false};
  Response response = co_await in_write(state, request, job, unguarded);
  if (response.status == 200) {
    log::warn(kLogTarget, "clock confirmed by manager", {log::shown("time", now.rfc3339())});
  }
  co_return response;
}

}  // namespace dremo::admin
