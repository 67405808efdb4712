#include "app/routes.h"

#include <fmt/format.h>

#include "admin/admin.h"
#include "app/health.h"
#include "cash/cash.h"
#include "customers/customers.h"
#include "debts/debts.h"
#include "platform/auth.h"
#include "platform/blocking.h"
#include "platform/idempotency.h"
#include "sales/sales.h"
#include "stock/stock.h"
#include "team/team.h"

namespace dremo {

Routes all_routes(const ServerState& state) {
  Routes routes;
  auto take = [&](Routes group) {
    for (auto& r : group) routes.push_back(std::move(r));
  };
  take(health_routes(state));
  take(team_routes(state));
  take(stock_routes(state));
  take(customers_routes(state));
  take(debts_routes(state));
  take(sales_routes(state));
  take(cash_routes(state));
  take(admin_routes(state));
  return routes;
}

namespace {

// The peer check of a route of this computer only, right around its
// handler: after the session check, the idempotency layer and the inputs
// whose refusals come first.
template <typename... Args>
std::function<boost::asio::awaitable<Response>(Request&, Args&...)> peer_checked(
    std::function<boost::asio::awaitable<Response>(Request&, Args&...)> handler, InputCheck inputs_first) {
  return [handler = std::move(handler), inputs_first = std::move(inputs_first)](
             Request& request, Args&... args) -> boost::asio::awaitable<Response> {
    if (inputs_first) {
      if (auto read = inputs_first(request); !read) co_return std::move(read.error());
    }
    // The socket's peer, never a header: a header can claim anything.
    if (!loopback_peer(request.peer_address)) co_return into_response(ApiError::forbidden());
    co_return co_await handler(request, args...);
  };
}

}  // namespace

Route layered(const ServerState& state, Route route) {
  if (route.loopback_only && route.needs_session()) {
    route.session_handler = peer_checked(std::move(route.session_handler), std::move(route.inputs_first));
  } else if (route.loopback_only) {
    route.handler = peer_checked(std::move(route.handler), std::move(route.inputs_first));
  }
  if (route.needs_session()) {
    // The session check comes first, so a key is claimed and replayed only
    // for the user who sent it.
    //
    // All of it runs on the blocking pool, which the session check needs
    // anyway: the check, the handler and its reads run on one pool thread,
    // and a write's answer goes from the writer straight back to the event
    // loop. The loop only reads the request and sends the answer.
    route.handler = [state, exempt = route.idempotency_exempt, handler = std::move(route.session_handler)](
                        Request& request) -> boost::asio::awaitable<Response> {
      auto off_the_loop = [&]() -> boost::asio::awaitable<Response> {
        // The key is claimed and its stored answer read on the session
        // check's connection, in the same visit to the database.
        KeyClaim claim;
        AfterSessionCheck claim_key_too = nullptr;
        if (!exempt && request.header("idempotency-key")) {
          claim_key_too = [&](sql::Connection& c, const CurrentUser& u) {
            claim_key(c, state, request, fmt::format("u{}:", u.id), claim);
          };
        }
        auto user = co_await authenticate_request(request, state, claim_key_too);
        if (!user) co_return into_response(user.error());
        if (exempt) co_return co_await handler(request, *user);
        // Named: a temporary held across a co_await is not safe with GCC 12.
        std::function<boost::asio::awaitable<Response>()> next = [&]() { return handler(request, *user); };
        co_return co_await with_claimed_key(state, request, claim, next);
      };
      co_return co_await boost::asio::co_spawn(blocking_pool().get_executor(), std::move(off_the_loop),
                                               boost::asio::use_awaitable);
    };
    route.session_handler = nullptr;
    return route;
  }
  if (route.idempotency_exempt) return route;
  route.handler = [state, handler = std::move(route.handler)](Request& request) -> boost::asio::awaitable<Response> {
    std::function<boost::asio::awaitable<Response>()> next = [&]() { return handler(request); };
    co_return co_await idempotency_middleware(state, request, "", next);
  };
  return route;
}

std::shared_ptr<const Router> build_router(const ServerState& state, Routes extra) {
  auto router = std::make_shared<Router>();
  Routes table = all_routes(state);
  for (auto& r : extra) table.push_back(std::move(r));
  Routes wrapped;
  for (auto& r : table) wrapped.push_back(layered(state, std::move(r)));
  router->add(std::move(wrapped));
  return router;
}

}  // namespace dremo
