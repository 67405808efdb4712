// The shared pool of database connections, the connection in use, write
// transactions and the small shared operations on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/sqlite.h"

namespace dremo {

struct PoolSettings {
  std::size_t max_size = 8;
  std::chrono::milliseconds checkout_wait{10'000};
  std::chrono::seconds max_lifetime{1'800};
  std::chrono::seconds max_idle{600};
  std::chrono::seconds sweep_every{30};
  std::size_t workers = 3;
};

// The pool of a running server: room for the reads of the blocking pool's
// threads and for the extra connections a long list reads beside its own
// (share_snapshot), so a till's lookups do not wait for a connection
// while lists run.
inline PoolSettings server_pool_settings() { return PoolSettings{.max_size = 16}; }

// Runs on every new connection before it is first handed out: synchronous
// FULL, foreign keys on, a 5-second busy timeout.
sql::SqlResult<void> init_connection(sql::Connection& conn);

class Pool;
class Writer;

// One connection taken from the pool; giving it up returns it (a
// transaction still open on it is rolled back first).
class DbConn {
 public:
  DbConn(DbConn&&) noexcept = default;
  // Gives back the connection held before, like the destructor.
  DbConn& operator=(DbConn&& other) noexcept;
  ~DbConn();

  sql::Connection& operator*() { return *conn_; }
  sql::Connection* operator->() { return conn_.get(); }
  sql::Connection& get() { return *conn_; }
  const std::string& db_path() const { return db_path_; }

 private:
  friend class Pool;
  DbConn(std::shared_ptr<Pool> pool, std::unique_ptr<sql::Connection> conn,
         std::chrono::steady_clock::time_point opened, std::string db_path);
  void give_back();
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<sql::Connection> conn_;
  std::chrono::steady_clock::time_point opened_;
  std::string db_path_;
};

// The database handle kept in the server state: its path, the shared pool
// of reading connections and the one writer.
struct Db {
  std::string db_path;
  std::shared_ptr<Pool> pool;
  std::shared_ptr<Writer> writer;

  // Opens the pool's connections and the writer's at once; fails with
  // DbError::Pool when they cannot all be opened within the check-out wait.
  static DbResult<Db> open_pool(std::string db_path, PoolSettings settings = {});
};

DbResult<DbConn> db_checkout(const Db& db);

// An idle connection at once, taken only while more than `keep_idle` stay
// idle; otherwise nothing, without waiting (one more is opened for later
// when the pool has room).
std::optional<DbConn> db_try_checkout(const Db& db, std::size_t keep_idle);

Result<std::optional<std::string>> meta_get(sql::Connection& conn, std::string_view key);
Result<void> meta_set(sql::Connection& conn, std::string_view key, std::string_view value);
sql::SqlResult<std::int64_t> schema_version(sql::Connection& conn);

// Trims Unicode white space from both ends; empty gives 422 "<label> مطلوب".
Result<std::string> required_text(std::string_view text, std::string_view label);

// The optimistic check of a versioned row: 404 for a missing row, 409 when
// `expected` is given and differs, else the version goes up by one.
// REQUIRES: inside the caller's write transaction, before its UPDATE.
// `table` is one of our fixed table names, never client input.
Result<void> bump_version(sql::Connection& conn, std::string_view table, std::int64_t id,
                          std::optional<std::int64_t> expected);

}  // namespace dremo
