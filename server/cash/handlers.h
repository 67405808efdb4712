// The cash book's route handlers, registered in routes.cpp.
#pragma once

#include <utility>  // before Asio: GCC 12 with Boost 1.74 misses std::exchange otherwise

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "platform/current_user.h"
#include "platform/http.h"
#include "platform/state.h"

namespace dremo::cash {

using boost::asio::awaitable;

// The handlers share one signature, the one cash_routes hands to session_route. Each is a
// coroutine that holds state, request and user by reference, so all three must outlive the awaited
// response. GET handlers do their database work through in_read, POST handlers through in_write.
awaitable<Response> create_expense(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> list_expenses(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> create_withdrawal(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> list_withdrawals(const ServerState& state, Request& request, CurrentUser& user);

// Reports a day without closing it; close_day alone stores a close.
awaitable<Response> day_status(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> close_day(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> list_closes(const ServerState& state, Request& request, CurrentUser& user);

awaitable<Response> dashboard(const ServerState& state, Request& request, CurrentUser& user);

}  // namespace dremo::cash
