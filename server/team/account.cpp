// One's own account: who am I, changing the password, signing out here or
// everywhere, and the session list with its revoke. They keep working while
// the clock guard stops saving.
#include "platform/audit.h"
#include "platform/auth.h"
#include "platform/body.h"
#include "platform/db.h"
#include "platform/rows.h"
#include "platform/write.h"
#include "team/accounts.h"
#include "team/signin.h"

namespace dremo {

namespace {

namespace asio = boost::asio;

// Everything here works while the clock guard stops saving.
constexpr WriteOptions kUnguarded{.clock_guard = false};

// Joins the shop's settings with the signed-in user's JSON. The user part is built from the
// CurrentUser passed in, so only the settings are read here.
Result<Json> me(sql::Connection& db, const CurrentUser& user) {
  // Always one row: a shop that never set its name or phone gets the defaults.
  auto shop = query_one_json(
      db,
      "SELECT coalesce((SELECT value FROM meta WHERE key = 'shop_name'), 'Dremo Vevud') AS shop_name,\n"
      "                coalesce((SELECT value FROM meta WHERE key = 'shop_phone'), '') AS shop_phone");
  if (!shop) return shop;
  Json answer = Json::object();
  answer["shop_name"] = (*shop)["shop_name"];
  answer["shop_phone"] = (*shop)["shop_phone"];
  answer["user"] = user_json(user);
  return answer;
}

asio::awaitable<Response> get_me(const ServerState& state, Request& request, CurrentUser& user) {
  // The job may hold references to this coroutine's parameters because its frame stays alive until
  // the awaited read ends. The other handlers here rely on the same.
  auto job = [&](sql::Connection& db) { return me(db, user); };
  co_return co_await in_read(state, request, job);
}

// The new hash, the end of the other sessions and the audit entry all go through one WriteTx, and
// an error in any of them is returned at once.
Result<Json> store_password(WriteTx& tx, const CurrentUser& user, const std::string& hash) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  std::string now = state.clock->now().rfc3339();
  // Clears must_change_password as well, so a user told to pick a new password is done with it
  // after this write.
  if (auto changed = db.execute(
          "UPDATE users SET password_hash = ?1, must_change_password = 0, password_changed_at = ?2,\n"
          "                version = version + 1 WHERE id = ?3",
          hash, now, user.id);
      !changed) {
    return std::unexpected(from_sqlite_error(changed.error()));
  }
  // The calling session is spared, so the user stays signed in where the password was changed.
  auto ended = end_other_sessions(db, user.id, user.session_id);
  if (!ended) return std::unexpected(ended.error());
  if (auto logged = audit(db, state.clock->now(), user, "user.password", "user", user.id, std::nullopt,
                          Json{{"other_sessions_ended", *ended}});
      !logged) {
    return std::unexpected(logged.error());
  }
  return Json{{"ok", true}, {"other_sessions_ended", *ended}};
}

// Takes the state by value, so the coroutine frame owns its copy across the several awaits below.
asio::awaitable<Response> change_password(ServerState state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return body.error();
  auto current = body->text("current");
  if (!current) co_return current.error();
  auto wanted = body->text("new");
  if (!wanted) co_return wanted.error();

  // Compared while both texts are still here: verify_secret takes the current one by move further
  // down.
  if (*wanted == *current) co_return into_response(ApiError::bad_request("اختر كلمة مرور مختلفة عن الحالية"));
  // The hash is read in a step of its own, ahead of the slow check, and not inside the write job
  // at the end.
  auto stored = co_await stored_password(state, request, user.id);
  if (!stored) co_return into_response(stored.error());
  auto verified = co_await verify_secret(request, std::move(*current), std::move(*stored));
  if (!verified) co_return into_response(verified.error());
  if (!*verified) co_return into_response(ApiError::bad_request("كلمة المرور الحالية غير صحيحة"));
  // The rules for the new password are applied only once the current one has been verified. The
  // user name and display name go in as context for them.
  if (auto allowed = validate_password(*wanted, {user.username, user.display_name}); !allowed) {
    co_return into_response(allowed.error());
  }
  // Hashed while no connection is held.
  auto hash = co_await hash_secret(request, std::move(*wanted));
  if (!hash) co_return into_response(hash.error());
  auto job = [&](WriteTx& tx) { return store_password(tx, user, *hash); };
  co_return co_await in_write(state, request, job, kUnguarded);
}

// Open route: it ends the presented session even when the session check
// would already refuse it as expired.
Result<Json> logout(WriteTx& tx, const std::string& hash) {
  sql::Connection& db = tx.db;
  // Who and where must be read before the delete, because the join finds nothing once the session
  // row is gone.
  auto found = db.optional_row<std::int64_t, std::string, std::string>(
      "SELECT u.id, u.username, s.device FROM sessions s JOIN users u ON u.id = s.user_id\n"
      "                 WHERE s.token_hash = ?1",
      hash);
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  // Runs even when the lookup found no row; deleting nothing is not an error, so signing out twice
  // still answers ok.
  if (auto gone = db.execute("DELETE FROM sessions WHERE token_hash = ?1", hash); !gone) {
    return std::unexpected(from_sqlite_error(gone.error()));
  }
  // An event is recorded only for a session that existed, since without one there is no user to
  // name.
  if (*found) {
    auto& [id, username, device] = **found;
    UserEvent event{username, device, "user.logout", id, std::nullopt};
    if (auto logged = record_user_event(db, *tx.state.clock, event); !logged) return std::unexpected(logged.error());
  }
  return Json{{"ok", true}};
}

asio::awaitable<Response> logout_route(const ServerState& state, Request& request) {
  auto token = bearer_token(request);
  // A request without a token has nothing to end, so it gets the same ok without starting a write.
  if (!token) co_return json_response(Json{{"ok", true}});
  // Sessions are looked up by the token's hash, so the token itself never reaches the SQL.
  std::string hash = token_hash(*token);
  auto job = [&](WriteTx& tx) { return logout(tx, hash); };
  co_return co_await in_write(state, request, job, kUnguarded);
}

// Keeps no session back, unlike end_other_sessions, so the count includes the caller's own: with
// three sessions open it reports 3.
Result<Json> logout_everywhere(WriteTx& tx, const CurrentUser& user) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  // The calling session goes too.
  auto ended = db.execute("DELETE FROM sessions WHERE user_id = ?1", user.id);
  if (!ended) return std::unexpected(from_sqlite_error(ended.error()));
  if (auto logged = audit(db, state.clock->now(), user, "user.logout_all", "user", user.id, std::nullopt,
                          Json{{"sessions_ended", *ended}});
      !logged) {
    return std::unexpected(logged.error());
  }
  return Json{{"ok", true}, {"sessions_ended", *ended}};
}

