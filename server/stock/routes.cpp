// The stock area's route table.
#include "stock/handlers.h"
#include "stock/stock.h"

namespace dremo {

// Builds the stock table one entry at a time, each pairing an HTTP method and path with a handler
// from the stock namespace. All entries go through session_route, none through open_route, the
// form the team area uses for a handler without a CurrentUser.
Routes stock_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/items", state, stock::list_items));
  routes.push_back(session_route("POST", "/api/items", state, stock::create_item));
  routes.push_back(session_route("PUT", "/api/items/{id}", state, stock::update_item));
  routes.push_back(session_route("POST", "/api/items/{id}/receive", state, stock::receive_item));
  routes.push_back(session_route("POST", "/api/items/{id}/adjust", state, stock::adjust_item));
  routes.push_back(session_route("GET", "/api/phones", state, stock::list_phones));
  routes.push_back(session_route("POST", "/api/phones", state, stock::create_phone));
  routes.push_back(session_route("PUT", "/api/phones/{id}", state, stock::update_phone));
  return routes;
}

}  // namespace dremo
