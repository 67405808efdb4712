// The administration area's route table.
#include "admin/admin.h"
#include "admin/handlers.h"

namespace dremo {

// Each entry is built with session_route, including the reminders, audit and shop paths outside
// /api/admin. The table states no permission: update_shop and system_status test
// Permission::System themselves, while get_shop answers without such a test. A path with two
// methods needs an entry for each, as /api/shop has for GET and PUT.
Routes admin_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/admin/backups", state, admin::list_backups));
  routes.push_back(session_route("POST", "/api/admin/backups", state, admin::create_backup));
  routes.push_back(session_route("GET", "/api/admin/backups/{file}", state, admin::download_backup));
  routes.push_back(session_route("GET", "/api/reminders", state, admin::get_reminders));
  routes.push_back(session_route("POST", "/api/reminders/{kind}", state, admin::mark_reminder));
  routes.push_back(session_route("POST", "/api/admin/clock/confirm", state, admin::confirm_clock));
  routes.push_back(session_route("GET", "/api/admin/status", state, admin::system_status));
  routes.push_back(session_route("GET", "/api/audit", state, admin::list_audit));
  routes.push_back(session_route("GET", "/api/audit/verify", state, admin::verify_audit_chain));
  routes.push_back(session_route("GET", "/api/shop", state, admin::get_shop));
  routes.push_back(session_route("PUT", "/api/shop", state, admin::update_shop));
  return routes;
}

}  // namespace dremo