asio::awaitable<Response> logout_all(const ServerState& state, Request& request, CurrentUser& user) {
  auto job = [&](WriteTx& tx) { return logout_everywhere(tx, user); };
  co_return co_await in_write(state, request, job, kUnguarded);
}

asio::awaitable<Response> list_sessions(const ServerState& state, Request& request, CurrentUser& user) {
  // Bound as ?2 in the filter below: when true the condition holds for every row, when false only
  // the user's own sessions pass.
  bool everyone = has_perm(user, Permission::UsersManage);
  auto job = [&](sql::Connection& db) {
    // The id given out is the sessions rowid, the same value the revoke route takes. It is also
    // compared with the caller's session_id to mark the current one.
    return query_json_rows(db,
                                 "SELECT s.rowid AS id, s.user_id, u.username, u.display_name, s.device,\n"
                                 "                s.created_at, s.last_seen, s.rowid = ?1 AS current\n"
                                 "         FROM sessions s JOIN users u ON u.id = s.user_id\n"
                                 "         WHERE ?2 OR s.user_id = ?3\n"
                                 "         ORDER BY s.last_seen DESC",
                                 user.session_id, everyone, user.id);
  };
  co_return co_await in_read(state, request, job);
}

Result<Json> revoke(WriteTx& tx, const CurrentUser& user, std::int64_t id) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  auto session = query_one_json(db,
                                "SELECT s.user_id, u.role, s.device FROM sessions s JOIN users u ON u.id = s.user_id\n"
                                "         WHERE s.rowid = ?1",
                                id);
  if (!session) return session;
  const Json& owner = (*session)["user_id"];
  const Json& role = (*session)["role"];
  // The types are checked first because get would throw on a mismatch, while this path reports
  // errors as values.
  if (!owner.is_number_integer() || !role.is_string()) {
    return std::unexpected(from_sqlite_error(sql::SqliteError::type_mismatch("session owner")));
  }
  std::int64_t owner_id = owner.get<std::int64_t>();
  // One's own session needs no permission. For someone else's, UsersManage is required, and an
  // admin's session can be ended only by another admin: a non-admin with UsersManage may end a
  // cashier's session but gets forbidden on an admin's.
  if (owner_id != user.id) {
    if (auto allowed = require_perm(user, Permission::UsersManage); !allowed) return std::unexpected(allowed.error());
    if (role.get<std::string>() == "admin" && user.role != "admin") return std::unexpected(ApiError::forbidden());
  }
  if (auto gone = db.execute("DELETE FROM sessions WHERE rowid = ?1", id); !gone) {
    return std::unexpected(from_sqlite_error(gone.error()));
  }
  // The entry is filed under the session's owner, not the caller. The device comes from the row
  // read earlier, as the delete has already removed it.
  if (auto logged = audit(db, state.clock->now(), user, "session.revoke", "user", owner_id,
                          Json{{"device", (*session)["device"]}}, std::nullopt);
      !logged) {
    return std::unexpected(logged.error());
  }
  return Json{{"ok", true}};
}

