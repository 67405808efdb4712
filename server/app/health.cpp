#include "app/health.h"

#include <fmt/format.h>

#include "platform/blocking.h"
#include "platform/log.h"
#include "platform/write.h"

namespace dremo {

namespace {

// What a health check read: the clock's state as judged now, and the
// figures of the answer.
struct HealthReading {
  ClockReading clock;
  std::int64_t users = 0;
  std::int64_t schema = 0;
};

Result<HealthReading> read_health(const ServerState& state, const LocalTime& now) {
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  auto reading = peek_clock(**c, now);
  if (!reading) return std::unexpected(from_db_error(reading.error()));
  auto users = (*c)->one<std::int64_t>("SELECT count(*) FROM users");
  if (!users) return std::unexpected(from_sqlite_error(users.error()));
  auto schema = schema_version(**c);
  if (!schema) return std::unexpected(from_sqlite_error(schema.error()));
  return HealthReading{std::move(*reading), *users, *schema};
}

}  // namespace

boost::asio::awaitable<Response> health(const ServerState& state, Request& request) {
  LocalTime now = state.clock->now();
  auto read = [&] { return read_health(state, now); };
  auto reading = co_await run_blocking(request, read);
  if (!reading) co_return into_response(reading.error());

  // When the latest time seen is due to move on, the writer does that in
  // its turn, checking again under the write lock, and the answer waits for
  // it: whoever reads after this answer sees the time stored. It stores the
  // time this answer was judged on, not the clock's reading when its turn
  // comes: a clock set back in the meantime must meet the stored time, not
  // become it.
  if (reading->clock.advance_due) {
    auto advance = [&](WriteTx& tx) -> Result<bool> {
      auto seen = guard_clock(tx.db, now);
      if (!seen) return std::unexpected(from_db_error(seen.error()));
      return true;
    };
    auto stored = co_await in_write_step(state, request, advance, WriteOptions{.clock_guard = false});
    if (!stored) co_return into_response(stored.error());
  }
  const ClockState& clock = reading->clock.state;
  if (!clock.ok()) log::warn("dremo_server", "server clock looks wrong", {log::shown("clock", clock.diagnostic())});

  // A fixed record: its keys keep this order.
  Response response;
  response.headers.emplace_back("content-type", "application/json");
  response.body = fmt::format(R"({{"status":"ok","version":"{}","schema":{},"clock":{},"server_time":"{}","needs_setup":{}}})",
                              kVersion, reading->schema, clock.json_text(), now.rfc3339(),
                              reading->users == 0 ? "true" : "false");
  co_return response;
}

Routes health_routes(const ServerState& state) {
  return {open_route("GET", "/api/health", [state](Request& request) -> boost::asio::awaitable<Response> {
    co_return co_await health(state, request);
  })};
}

}  // namespace dremo
