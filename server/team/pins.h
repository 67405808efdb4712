// Six-digit PINs: the one PIN check with its lockout, PIN sign-in at the
// main computer, the user's own PIN, and manager approvals given with a PIN.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "team/account_lock.h"
#include "team/signin.h"

namespace dremo {

// The account a PIN is checked against, read just before the check.
struct PinUser {
  std::string username;
  std::string display_name;
  std::string role;
  std::optional<std::string> pin_hash;
  std::int64_t failed_pins = 0;
  bool locked = false;  // a password lock still in force
};

// The active account of that id that owes no password change, or none. Reads
// on a pooled connection without the clock guard.
boost::asio::awaitable<Result<std::optional<PinUser>>> pin_user(const ServerState& state, const Request& request,
                                                                std::int64_t user_id);

// The process's locks for PIN checks, keyed by pin_lock_key: from reading
// the wrong-PIN count to writing it, checks of one account go one at a time.
AccountLocks& pin_check_locks();
std::string pin_lock_key(std::int64_t user_id);

// Verifies `pin` as sent. Refuses an account without a PIN, a password lock
// in force and a blocked PIN (5 wrong ones) at once; a wrong PIN is counted
// and audited, `held` is released, and the answer waits a little longer the
// more wrong PINs there were. `label` names what was typed in the refusals.
// A match resets nothing: the caller resets the count in its own write, still
// holding `held`.
// REQUIRES: `user` was read by pin_user while holding `held`, the lock of
// `user_id`; no write transaction open.
boost::asio::awaitable<Result<void>> check_pin(const ServerState& state, const Request& request, const PinUser& user,
                                               std::int64_t user_id, const std::string& pin,
                                               const std::string& device, const std::string& label,
                                               AccountLocks::Guard& held);

// Why a trimmed new PIN is refused (not six ASCII digits, repeated or
// sequential), or none for a PIN that may be set.
std::optional<std::string_view> pin_refusal(std::string_view pin);

// The body of POST /api/login/pin.
struct PinLogin {
  std::int64_t user_id = 0;
  std::string pin;
  std::optional<std::string> device;
};
Input<PinLogin> read_pin_login(const Request& request);

// GET /api/login/names and POST /api/login/pin: loopback peers only.
boost::asio::awaitable<Response> pin_login_names(ServerState state, Request& request);
boost::asio::awaitable<Response> pin_login(ServerState state, Request& request);

// PUT /api/me/pin.
boost::asio::awaitable<Response> set_own_pin(ServerState state, Request& request, CurrentUser& user);

// GET /api/approvers and POST /api/approvals.
boost::asio::awaitable<Response> list_approvers(ServerState state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> create_approval(ServerState state, Request& request, CurrentUser& user);

}  // namespace dremo
