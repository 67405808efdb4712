// The debt area's route table.
#include "debts/changes.h"
#include "debts/debts.h"
#include "debts/internal.h"

namespace dremo {

// Pairs each method and path with its handler and returns the list to the caller. Handlers that
// need the CurrentUser go through session_route; the plan preview takes none and goes through
// open_route. The {id} in a path means a debt, customer, payment or adjustment depending on the
// segment before it, so a handler must be bound to the matching path.
Routes debts_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/debts", state, debts::list_debts));
  routes.push_back(session_route("POST", "/api/debts", state, debts::new_debt));
  // Captures `state` by value because the lambda outlives this call. Its coroutine reads that copy
  // from the closure, so the closure must last until the coroutine ends.
  routes.push_back(open_route("POST", "/api/debts/preview", [state](Request& request) -> debts::awaitable<Response> {
    co_return co_await debts::preview_plan(state, request);
  }));
  routes.push_back(session_route("GET", "/api/debts/{id}", state, debts::show_debt));
  routes.push_back(session_route("POST", "/api/debts/{id}/payments", state, debts::pay_debt));
  routes.push_back(session_route("POST", "/api/customers/{id}/payments", state, debts::pay_account));
  routes.push_back(session_route("GET", "/api/payments/{id}/receipt", state, debts::show_receipt));
  routes.push_back(session_route("POST", "/api/payments/{id}/void", state, debts::void_payment));
  routes.push_back(session_route("POST", "/api/debts/{id}/additions", state, debts::add_addition));
  routes.push_back(session_route("POST", "/api/debts/{id}/discounts", state, debts::add_discount));
  routes.push_back(session_route("POST", "/api/debts/{id}/corrections", state, debts::add_correction));
  routes.push_back(session_route("POST", "/api/debts/{id}/preview", state, debts::preview_change));
  routes.push_back(session_route("POST", "/api/adjustments/{id}/void", state, debts::void_adjustment));
  routes.push_back(session_route("POST", "/api/debts/{id}/cancel", state, debts::cancel_debt));
  routes.push_back(session_route("GET", "/api/customers/{id}", state, debts::customer_page));
  return routes;
}

}  // namespace dremo
