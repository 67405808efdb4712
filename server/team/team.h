// Team and sign-in: what other parts of the program use of it. Its routes,
// the session check, the sample staff names, and the password hash and its
// check, and the session tokens demo data and tests make rows with.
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

// Argon2id PHC string (m=19456, t=2, p=1, fresh 16-byte salt) of the
// secret. Runs on the calling thread (about 15 ms); a hasher failure is
// Internal "argon2: ...".
Result<std::string> hash_password(std::string_view secret);

// Whether the secret matches the stored PHC string, checked on the blocking
// pool with the costs the string names. A text that is not a PHC string (the
// empty text included) gives false; only a failed task is an error
// (Internal "verify task: ...").
boost::asio::awaitable<Result<bool>> verify_secret(const Request& request, std::string secret, std::string stored);

// 32 random bytes as 64 lower-case hex characters.
Result<std::string> new_token();

// Lower-case hex SHA-256 of the token's text: the only form a token is stored in.
std::string token_hash(std::string_view token);

}  // namespace dremo
