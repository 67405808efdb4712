// The sign-in area's route handlers and the small input rules they share.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "team/team.h"

namespace dremo {

// The text without Unicode white space at either end.
std::string trimmed(std::string_view text);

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
