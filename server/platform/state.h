// The server's shared state, copied into every handler, and the pooled
// connection a read takes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/db.h"

namespace dremo {

// What the session check found: the signed-in user (none for an unknown or
// expired token), and the write it asks for (an expired session's removal,
// the `last_seen` touch). The write is handed to the writer, and the request
// goes on once it is stored, so the next request sees it.
struct SessionCheck {
  std::optional<CurrentUser> user;
  std::function<void(sql::Connection&)> write_back;
};

// Checks a session token on a reading connection; provided by the sign-in
// area. It writes nothing itself.
class SessionResolver {
 public:
  virtual ~SessionResolver() = default;
  virtual Result<SessionCheck> resolve_session(sql::Connection& conn, std::string_view token,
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

// A pooled connection for reading; writes go through platform/write.h. A
// pool time-out answers 500.
Result<DbConn> conn(const ServerState& state);

}  // namespace dremo
