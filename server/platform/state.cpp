/*
 * Takes a pooled connection and turns a failed checkout into the server's error type.
 */
#include "platform/state.h"

namespace dremo {

Result<DbConn> conn(const ServerState& state) {
  auto checked_out = db_checkout(state.db);
  if (!checked_out) return std::unexpected(from_db_error(checked_out.error()));
  return std::move(*checked_out);
}

}  // namespace dremo
