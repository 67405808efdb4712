// Session tokens, the sessions they open, the per-request session check,
// and the security events of sign-in.
#include <chrono>

#include "platform/audit.h"
#include "platform/crypto.h"
#include "platform/db.h"
#include "platform/log.h"
#include "platform/write.h"
#include "team/signin.h"

namespace dremo {

namespace {

using std::chrono::seconds;

// Counted from last_seen: 43,200 s is 12 hours. The comparison is >=, so a session idle for
// exactly 12 hours has already ended.
constexpr seconds kIdleLimit{43'200};
// Counted from created_at, which nothing here moves after the insert: 604,800 s is 7 days, so a
// session in constant use still ends then.
constexpr seconds kAbsoluteLimit{604'800};
// last_seen is rewritten once it is five minutes old, which spares a busy client an UPDATE on each
// request. The stored time can thus lag real use: a request 299 s after the last write leaves no
// trace, and the idle limit then runs out 42,901 s (11 h 55 min 1 s) after it.
constexpr seconds kTouchInterval{300};

// Whole seconds from `then` to `now`, the fraction dropped towards zero.
seconds elapsed(const LocalTime& then, const LocalTime& now) {
  // A clock set back gives a negative result, which is below the three limits above: the session
  // then neither expires nor is touched.
  return std::chrono::duration_cast<seconds>(now.instant - then.instant);
}

// find_session fills this by position, so the field order must follow its SELECT list.
struct SessionRow {
  std::int64_t id = 0;
  std::string username;
  std::string display_name;
  std::string role;
  std::string device;
  std::string last_seen;
  std::string created_at;
  bool must_change_password = false;
  std::int64_t rowid = 0;
};

// Three outcomes: an error when the query fails, an empty optional when nothing matches, otherwise
// the row. The active test sits in the query, so a switched-off account looks the same as an
// unknown token, even while its session rows still exist.
Result<std::optional<SessionRow>> find_session(sql::Connection& conn, const std::string& hash) {
  // The template types pair with the selected columns by position, as do the names unpacked below;
  // a new column has to be added in each of these places.
  auto found = conn.optional_row<std::int64_t, std::string, std::string, std::string, std::string, std::string,
                                 std::string, std::int64_t, std::int64_t>(
      "SELECT u.id, u.username, u.display_name, u.role, s.device, s.last_seen, s.created_at,\n"
      "       u.must_change_password, s.rowid\n"
      "FROM sessions s JOIN users u ON u.id = s.user_id\n"
      "WHERE s.token_hash = ?1 AND u.active = 1",
      hash);
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  if (!*found) return std::optional<SessionRow>{};
  auto& [id, username, display_name, role, device, last_seen, created_at, must_change, rowid] = **found;
  return SessionRow{id,
                    std::move(username),
                    std::move(display_name),
                    std::move(role),
                    std::move(device),
                    std::move(last_seen),
                    std::move(created_at),
                    must_change != 0,
                    rowid};
}

// Holds no state and only reads through `conn`. A write that a check calls for is handed back as a
// function, to be run with a connection given to it then.
class StoredSessions final : public SessionResolver {
 public:
  Result<SessionCheck> resolve_session(sql::Connection& conn, std::string_view token,
                                       const LocalTime& now) const override {
    std::string hash = token_hash(token);
    auto found = find_session(conn, hash);
    if (!found) return std::unexpected(found.error());
    // An unknown token is an answer without a user, not an error.
    if (!*found) return SessionCheck{};
    SessionRow& s = **found;

    // A stored time that does not parse counts as expired. The null tests come first in the
    // condition because elapsed() dereferences both values.
    auto last_seen = parse_rfc3339(s.last_seen);
    auto created_at = parse_rfc3339(s.created_at);
    bool expired = !last_seen || elapsed(*last_seen, now) >= kIdleLimit || !created_at ||
                   elapsed(*created_at, now) >= kAbsoluteLimit;
    if (expired) {
      // The hash is captured by value, since the function runs after this call has returned. A
      // failed delete is only logged: the session is refused by its age again next time.
      return SessionCheck{std::nullopt, [hash](sql::Connection& db) {
                            if (auto gone = db.execute("DELETE FROM sessions WHERE token_hash = ?1", hash); !gone) {
                              log::error("dremo_team::sessions", "expired session not removed",
                                         {log::text("error", gone.error().describe())});
                            }
                          }};
    }
    // Stays empty while last_seen is fresh, and calling an empty std::function throws, so it has
    // to be tested before it is run.
    std::function<void(sql::Connection&)> touch;
    if (elapsed(*last_seen, now) >= kTouchInterval) {
      // `at` is the time of the check, not of the later write.
      touch = [hash, at = now.rfc3339()](sql::Connection& db) {
        if (auto touched = db.execute("UPDATE sessions SET last_seen = ?1 WHERE token_hash = ?2", at, hash);
            !touched) {
          log::error("dremo_team::sessions", "session use not recorded",
                     {log::text("error", touched.error().describe())});
        }
      };
    }

    // Read on every request: a change of the role's list holds from the next one.
    auto perms = load_role_perms(conn, s.role);
    if (!perms) return std::unexpected(perms.error());

    CurrentUser user;
    user.id = s.id;
    user.username = std::move(s.username);
    user.display_name = std::move(s.display_name);
    user.role = std::move(s.role);
    user.device = std::move(s.device);
    user.perms = std::move(*perms);
    // The row's number identifies the session from here on; neither the token nor its hash goes
    // into CurrentUser.
    user.session_id = s.rowid;
    user.must_change_password = s.must_change_password;
    return SessionCheck{std::move(user), std::move(touch)};
  }
};

}  // namespace

std::shared_ptr<const SessionResolver> make_session_resolver() { return std::make_shared<StoredSessions>(); }

Result<std::string> new_token() {
  // libsodium's generator cannot fail once initialised (it aborts instead).
  return random_hex(32);
}

std::string token_hash(std::string_view token) { return sha256_hex(token); }

// The plain token exists only in the return value; the row gets its hash. ?4 is bound to both
// created_at and last_seen, so both limits start from the same instant.
Result<std::string> create_session(sql::Connection& conn, const Clock& clock, std::int64_t user_id,
                                   std::string_view device) {
  auto token = new_token();
  if (!token) return token;
  std::string at = clock.now().rfc3339();
  auto inserted = conn.execute(
      "INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen) VALUES (?1, ?2, ?3, ?4, ?4)",
      token_hash(*token), user_id, device, at);
  if (!inserted) return std::unexpected(from_sqlite_error(inserted.error()));
  return token;
}

// Unlike resolve_session this applies no age limit and no touch, and the device comes from the
// argument, not from the session row.
Result<CurrentUser> session_user_by_token(sql::Connection& conn, std::string_view token, std::string_view device) {
  auto found = conn.optional_row<std::int64_t, std::string, std::string, std::string, std::int64_t, std::int64_t>(
      "SELECT u.id, u.username, u.display_name, u.role, u.must_change_password, s.rowid\n"
      "         FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?1",
      token_hash(token));
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  if (!*found) return std::unexpected(ApiError::not_found());
  auto& [id, username, display_name, role, must_change, rowid] = **found;
  CurrentUser user;
  user.id = id;
  user.username = std::move(username);
  user.display_name = std::move(display_name);
  user.role = std::move(role);
  user.must_change_password = must_change != 0;
  user.session_id = rowid;
  // Reads user.role because `role` was moved from above.
  auto perms = load_role_perms(conn, user.role);
  if (!perms) return std::unexpected(perms.error());
  user.perms = std::move(*perms);
  user.device = std::string(device);
  return user;
}

Result<void> record_user_event(sql::Connection& db, const Clock& clock, const UserEvent& event) {
  AuditEntry entry;
  entry.at = clock.now().rfc3339();
  entry.actor = event.actor;
  entry.device = event.device;
  entry.action = event.action;
  entry.entity = "user";
  entry.entity_id = std::to_string(event.user_id);
  // Without details the entry's `after` stays unset.
  if (event.details) entry.after = dump_json(*event.details);
  if (auto appended = append_audit(db, std::move(entry)); !appended) {
    return std::unexpected(from_db_error(appended.error()));
  }
  return {};
}

boost::asio::awaitable<Result<void>> audit_user_event(const ServerState& state, const Request& request,
                                                      const UserEvent& event) {
  // The job refers to `event` and runs while this coroutine is suspended, so the caller must keep
  // the event alive until the await is over.
  auto job = [&](WriteTx& tx) { return record_user_event(tx.db, *tx.state.clock, event); };
  WriteOptions unguarded{.clock_guard = false};
  co_return co_await in_write_step(state, request, job, unguarded);
}

}  // namespace dremo
