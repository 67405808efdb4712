// Who is calling: the session check every route with a session runs before
// anything else of the request is read, and the manager approval a request
// may carry.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/current_user.h"
#include "platform/http.h"
#include <functional>

#include "platform/state.h"

namespace dremo {

// The signed-in user of the request, or the refusal: 401 without a usable
// session, 403 for a pending password change or a missing `write`, 422 for
// a bad approval. The check reads off the event loop and never waits for
// the writer.
// `then`, when given, runs on the same reading connection right after the
// check succeeds (a route's key claim), before the request returns to the
// event loop.
using AfterSessionCheck = std::function<void(sql::Connection&, const CurrentUser&)>;
boost::asio::awaitable<Result<CurrentUser>> authenticate_request(const Request& request, const ServerState& state,
                                                                 const AfterSessionCheck& then = nullptr);

// The token of the first Authorization value "Bearer <token>" (visible ASCII
// or tab only), or none.
std::optional<std::string> bearer_token(const Request& request);

// The paths a user with a pending password change may still use.
bool password_change_allows(std::string_view path);

// The raw first "x-approval" value, or none.
std::optional<std::string> approval_header(const Request& request);
Result<std::string> approval_token_text(std::string_view header_bytes);

// Attaches the approval the token names to `user`, or refuses it.
Result<void> approval_lookup(sql::Connection& conn, CurrentUser& user, std::string_view token, const LocalTime& now);

// Every byte a tab or in 0x20-0x7E.
bool visible_ascii(std::string_view bytes);

}  // namespace dremo
