#include "platform/state.h"

namespace dremo {

Result<DbConn> conn(const ServerState& state) {
  auto checked_out = db_checkout(state.db);
  if (!checked_out) return std::unexpected(from_db_error(checked_out.error()));
  return std::move(*checked_out);
}

Result<DbConn> write_conn(const ServerState& state) {
  auto c = conn(state);
  if (!c) return c;
  auto observed = observe_clock(**c, c->writer_gate(), state.clock->now());
  if (!observed) return std::unexpected(from_db_error(observed.error()));
  if (!observed->ok()) return std::unexpected(ApiError::clock_locked());
  return c;
}

}  // namespace dremo
