// The cash book's route table.
#include "cash/cash.h"
#include "cash/handlers.h"

namespace dremo {

namespace {

using AsyncHandler = boost::asio::awaitable<Response> (*)(const ServerState&, Request&, CurrentUser&);

Route route(std::string method, std::string pattern, const ServerState& state, AsyncHandler handler) {
  return session_route(std::move(method), std::move(pattern),
                       [state, handler](Request& request, CurrentUser& user) -> boost::asio::awaitable<Response> {
                         co_return co_await handler(state, request, user);
                       });
}

}  // namespace

Routes cash_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(route("GET", "/api/expenses", state, cash::list_expenses));
  routes.push_back(route("POST", "/api/expenses", state, cash::create_expense));
  routes.push_back(route("GET", "/api/withdrawals", state, cash::list_withdrawals));
  routes.push_back(route("POST", "/api/withdrawals", state, cash::create_withdrawal));
  routes.push_back(route("GET", "/api/close", state, cash::day_status));
  routes.push_back(route("POST", "/api/close", state, cash::close_day));
  routes.push_back(route("GET", "/api/closes", state, cash::list_closes));
  return routes;
}

}  // namespace dremo
