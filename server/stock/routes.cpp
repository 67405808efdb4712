// The stock area's route table.
#include "stock/handlers.h"
#include "stock/stock.h"

namespace dremo {

namespace {

using boost::asio::awaitable;
using ReadHandler = Response (*)(const ServerState&, const Request&);
using WriteHandler = Response (*)(const ServerState&, const CurrentUser&, const Request&);

// The work is synchronous: the coroutine only hands the answer back.
Route reading(std::string method, std::string pattern, const ServerState& state, ReadHandler handler) {
  return session_route(std::move(method), std::move(pattern),
                       [state, handler](Request& request, CurrentUser&) -> awaitable<Response> {
                         co_return handler(state, request);
                       });
}

Route writing(std::string method, std::string pattern, const ServerState& state, WriteHandler handler) {
  return session_route(std::move(method), std::move(pattern),
                       [state, handler](Request& request, CurrentUser& user) -> awaitable<Response> {
                         co_return handler(state, user, request);
                       });
}

}  // namespace

Routes stock_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/items", state, stock::list_items));
  routes.push_back(writing("POST", "/api/items", state, stock::create_item));
  routes.push_back(writing("PUT", "/api/items/{id}", state, stock::update_item));
  routes.push_back(writing("POST", "/api/items/{id}/receive", state, stock::receive_item));
  routes.push_back(session_route("POST", "/api/items/{id}/adjust", state, stock::adjust_item));
  routes.push_back(reading("GET", "/api/phones", state, stock::list_phones));
  routes.push_back(writing("POST", "/api/phones", state, stock::create_phone));
  routes.push_back(writing("PUT", "/api/phones/{id}", state, stock::update_phone));
  return routes;
}

}  // namespace dremo
