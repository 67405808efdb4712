// The routes of the sign-in area, all open (no session): a session is what
// they hand out.
#include "team/signin.h"

#include "platform/db.h"

namespace dremo {

std::string trimmed(std::string_view text) {
  auto kept = required_text(text, "");
  return kept ? std::move(*kept) : std::string();
}

std::string device_name(std::string_view sent) {
  std::string name = trimmed(sent);
  return name.empty() ? std::string("unknown") : name;
}

Routes team_routes(const ServerState& state) {
  return {
      open_route("GET", "/api/setup",
                 [state](Request&) -> boost::asio::awaitable<Response> { co_return setup_status(state); }),
      open_route("POST", "/api/setup", [state](Request& request) { return first_run_setup(state, request); }),
      open_route("POST", "/api/login", [state](Request& request) { return password_login(state, request); }),
  };
}

}  // namespace dremo
