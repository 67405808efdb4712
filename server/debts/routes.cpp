// The debt area's route table.
#include "debts/debts.h"
#include "debts/internal.h"

namespace dremo {

namespace {

using Handler = debts::awaitable<Response> (*)(const ServerState&, Request&, CurrentUser&);

Route route(std::string method, std::string pattern, const ServerState& state, Handler handler) {
  return session_route(std::move(method), std::move(pattern),
                       [state, handler](Request& request, CurrentUser& user) -> debts::awaitable<Response> {
                         co_return co_await handler(state, request, user);
                       });
}

}  // namespace

Routes debts_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(route("GET", "/api/debts", state, debts::list_debts));
  routes.push_back(route("POST", "/api/debts", state, debts::new_debt));
  routes.push_back(open_route("POST", "/api/debts/preview", [state](Request& request) -> debts::awaitable<Response> {
    co_return co_await debts::preview_plan(state, request);
  }));
  routes.push_back(route("GET", "/api/debts/{id}", state, debts::show_debt));
  routes.push_back(route("POST", "/api/debts/{id}/payments", state, debts::pay_debt));
  routes.push_back(route("POST", "/api/customers/{id}/payments", state, debts::pay_account));
  routes.push_back(route("GET", "/api/payments/{id}/receipt", state, debts::show_receipt));
  routes.push_back(route("POST", "/api/payments/{id}/void", state, debts::void_payment));
  return routes;
}

}  // namespace dremo
