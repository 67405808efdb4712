// The shop's recovery code: made here, shown once, stored only hashed. A
// manager may replace it; whoever holds it can set a new password for a
// manager account, which replaces it again.
#include <sodium.h>

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <string_view>

#include "platform/audit.h"
#include "platform/blocking.h"
#include "platform/body.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/rows.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "team/account_lock.h"
#include "team/accounts.h"
#include "team/signin.h"

namespace dremo {

namespace {
// Capital letters without I and O, and the digits 2 to 9: 32 symbols.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
static_assert(kAlphabet.size() == 32);
constexpr std::size_t kSymbols = 20;
constexpr std::size_t kGroup = 5;
}  // namespace

Result<std::string> new_recovery_code(sql::Connection& conn) {
  ensure_sodium();
  std::array<unsigned char, kSymbols> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string code;
  for (unsigned char b : bytes) code.push_back(kAlphabet[b % kAlphabet.size()]);
  sodium_memzero(bytes.data(), bytes.size());

  auto hash = hash_password(code);
  if (!hash) return std::unexpected(hash.error());
  auto stored = conn.execute(
      "INSERT INTO meta (key, value) VALUES ('recovery_hash', ?1)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      *hash);
  if (!stored) return std::unexpected(from_sqlite_error(stored.error()));

  std::string shown;
  for (std::size_t i = 0; i < code.size(); i += kGroup) {
    if (!shown.empty()) shown.push_back('-');
    shown.append(code, i, kGroup);
  }
  return shown;
}

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "dremo_team::auth";
constexpr std::string_view kRecoveryRefused = "اسم المستخدم أو رمز الاسترداد غير صحيح؛ الرمز يعمل لحساب المدير فقط";
constexpr std::chrono::milliseconds kFailureWait = 1s;

// Attempts on one account go one at a time from the lookup to the written
// result. The wait after a failure is served outside the lock, so it holds
// up neither other accounts nor a right attempt on the same one.
AccountLocks& recovery_locks() {
  static AccountLocks locks;
  return locks;
}

// Letters and digits only, a-z as capitals: the shown form, the bare
// symbols and a lower-case form give the same 20 symbols.
std::string normalised_code(std::string_view typed) {
  std::string code;
  for (char ch : typed) {
    if (ch >= 'a' && ch <= 'z') code.push_back(static_cast<char>(ch - 'a' + 'A'));
    else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) code.push_back(ch);
  }
  return code;
}

struct NamedAccount {
  std::int64_t id = 0;
  std::string display_name;
  std::string role;
};

struct Candidate {
  std::optional<NamedAccount> account;  // the active account of that name
  std::optional<std::string> stored_hash;
};

Result<Candidate> look_up(sql::Connection& db, const std::string& username) {
  Candidate found;
  auto rows = query_json_rows(db, "SELECT id, display_name, role FROM users WHERE username = ?1 AND active = 1",
                              username);
  if (!rows) return std::unexpected(rows.error());
  if (!rows->empty()) {
    const Json& row = (*rows)[0];
    if (!row["id"].is_number_integer() || !row["display_name"].is_string() || !row["role"].is_string()) {
      return std::unexpected(from_sqlite_error(sql::SqliteError::type_mismatch("users row")));
    }
    found.account = NamedAccount{row["id"].get<std::int64_t>(), row["display_name"].get<std::string>(),
                                 row["role"].get<std::string>()};
  }
  auto stored = meta_get(db, "recovery_hash");
  if (!stored) return std::unexpected(stored.error());
  found.stored_hash = std::move(*stored);
  return found;
}

struct Recovered {
  std::string recovery_code;
  std::string token;
  CurrentUser user;
};

// The new password, the end of every old session, the next code, the new
// session and the audit line, all or nothing. None when the verified code
// is no longer the stored one (replaced meanwhile): the attempt failed.
Result<std::optional<Recovered>> recover_account(WriteTx& tx, const NamedAccount& account,
                                                 const std::string& verified_hash, const std::string& password_hash,
                                                 const std::string& device) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  auto current = meta_get(db, "recovery_hash");
  if (!current) return std::unexpected(current.error());
  if (*current != verified_hash) return std::optional<Recovered>{};

  std::string now = state.clock->now().rfc3339();
  if (auto changed = db.execute(
          "UPDATE users SET password_hash = ?1, must_change_password = 0, failed_logins = 0,\n"
          "                locked_until = NULL, password_changed_at = ?2, version = version + 1\n"
          "         WHERE id = ?3",
          password_hash, now, account.id);
      !changed) {
    return std::unexpected(from_sqlite_error(changed.error()));
  }
  if (auto gone = db.execute("DELETE FROM sessions WHERE user_id = ?1", account.id); !gone) {
    return std::unexpected(from_sqlite_error(gone.error()));
  }
  auto code = new_recovery_code(db);
  if (!code) return std::unexpected(code.error());
  auto token = create_session(db, *state.clock, account.id, device);
  if (!token) return std::unexpected(token.error());
  auto user = session_user_by_token(db, *token, device);
  if (!user) return std::unexpected(user.error());
  if (auto logged = audit(db, state.clock->now(), *user, "user.recover", "user", account.id, std::nullopt, std::nullopt);
      !logged) {
    return std::unexpected(logged.error());
  }
  return std::optional<Recovered>(Recovered{std::move(*code), std::move(*token), std::move(*user)});
}

