#include "app/health.h"

#include <fmt/format.h>

#include "platform/log.h"

namespace dremo {

Response health(const ServerState& state) {
  LocalTime now = state.clock->now();
  auto c = conn(state);
  if (!c) return into_response(c.error());

  auto clock = observe_clock(**c, c->writer_gate(), now);
  if (!clock) return into_response(from_db_error(clock.error()));
  if (!clock->ok()) log::warn("dremo_server", "server clock looks wrong", {log::shown("clock", clock->diagnostic())});

  auto users = (*c)->one<std::int64_t>("SELECT count(*) FROM users");
  if (!users) return into_response(from_sqlite_error(users.error()));
  auto schema = schema_version(**c);
  if (!schema) return into_response(from_sqlite_error(schema.error()));

  // A fixed record: its keys keep this order.
  Response response;
  response.headers.emplace_back("content-type", "application/json");
  response.body = fmt::format(R"({{"status":"ok","version":"{}","schema":{},"clock":{},"server_time":"{}","needs_setup":{}}})",
                              kVersion, *schema, clock->json_text(), now.rfc3339(), *users == 0 ? "true" : "false");
  return response;
}

Routes health_routes(const ServerState& state) {
  return {open_route("GET", "/api/health",
                     [state](Request&) -> boost::asio::awaitable<Response> { co_return health(state); })};
}

}  // namespace dremo
