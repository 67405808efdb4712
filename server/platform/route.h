// A route: one method on one path pattern, bound to its handler. Each area
// offers its routes as a list; the server assembles them into one table and
// puts the session check, the idempotency layer and, on the routes of this
// computer only, the peer check in front of each.
#pragma once

#include <utility>  // before Asio: GCC 12 with Boost 1.74 misses std::exchange otherwise

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <vector>

#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/http.h"
#include "platform/state.h"

namespace dremo {

using Handler = std::function<boost::asio::awaitable<Response>(Request&)>;
// A handler of a route that needs a session: it gets the signed-in user.
using SessionHandler = std::function<boost::asio::awaitable<Response>(Request&, CurrentUser&)>;
// Reads a route's inputs only to refuse them: the refusal, or nothing.
using InputCheck = std::function<Input<void>(const Request&)>;

struct Route {
  std::string method;   // "GET", "POST" or "PUT"
  std::string pattern;  // "/api/debts/{id}/payments"
  Handler handler = nullptr;                  // routes without a session
  SessionHandler session_handler = nullptr;   // routes with one
  // The idempotency layer leaves the route alone: its answer holds a
  // secret, so it is never stored, and a key sent with it is ignored.
  bool idempotency_exempt = false;
  // Served only to a peer on this computer itself (loopback_peer of the
  // connection's address; headers are never looked at). Any other peer gets
  // 403 Forbidden once the route's inputs are read: after the session check,
  // the idempotency layer and `inputs_first`'s refusals, before the handler.
  bool loopback_only = false;
  InputCheck inputs_first = nullptr;

  bool needs_session() const { return static_cast<bool>(session_handler); }
};

// The route with the idempotency layer left out (see Route::idempotency_exempt).
inline Route without_idempotency(Route route) {
  route.idempotency_exempt = true;
  return route;
}

// The route served to this computer only (see Route::loopback_only).
// `inputs_first` reads the inputs whose refusals come before the peer's,
// such as a body that does not fit its record; the handler reads them again.
inline Route loopback_only(Route route, InputCheck inputs_first = nullptr) {
  route.loopback_only = true;
  route.inputs_first = std::move(inputs_first);
  return route;
}

// The InputCheck of a route's input reader: only its refusal is kept.
template <typename T>
InputCheck refusals_of(Input<T> (*reader)(const Request&)) {
  return [reader](const Request& request) -> Input<void> {
    auto read = reader(request);
    if (!read) return std::unexpected(std::move(read.error()));
    return {};
  };
}

inline Route open_route(std::string method, std::string pattern, Handler handler) {
  return Route{std::move(method), std::move(pattern), std::move(handler), nullptr};
}

inline Route session_route(std::string method, std::string pattern, SessionHandler handler) {
  return Route{std::move(method), std::move(pattern), nullptr, std::move(handler)};
}

// The usual handler of an area's route: the shared state, the request and
// its signed-in user; it reads and writes through the platform's templates.
using AreaHandler = boost::asio::awaitable<Response> (*)(const ServerState&, Request&, CurrentUser&);

inline Route session_route(std::string method, std::string pattern, const ServerState& state, AreaHandler handler) {
  return session_route(std::move(method), std::move(pattern),
                       [state, handler](Request& request, CurrentUser& user) -> boost::asio::awaitable<Response> {
                         co_return co_await handler(state, request, user);
                       });
}

using Routes = std::vector<Route>;

// The answer for a handler's outcome: 200 with the JSON, or the error answer.
inline Response respond(const Result<Json>& outcome) {
  return outcome ? json_response(*outcome) : into_response(outcome.error());
}

}  // namespace dremo
