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

// Each reads its input, checks what needs no database, then reads or writes
// through the templates of platform/write.h.
boost::asio::awaitable<Response> list_items(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> create_item(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> update_item(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> receive_item(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> adjust_item(const ServerState& state, Request& request, CurrentUser& user);

boost::asio::awaitable<Response> list_phones(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> create_phone(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> update_phone(const ServerState& state, Request& request, CurrentUser& user);

// The IMEI as stored: white space and "-" dropped, then 14 to 17 ASCII
// digits; none for anything else.
std::optional<std::string> normalize_imei(std::string_view typed);

}  // namespace dremo::stock
