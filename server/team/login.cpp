// POST /api/login: password sign-in with its lockout. Five wrong passwords
// in a row lock the account for 15 minutes; every refusal waits a little
// longer; a name of no active account costs as much work as a wrong password.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <fmt/format.h>

#include "platform/audit.h"
#include "platform/blocking.h"
#include "platform/body.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "team/account_lock.h"
#include "team/signin.h"

namespace dremo {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// password_login takes a lock on the typed name, looks the account up, turns a locked one away,
// and then verifies the password. A match goes to sign_in; a mismatch on a real account goes to
// count_failure, whose result decides the audit action, the pause and the answer. The users row
// holds the state shared between attempts: failed_logins and locked_until. The name lock is held
// until that row has been written, and is released before audit events and pauses.
constexpr std::string_view kTarget = "dremo_team::auth";
// Signing in works while the clock guard stops saving.
constexpr WriteOptions kUnguarded{.clock_guard = false};
constexpr std::int64_t kLockAfter = 5;
constexpr std::chrono::seconds kLockLength{900};
constexpr std::string_view kWrongCredentials = "اسم المستخدم أو كلمة المرور غير صحيحة";

// The row as it stood before this attempt: failed_logins does not count the present try, and
// locked_until may hold a lock that has already run out.
struct Account {
  std::int64_t id = 0;
  std::string password_hash;
  std::int64_t failed_logins = 0;
  std::optional<std::string> locked_until;
};

// An unknown or switched-off name is an empty optional and not an error, so the caller can still
// do the password work for it.
Result<std::optional<Account>> find_account(sql::Connection& db, const std::string& username) {
  auto found = db.optional_row<std::int64_t, std::string, std::int64_t, std::optional<std::string>>(
      "SELECT id, password_hash, failed_logins, locked_until FROM users WHERE username = ?1 AND active = 1", username);
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  if (!*found) return std::optional<Account>{};
  auto& [id, hash, failed, locked] = **found;
  return std::optional<Account>(Account{id, std::move(hash), failed, std::move(locked)});
}

// The minutes left of a lock still in force at `now`, or none.
std::optional<std::int64_t> lock_minutes_left(const std::optional<std::string>& locked_until, const LocalTime& now) {
  if (!locked_until) return std::nullopt;
  auto until = parse_rfc3339(*locked_until);
  if (!until || !(until->instant > now.instant)) return std::nullopt;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(until->instant - now.instant).count();
  // Whole minutes plus one, so the answer never says 0: 45 seconds left gives 1, and 899 seconds
  // give 14 + 1 = 15.
  return seconds / 60 + 1;
}

// The raw session token and the user read back through it; the sign-in answer is built from both.
struct Signed {
  std::string token;
  CurrentUser user;
};

// Clears the counters, opens the session and records the sign-in, all in
// one transaction.
Result<Signed> sign_in(WriteTx& tx, const Account& account, const std::string& device,
                       const LocalTime& now) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  // A right password also wipes the wrong-PIN count and a lock that has run out. An account whose
  // lock is still in force does not get this far.
  if (auto cleared =
          db.execute("UPDATE users SET failed_logins = 0, failed_pins = 0, locked_until = NULL WHERE id = ?1",
                        account.id);
      !cleared) {
    return std::unexpected(from_sqlite_error(cleared.error()));
  }
  auto token = create_session(db, *state.clock, account.id, device);
  if (!token) return std::unexpected(token.error());
  // Reads the user through the token just made, on the same connection, so the session row is
  // visible before the commit.
  auto user = session_user_by_token(db, *token, device);
  if (!user) return std::unexpected(user.error());

  AuditEntry entry;
  entry.at = now.rfc3339();
  entry.actor = user->username;
  entry.device = device;
  entry.action = "user.login";
  entry.entity = "user";
  entry.entity_id = std::to_string(account.id);
  // account was read before the reset above, so the old count is still known here. With no earlier
  // failures the field stays unset.
  if (account.failed_logins > 0) entry.after = dump_json(Json{{"failed_before", account.failed_logins}});
  if (auto appended = append_audit(db, std::move(entry)); !appended) {
    return std::unexpected(from_db_error(appended.error()));
  }
  return Signed{std::move(*token), std::move(*user)};
}

// Counts one wrong password and sets the lock on the fifth; gives the count.
Result<std::int64_t> count_failure(WriteTx& tx, std::int64_t account_id) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  // The increment and the read are one statement, so the count given back is the one this attempt
  // wrote.
  auto n = db.one<std::int64_t>(
      "UPDATE users SET failed_logins = failed_logins + 1 WHERE id = ?1 RETURNING failed_logins", account_id);
  if (!n) return std::unexpected(from_sqlite_error(n.error()));
  // Setting the lock puts the stored count back to 0, so five new attempts are open once the lock
  // ends. The function still gives back 5, and that is how the handler knows this attempt set the
  // lock.
  if (*n >= kLockAfter) {
    std::string until = state.clock->now().plus(kLockLength).rfc3339();
    if (auto locked = db.execute("UPDATE users SET failed_logins = 0, locked_until = ?1 WHERE id = ?2", until,
                                    account_id);
        !locked) {
      return std::unexpected(from_sqlite_error(locked.error()));
    }
  }
  return *n;
}

}  // namespace

