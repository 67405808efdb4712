// Internal to server/team: the sign-in area's handlers, secrets and the
// password policy, sessions and security events, role permissions and the
// recovery code, and the small input rules the area shares.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "team/team.h"

namespace dremo {

// --- Secrets ------------------------------------------------------------------

// hash_password on the blocking pool; a failed task is Internal
// "hash task: ...". Throws RequestAbandoned when the request's time limit
// gave up on it meanwhile.
boost::asio::awaitable<Result<std::string>> hash_secret(const Request& request, std::string secret);


// verify_secret against `stored`, or against dummy_password_hash() when
// there is none, so a missing account or code costs the same work. The dummy
// hash is made on the blocking pool, never on an event loop.
boost::asio::awaitable<Result<bool>> verify_secret_or_dummy(const Request& request, std::string secret,
                                                            std::optional<std::string> stored);

// The hash of a fixed dummy password, made once per process on first use
// (concurrent first callers wait for it); empty, and so never matching, if
// hashing failed.
const std::string& dummy_password_hash();

// The password policy: at least 8 characters (code points), then a
// strength score of 2 or more with the product's words and `extra_words`
// (the account's names) counted as guessable. Refusals are 422 with the
// policy's text.
Result<void> validate_password(std::string_view candidate, const std::vector<std::string>& extra_words);

// Opens a session for the account and gives its token.
// REQUIRES: inside the caller's write transaction, which commits it.
Result<std::string> create_session(sql::Connection& conn, const Clock& clock, std::int64_t user_id,
                                   std::string_view device);

// The user of a just-opened session, with `device` and the role's
// permissions; NotFound when no session has that token. Does not look at the
// session's age.
Result<CurrentUser> session_user_by_token(sql::Connection& conn, std::string_view token, std::string_view device);

// --- Roles -------------------------------------------------------------------

// The permissions stored for the role, in the table's order; unknown keys
// are skipped. Empty for "admin", which holds everything by its role.
Result<std::vector<Permission>> load_role_perms(sql::Connection& conn, std::string_view role);

// True for "admin" without reading; otherwise whether the role's stored
// permissions hold `p`.
Result<bool> role_has_perm(sql::Connection& conn, std::string_view role, Permission p);

// --- Recovery code -------------------------------------------------------------

// Makes the shop's new recovery code, stores only its Argon2id hash (meta
// `recovery_hash`) and gives its shown form "ABCDE-FGHJK-LMNPQ-RSTUV".
// Hashes on the calling thread.
// REQUIRES: inside the caller's write transaction.
Result<std::string> new_recovery_code(sql::Connection& conn);

// The device name a client gave, trimmed; "unknown" when nothing is left.
std::string device_name(std::string_view sent);

boost::asio::awaitable<Response> setup_status(const ServerState& state, Request& request);
boost::asio::awaitable<Response> first_run_setup(ServerState state, Request& request);
boost::asio::awaitable<Response> password_login(ServerState state, Request& request);

// The account's stored password hash, read off the event loop on a
// connection that is returned before the caller hashes anything.
boost::asio::awaitable<Result<std::string>> stored_password(const ServerState& state, Request& request,
                                                            std::int64_t user_id);

// One security event: an audit line with entity "user".
struct UserEvent {
  std::string actor;
  std::string device;
  std::string action;
  std::int64_t user_id = 0;
  std::optional<Json> details;
};

// REQUIRES: inside the caller's write transaction; never commits.
Result<void> record_user_event(sql::Connection& db, const Clock& clock, const UserEvent& event);

// The event as a write of its own through the writer, so it stays whatever
// the request does next; it is written also while the clock is distrusted.
boost::asio::awaitable<Result<void>> audit_user_event(const ServerState& state, const Request& request,
                                                      const UserEvent& event);

}  // namespace dremo
