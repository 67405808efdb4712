// The team area's account management behind the signed-in screens: one's
// own account and sessions, staff accounts, the roles' permission lists,
// the shop's people and the recovery code. Internal to the area; team.h
// offers the routes through team_routes.
#pragma once

#include <utility>  // before Asio

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/body.h"
#include "team/signin.h"

namespace dremo {

// GET /api/me, POST /api/me/password, POST /api/logout,
// POST /api/me/logout-all, GET /api/sessions, POST /api/sessions/{id}/revoke.
Routes own_account_routes(const ServerState& state);
// GET, POST /api/users and PUT /api/users/{id}.
Routes user_routes(const ServerState& state);
// GET /api/roles and PUT /api/roles/{role}.
Routes role_routes(const ServerState& state);
// GET, POST /api/people, PUT /api/people/{id}, GET and POST /api/people/sample.
Routes people_routes(const ServerState& state);
// POST /api/recover and POST /api/admin/recovery-code.
Routes recovery_routes(const ServerState& state);

// The role's permission keys: all ten in code order for "admin" (no read),
// else those stored, in the table's order.
Result<std::vector<std::string>> role_perm_keys(sql::Connection& conn, std::string_view role);

// Deletes every session of the user but `keep` (a sessions rowid) and
// gives how many went.
Result<std::int64_t> end_other_sessions(sql::Connection& conn, std::int64_t user_id, std::int64_t keep);

}  // namespace dremo