asio::awaitable<Response> password_login(ServerState state, Request& request) {
  auto body = Body::read(request);
  if (!body) co_return body.error();
  auto username_field = body->text("username");
  if (!username_field) co_return username_field.error();
  auto password = body->text("password");
  if (!password) co_return password.error();
  auto device_field = body->opt_text("device");
  if (!device_field) co_return device_field.error();

  std::string username = trim_space(*username_field);
  std::string device = device_name(device_field->value_or(""));

  // From the lookup to the written count, attempts on one account go one at
  // a time.
  std::string key = name_lock_key(username);
  // The key comes from the typed name because no id is known yet; attempts on unknown names
  // therefore queue as well.
  AccountLocks::Guard held = co_await password_sign_in_locks().acquire(std::move(key));
  if (request.abandoned->load()) throw RequestAbandoned{};
  // Read after the wait for the lock, so a lockout that ended while this attempt was queueing no
  // longer counts.
  LocalTime now = state.clock->now();

  auto lookup = [&](sql::Connection& db) { return find_account(db, username); };
  auto account = co_await in_read_step(state, request, lookup);
  if (!account) co_return into_response(account.error());

  if (*account) {
    // A locked account is turned away before the password is looked at: even the right one does
    // not sign in, and the count does not move.
    if (auto minutes = lock_minutes_left((*account)->locked_until, now)) {
      held.release();
      UserEvent event{username, device, "user.login_locked", (*account)->id, std::nullopt};
      if (auto logged = co_await audit_user_event(state, request, event); !logged) {
        co_return into_response(logged.error());
      }
      co_return into_response(ApiError::too_many_attempts(fmt::format(
          "الحساب مقفل بعد {} محاولات خاطئة؛ حاول بعد {} دقيقة أو اطلب من المدير فتحه", kLockAfter, *minutes)));
    }
  }

  std::optional<std::string> stored;
  if (*account) stored = (*account)->password_hash;
  // Without an account the password is checked against the dummy hash, so the result means nothing
  // by itself; the next test therefore asks for both an account and a match.
  auto verified = co_await verify_secret_or_dummy(request, *password, std::move(stored));
  if (!verified) co_return into_response(verified.error());

  if (*account && *verified) {
    auto job = [&](WriteTx& tx) { return sign_in(tx, **account, device, now); };
    auto done = co_await in_write_step(state, request, job, kUnguarded);
    held.release();
    if (!done) co_return into_response(done.error());
    log::info(kTarget, "login", {log::number("user", (*account)->id), log::text("device", device)});
    co_return json_response(Json{{"token", done->token}, {"user", user_json(done->user)}});
  }

  // The log line carries the device but not the typed name; that goes into the audit event.
  log::warn(kTarget, "failed login", {log::text("device", device)});
  if (!*account) {
    held.release();
    // There is no account id to give, so the event carries 0, and no count is written.
    UserEvent event{username, device, "user.login_failed", 0, std::nullopt};
    if (auto logged = co_await audit_user_event(state, request, event); !logged) {
      co_return into_response(logged.error());
    }
    co_await pause(250ms);
    co_return into_response(ApiError::bad_request(std::string(kWrongCredentials)));
  }

  auto count = [&](WriteTx& tx) { return count_failure(tx, (*account)->id); };
  auto n = co_await in_write_step(state, request, count, kUnguarded);
  // The count is stored, so the next attempt may start; holding on would make it wait for this
  // one's audit event and pause too.
  held.release();
  if (!n) co_return into_response(n.error());
  bool locks = *n >= kLockAfter;
  UserEvent event{username, device, locks ? "user.locked" : "user.login_failed", (*account)->id,
                  Json{{"failed", *n}}};
  if (auto logged = co_await audit_user_event(state, request, event); !logged) {
    co_return into_response(logged.error());
  }
  // Grows by 250 ms with each failure and stops at one second: 250, 500, 750, 1000, and 1000 again
  // for the fifth.
  co_await pause(std::chrono::milliseconds(250 * std::min<std::int64_t>(*n, 4)));
  if (locks) {
    co_return into_response(ApiError::too_many_attempts(fmt::format(
        "أُقفل الحساب {} دقيقة بعد {} محاولات خاطئة؛ انتظر أو اطلب من المدير فتحه", kLockLength.count() / 60, kLockAfter)));
  }
  // Reached only below the limit, so at least one attempt is left: after the second failure the
  // text says 5 - 2 = 3.
  co_return into_response(ApiError::bad_request(
      fmt::format("{} (بقيت {} محاولات قبل القفل)", kWrongCredentials, kLockAfter - *n)));
}

}  // namespace dremo
