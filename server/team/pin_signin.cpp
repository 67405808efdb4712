// PIN sign-in: on the main computer only, staff pick their name from a list
// and type their PIN instead of a user name and password. Other computers
// of the shop network sign in by password.
#include <fmt/format.h>

#include "platform/audit.h"
#include "platform/blocking.h"
#include "platform/body.h"
#include "platform/rows.h"
#include "platform/write.h"
#include "team/pins.h"
#include "team/signin.h"

namespace dremo {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kChooseName = "اختر الاسم من القائمة";

// Clears the wrong-PIN count, opens the session and records the sign-in,
// all in one transaction.
Result<Json> open_pin_session(WriteTx& tx, std::int64_t user_id, const std::string& device) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  if (auto reset = db.execute("UPDATE users SET failed_pins = 0 WHERE id = ?1", user_id); !reset) {
    return std::unexpected(from_sqlite_error(reset.error()));
  }
  auto token = create_session(db, *state.clock, user_id, device);
  if (!token) return std::unexpected(token.error());
  auto user = session_user_by_token(db, *token, device);
  if (!user) return std::unexpected(user.error());

  AuditEntry entry;
  entry.at = state.clock->now().rfc3339();
  entry.actor = user->username;
  entry.device = device;
  entry.action = "user.login";
  entry.entity = "user";
  entry.entity_id = std::to_string(user_id);
  entry.after = dump_json(Json{{"by", "pin"}});
  if (auto appended = append_audit(db, std::move(entry)); !appended) {
    return std::unexpected(from_db_error(appended.error()));
  }
  return Json{{"token", *token}, {"user", user_json(*user)}};
}

}  // namespace

Input<PinLogin> read_pin_login(const Request& request) {
  auto body = Body::read(request);
  if (!body) return std::unexpected(std::move(body.error()));
  FieldReader r(*body);
  return r.done(PinLogin{r.integer("user_id"), r.text("pin"), r.opt_text("device")});
}

// Both routes are registered for this computer only; the handlers check the
// peer again, so a registration that lost its flag still refuses.
asio::awaitable<Response> pin_login_names(ServerState state, Request& request) {
  if (!loopback_peer(request.peer_address)) co_return into_response(ApiError::forbidden());
  auto job = [](sql::Connection& db) {
    return query_json(db,
                      "SELECT id, display_name FROM users\n"
                      "WHERE active = 1 AND pin_hash IS NOT NULL AND must_change_password = 0\n"
                      "ORDER BY display_name");
  };
  co_return co_await in_read(state, request, job);
}

asio::awaitable<Response> pin_login(ServerState state, Request& request) {
  auto sent = read_pin_login(request);
  if (!sent) co_return sent.error();
  const std::int64_t user_id = sent->user_id;
  const std::string& pin = sent->pin;

  // Judged by the socket's peer: a header can claim anything.
  if (!loopback_peer(request.peer_address)) co_return into_response(ApiError::forbidden());
  std::string device = device_name(sent->device.value_or(""));

  std::string key = pin_lock_key(user_id);
  AccountLocks::Guard held = co_await pin_check_locks().acquire(std::move(key));
  if (request.abandoned->load()) throw RequestAbandoned{};

  auto candidate = co_await pin_user(state, request, user_id);
  if (!candidate) co_return into_response(candidate.error());
  if (!*candidate) co_return into_response(ApiError::bad_request(std::string(kChooseName)));

  const std::string label = "الرقم السري";
  auto checked = co_await check_pin(state, request, **candidate, user_id, pin, device, label, held);
  if (!checked) co_return into_response(checked.error());

  // Still under the lock: the reset must not wipe a wrong PIN counted meanwhile.
  auto job = [&](WriteTx& tx) { return open_pin_session(tx, user_id, device); };
  WriteOptions unguarded{.clock_guard = false};
  auto signed_in = co_await in_write(state, request, job, unguarded);
  held.release();
  co_return signed_in;
}

}  // namespace dremo
