// The whole route table: every area's routes, each behind the session check
// (where it needs a session), the idempotency layer and the peer check
// (where the area serves the route to this computer only).
#pragma once

#include <memory>

#include "app/router.h"
#include "platform/route.h"
#include "platform/state.h"

namespace dremo {

// Every area's routes, in the order the table is assembled.
Routes all_routes(const ServerState& state);

// Puts the session check, the idempotency layer and, on a loopback-only
// route, the peer check in front of a route's handler; the result is an open
// route the router can call.
Route layered(const ServerState& state, Route route);

// The router of the production table plus `extra` routes (tests add their
// own), all layered.
std::shared_ptr<const Router> build_router(const ServerState& state, Routes extra = {});

}  // namespace dremo