asio::awaitable<Response> recover(ServerState state, Request& request) {
  auto body = Body::read(request);
  if (!body) co_return body.error();
  auto username_field = body->text("username");
  if (!username_field) co_return username_field.error();
  auto code_field = body->text("code");
  if (!code_field) co_return code_field.error();
  auto new_password = body->text("new_password");
  if (!new_password) co_return new_password.error();
  auto device_field = body->opt_text("device");
  if (!device_field) co_return device_field.error();

  std::string username = trim_space(*username_field);
  std::string device = device_name(device_field->value_or(""));
  std::string code = normalised_code(*code_field);

  std::string key = name_lock_key(username);
  AccountLocks::Guard held = co_await recovery_locks().acquire(std::move(key));
  if (request.abandoned->load()) throw RequestAbandoned{};

  auto lookup = [&](sql::Connection& db) { return look_up(db, username); };
  auto found = co_await in_read_step(state, request, lookup);
  if (!found) co_return into_response(found.error());
  // Without a stored code the dummy hash costs the same work.
  std::optional<std::string> stored = found->stored_hash;
  auto verified = co_await verify_secret_or_dummy(request, std::move(code), std::move(stored));
  if (!verified) co_return into_response(verified.error());

  if (*verified && found->account && found->stored_hash && found->account->role == "admin") {
    if (auto allowed = validate_password(*new_password, {username, found->account->display_name}); !allowed) {
      co_return into_response(allowed.error());
    }
    auto hash = co_await hash_secret(request, std::move(*new_password));
    if (!hash) co_return into_response(hash.error());
    auto job = [&](WriteTx& tx) { return recover_account(tx, *found->account, *found->stored_hash, *hash, device); };
    WriteOptions unguarded{.clock_guard = false};
    auto done = co_await in_write_step(state, request, job, unguarded);
    if (!done) co_return into_response(done.error());
    if (*done) {
      held.release();
      log::warn(kTarget, "account recovered with the recovery code",
                {log::number("user", found->account->id), log::text("device", device)});
      co_return json_response(Json{{"recovery_code", (*done)->recovery_code},
                                   {"token", (*done)->token},
                                   {"user", user_json((*done)->user)}});
    }
  }

  // One text and one wait for every cause, so the answer tells none of them.
  std::int64_t account_id = found->account ? found->account->id : 0;
  UserEvent event{username, device, "user.recover_failed", account_id, std::nullopt};
  if (auto logged = co_await audit_user_event(state, request, event); !logged) {
    co_return into_response(logged.error());
  }
  held.release();
  co_await pause(kFailureWait);
  co_return into_response(ApiError::bad_request(std::string(kRecoveryRefused)));
}

// Without the clock guard: a locked clock does not stop a manager from
// replacing the code. Any failure keeps the old code valid.
Result<Json> replace_code(WriteTx& tx, const CurrentUser& user) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  auto code = new_recovery_code(db);
  if (!code) return std::unexpected(code.error());
  if (auto logged = audit(db, state.clock->now(), user, "recovery.rotate", "user", user.id, std::nullopt, std::nullopt);
      !logged) {
    return std::unexpected(logged.error());
  }
  return Json{{"recovery_code", std::move(*code)}};
}

asio::awaitable<Response> rotate(ServerState state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return body.error();
  auto password = body->text("password");
  if (!password) co_return password.error();
  if (user.role != "admin") co_return into_response(ApiError::forbidden());

  auto stored = co_await stored_password(state, request, user.id);
  if (!stored) co_return into_response(stored.error());
  auto verified = co_await verify_secret(request, std::move(*password), std::move(*stored));
  if (!verified) co_return into_response(verified.error());
  if (!*verified) co_return into_response(ApiError::bad_request("كلمة المرور غير صحيحة"));
  auto job = [&](WriteTx& tx) { return replace_code(tx, user); };
  WriteOptions unguarded{.clock_guard = false};
  co_return co_await in_write(state, request, job, unguarded);
}

}  // namespace

Routes recovery_routes(const ServerState& state) {
  Routes routes;
  // Both answers hold a secret: never stored under an idempotency key.
  routes.push_back(without_idempotency(
      open_route("POST", "/api/recover", [state](Request& request) { return recover(state, request); })));
  routes.push_back(without_idempotency(
      session_route("POST", "/api/admin/recovery-code",
                    [state](Request& request, CurrentUser& user) { return rotate(state, request, user); })));
  return routes;
}

}  // namespace dremo
