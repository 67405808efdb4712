#include "app/health.h"

#include <fmt/format.h>

#include "platform/blocking.h"
#include "platform/log.h"
#include "platform/write.h"

namespace dremo {

Response health(const ServerState& state) {
  LocalTime now = state.clock->now();
  auto c = conn(state);
  if (!c) return into_response(c.error());

  // A plain read answers; when the latest time seen is due to move on, the
  // writer does that in its turn, checking again under the write lock. It
  // stores the time this answer was judged on, not the clock's reading when
  // its turn comes: a clock set back in the meantime must meet the stored
  // time, not become it.
  auto reading = peek_clock(**c, now);
  if (!reading) return into_response(from_db_error(reading.error()));
  if (reading->advance_due) {
    post_write(state, [now](sql::Connection& db) -> Result<void> {
      if (auto seen = guard_clock(db, now); !seen) return std::unexpected(from_db_error(seen.error()));
      return {};
    });
  }
  const ClockState* clock = &reading->state;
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
                     [state](Request& request) -> boost::asio::awaitable<Response> {
                       auto work = [&] { return health(state); };
                       co_return co_await run_blocking(request, work);
                     })};
}

}  // namespace dremo