asio::awaitable<Response> revoke_session(const ServerState& state, Request& request, CurrentUser& user) {
  // A bad id is answered here, before any write begins.
  auto id = path_id(request);
  if (!id) co_return id.error();
  auto job = [&](WriteTx& tx) { return revoke(tx, user, *id); };
  co_return co_await in_write(state, request, job, kUnguarded);
}

}  // namespace

// With rowids 4, 7 and 9 for the user and keep 7, this deletes 4 and 9 and gives 2. A keep that
// matches none of the user's sessions spares nothing.
Result<std::int64_t> end_other_sessions(sql::Connection& conn, std::int64_t user_id, std::int64_t keep) {
  auto ended = conn.execute("DELETE FROM sessions WHERE user_id = ?1 AND rowid <> ?2", user_id, keep);
  if (!ended) return std::unexpected(from_sqlite_error(ended.error()));
  return *ended;
}

Routes own_account_routes(const ServerState& state) {
  Routes routes;
  // The lambda captures the state by copy, so the stored handler has its own for as long as the
  // route lives.
  routes.push_back(open_route("POST", "/api/logout", [state](Request& request) { return logout_route(state, request); }));
  routes.push_back(session_route("GET", "/api/me", state, get_me));
  // Wrapped in a lambda because change_password takes the state by value; each request gets a
  // fresh copy from the captured one.
  routes.push_back(session_route("POST", "/api/me/password", [state](Request& request, CurrentUser& user) {
    return change_password(state, request, user);
  }));
  routes.push_back(session_route("POST", "/api/me/logout-all", state, logout_all));
  routes.push_back(session_route("GET", "/api/sessions", state, list_sessions));
  routes.push_back(session_route("POST", "/api/sessions/{id}/revoke", state, revoke_session));
  return routes;
}

// Uses in_read_step rather than in_read because the caller needs the hash as a Result to go on
// with, not a finished Response.
asio::awaitable<Result<std::string>> stored_password(const ServerState& state, Request& request,
                                                    std::int64_t user_id) {
  auto job = [&](sql::Connection& db) -> Result<std::string> {
    return checked(db.one<std::string>("SELECT password_hash FROM users WHERE id = ?1", user_id));
  };
  co_return co_await in_read_step(state, request, job);
}

}  // namespace dremo
