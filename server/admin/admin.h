// Administration: the audit log and its verification, the system status,
// the clock confirmation that lifts the write lock, the weekly backup and
// export reminders, backup copies, and the shop's name and phone.
#pragma once

#include "platform/route.h"
#include "platform/state.h"

namespace dremo {

// GET and POST /api/admin/backups, GET /api/admin/backups/{file},
// GET /api/reminders, POST /api/reminders/{kind}, POST /api/admin/clock/confirm,
// GET /api/admin/status, GET /api/audit, GET /api/audit/verify, and
// GET and PUT /api/shop, in that order.
Routes admin_routes(const ServerState& state);

}  // namespace dremo
