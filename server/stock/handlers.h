// The stock area's route handlers and the small input rules they share.
// Internal to server/stock.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/body.h"
#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/http.h"
#include "platform/sqlite.h"
#include "platform/state.h"

namespace dremo::stock {

boost::asio::awaitable<Response> list_items(const ServerState& state, Request& request, CurrentUser& user);
Response create_item(const ServerState& state, const CurrentUser& user, const Request& request);
Response update_item(const ServerState& state, const CurrentUser& user, const Request& request);
Response receive_item(const ServerState& state, const CurrentUser& user, const Request& request);
boost::asio::awaitable<Response> adjust_item(const ServerState& state, Request& request, CurrentUser& user);

Response list_phones(const ServerState& state, const Request& request);
Response create_phone(const ServerState& state, const CurrentUser& user, const Request& request);
Response update_phone(const ServerState& state, const CurrentUser& user, const Request& request);

// The IMEI as stored: white space and "-" dropped, then 14 to 17 ASCII
// digits; none for anything else.
std::optional<std::string> normalize_imei(std::string_view typed);

// The text without Unicode white space at either end.
std::string trimmed(std::string_view text);

}  // namespace dremo::stock
