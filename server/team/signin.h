// The sign-in area's route handlers and the small input rules they share.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "team/team.h"

namespace dremo {

// The text without Unicode white space at either end.
std::string trimmed(std::string_view text);

// The device name a client gave, trimmed; "unknown" when nothing is left.
std::string device_name(std::string_view sent);

Response setup_status(const ServerState& state);
boost::asio::awaitable<Response> first_run_setup(ServerState state, Request& request);
boost::asio::awaitable<Response> password_login(ServerState state, Request& request);

// The account's stored password hash, on a connection of its own that is
// returned before the caller hashes anything.
Result<std::string> stored_password(const ServerState& state, std::int64_t user_id);

}  // namespace dremo
