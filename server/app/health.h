// GET /api/health: whether the server is up, its version and schema, the
// clock state and whether first-run setup is still needed. No session.
#pragma once

#include "platform/route.h"
#include "platform/state.h"
#include "platform/version.h"

namespace dremo {

Routes health_routes(const ServerState& state);

// The handler: answers once a clock advance it found due is stored.
boost::asio::awaitable<Response> health(const ServerState& state, Request& request);

}  // namespace dremo
