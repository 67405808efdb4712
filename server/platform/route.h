// A route: one method on one path pattern, bound to its handler. Each area
// offers its routes as a list; the server assembles them into one table.
#pragma once

#include <utility>  // before Asio: GCC 12 with Boost 1.74 misses std::exchange otherwise

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/http.h"

namespace dremo {

using Handler = std::function<boost::asio::awaitable<Response>(Request&)>;

struct Route {
  std::string method;   // "GET", "POST" or "PUT"
  std::string pattern;  // "/api/debts/{id}/payments"
  Handler handler;
};

using Routes = std::vector<Route>;

// The answer for a handler's outcome: 200 with the JSON, or the error answer.
inline Response respond(const Result<Json>& outcome) {
  return outcome ? json_response(*outcome) : into_response(outcome.error());
}

}  // namespace dremo
