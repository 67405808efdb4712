// The server's shared state, copied into every handler, and the two ways a
// handler takes a database connection.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/db.h"

namespace dremo {

// Checks a session token; provided by the sign-in area.
class SessionResolver {
 public:
  virtual ~SessionResolver() = default;
  virtual Result<std::optional<CurrentUser>> resolve_session(sql::Connection& conn, std::string_view token,
                                                             const LocalTime& now) const = 0;
};

// Built once at start-up and never changed; a copy shares the pool, clock
// and resolver.
struct ServerState {
  Db db;
  std::filesystem::path backups_dir;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<const SessionResolver> session_resolver;
};

// A connection for reading, and for the writes that must work while the
// clock is distrusted. A pool time-out answers 500.
Result<DbConn> conn(const ServerState& state);

// A connection for every other write: after the clock guard, 423 while the
// clock is distrusted.
Result<DbConn> write_conn(const ServerState& state);

}  // namespace dremo
