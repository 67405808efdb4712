// The cash book: expenses by category, withdrawals by the shop's people,
// the daily close of the drawer against the expected cash, and the
// dashboard's figures.
#pragma once

#include "platform/route.h"
#include "platform/state.h"

namespace dremo {

// GET and POST /api/expenses and /api/withdrawals, GET and POST /api/close,
// GET /api/closes, GET /api/dashboard.
Routes cash_routes(const ServerState& state);

}  // namespace dremo
