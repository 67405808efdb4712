// The administration area's route handlers. Internal to server/admin.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>

#include "platform/current_user.h"
#include "platform/http.h"
#include "platform/state.h"

namespace dremo::admin {

using boost::asio::awaitable;

// The handlers are coroutines that use their reference parameters after suspending, so state,
// request and user must outlive the awaitable. Here a limit of 0 becomes 1 and 5000 becomes 2000.
awaitable<Response> list_audit(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> verify_audit_chain(const ServerState& state, Request& request, CurrentUser& user);

awaitable<Response> system_status(const ServerState& state, Request& request, CurrentUser& user);

awaitable<Response> confirm_clock(const ServerState& state, Request& request, CurrentUser& user);

// Ages count calendar days, not 24-hour spans: a mark made at 23:50 is one day old at 00:10, and
// one dated in the future shows 0.
awaitable<Response> get_reminders(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> mark_reminder(const ServerState& state, Request& request, CurrentUser& user);

awaitable<Response> list_backups(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> create_backup(const ServerState& state, Request& request, CurrentUser& user);
// A refused name and an unreadable file both answer not found; if the stamp fails, its response
// replaces the file.
awaitable<Response> download_backup(const ServerState& state, Request& request, CurrentUser& user);

awaitable<Response> get_shop(const ServerState& state, Request& request, CurrentUser& user);
awaitable<Response> update_shop(const ServerState& state, Request& request, CurrentUser& user);

// Log lines of this area carry this target.
inline constexpr std::string_view kLogTarget = "dremo_server";

}  // namespace dremo::admin
