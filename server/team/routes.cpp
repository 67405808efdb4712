// The routes of the sign-in area: the sign-in routes are open (a session is
// what they hand out); the PIN and approval routes of a signed-in user are not.
#include "team/signin.h"

#include "platform/db.h"
#include "platform/utf8.h"
#include "team/accounts.h"
#include "team/pins.h"

namespace dremo {

std::string device_name(std::string_view sent) {
  std::string name = trim_space(sent);
  return name.empty() ? std::string("unknown") : name;
}

Routes team_routes(const ServerState& state) {
  Routes routes = {
      open_route("GET", "/api/setup", [state](Request& request) { return setup_status(state, request); }),
      // The answers of these routes hold a token, a recovery code or an
      // approval: never stored under a key.
      without_idempotency(
          open_route("POST", "/api/setup", [state](Request& request) { return first_run_setup(state, request); })),
      without_idempotency(
          open_route("POST", "/api/login", [state](Request& request) { return password_login(state, request); })),
      // PINs sign in at this computer only; other computers use passwords.
      // A refused peer's PIN is never looked at, but a body that does not
      // fit is refused first.
      loopback_only(open_route("GET", "/api/login/names",
                               [state](Request& request) { return pin_login_names(state, request); })),
      loopback_only(without_idempotency(open_route("POST", "/api/login/pin",
                                                   [state](Request& request) { return pin_login(state, request); })),
                    refusals_of(read_pin_login)),
      session_route("PUT", "/api/me/pin",
                    [state](Request& request, CurrentUser& user) { return set_own_pin(state, request, user); }),
      session_route("GET", "/api/approvers",
                    [state](Request& request, CurrentUser& user) { return list_approvers(state, request, user); }),
      without_idempotency(session_route(
          "POST", "/api/approvals",
          [state](Request& request, CurrentUser& user) { return create_approval(state, request, user); })),
  };
  for (auto group : {own_account_routes, recovery_routes, role_routes, people_routes, user_routes}) {
    for (auto& r : group(state)) routes.push_back(std::move(r));
  }
  return routes;
}

}  // namespace dremo
