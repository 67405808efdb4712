// The cash book's route table.
#include "cash/cash.h"
#include "cash/handlers.h"

namespace dremo {

// Builds a new table on each call, tying a method and path to a handler through session_route,
// which also receives the server state. Expenses, withdrawals and close each use one path for GET
// and POST, so the method decides between reading and recording.
Routes cash_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/expenses", state, cash::list_expenses));
  routes.push_back(session_route("POST", "/api/expenses", state, cash::create_expense));
  routes.push_back(session_route("GET", "/api/withdrawals", state, cash::list_withdrawals));
  routes.push_back(session_route("POST", "/api/withdrawals", state, cash::create_withdrawal));
  routes.push_back(session_route("GET", "/api/close", state, cash::day_status));
  routes.push_back(session_route("POST", "/api/close", state, cash::close_day));
  routes.push_back(session_route("GET", "/api/closes", state, cash::list_closes));
  routes.push_back(session_route("GET", "/api/dashboard", state, cash::dashboard));
  return routes;
}

}  // namespace dremo
