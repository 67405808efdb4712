// Team and sign-in: secrets and the password policy, session tokens and the
// session check, security events, role permissions, the recovery code, and
// the first-run setup and password sign-in routes.
#pragma once

#include <array>
#include <utility>  // before Asio: GCC 12 with Boost 1.74 misses std::exchange otherwise

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/http.h"
#include "platform/permission.h"
#include "platform/route.h"
#include "platform/sqlite.h"
#include "platform/state.h"

namespace dremo {

// The five sample staff names, in order: the demo shop's accounts and
// people, which the sample-staff question offers to keep or hide.
inline constexpr std::array<std::string_view, 5> kDemoStaffNames = {"أحمد كريم", "زينب علي", "حسين جبار", "مريم",
                                                                    "مصطفى حسن"};

// GET and POST /api/setup, POST /api/login; the PIN routes GET /api/login/names,
// POST /api/login/pin, PUT /api/me/pin, GET /api/approvers, POST /api/approvals.
// Own account and sessions, recovery, roles, people and user accounts:
// /api/me..., /api/logout, /api/sessions..., /api/recover,
// /api/admin/recovery-code, /api/roles..., /api/people..., /api/users...
Routes team_routes(const ServerState& state);

// The session check installed in ServerState::session_resolver.
std::shared_ptr<const SessionResolver> make_session_resolver();

// Whether a peer counts as the main computer itself, the only place PINs
// sign in: IPv4 127.0.0.0/8 and IPv6 ::1 exactly. Mapped forms
// (::ffff:127.0.0.1) and the unspecified address of an unknown peer do not.
bool loopback_peer(const boost::asio::ip::address& peer);

// --- Secrets ---------------------------------------------------------------

// Argon2id PHC string (m=19456, t=2, p=1, fresh 16-byte salt) of the
// secret. Runs on the calling thread (about 15 ms); a hasher failure is
// Internal "argon2: ...".
Result<std::string> hash_password(std::string_view secret);

// hash_password on the blocking pool; a failed task is Internal
// "hash task: ...". Throws RequestAbandoned when the request's time limit
// gave up on it meanwhile.
boost::asio::awaitable<Result<std::string>> hash_secret(const Request& request, std::string secret);

// Whether the secret matches the stored PHC string, checked on the blocking
// pool with the costs the string names. A text that is not a PHC string (the
// empty text included) gives false; only a failed task is an error
// (Internal "verify task: ...").
boost::asio::awaitable<Result<bool>> verify_secret(const Request& request, std::string secret, std::string stored);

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

// --- Tokens, sessions, security events -------------------------------------

// 32 random bytes as 64 lower-case hex characters.
Result<std::string> new_token();

// Lower-case hex SHA-256 of the token's text: the only form a token is stored in.
std::string token_hash(std::string_view token);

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

}  // namespace dremo
