// A write transaction on a bare connection, outside the server's writer:
// for unit tests of code that runs inside its caller's transaction (the
// audit chain, the clock guard, backups) with no server around it, and for
// tests that play another process holding the database's write lock. The
// server's own writes go through the write template; this is the one place
// a test begins or ends a transaction itself.
// Released without commit() it rolls back.
#pragma once

#include <utility>

#include "platform/sqlite.h"

namespace dremo::testing {

class BareTransaction {
 public:
  // Immediate takes the write lock; Exclusive also keeps readers out of a
  // database not in WAL mode.
  enum class Lock { Immediate, Exclusive };

  static sql::SqlResult<BareTransaction> begin(sql::Connection& conn, Lock lock = Lock::Immediate) {
    const char* sql = lock == Lock::Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE";
    if (auto begun = conn.exec(sql); !begun) return std::unexpected(begun.error());
    return BareTransaction(&conn);
  }
  BareTransaction(BareTransaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  BareTransaction& operator=(BareTransaction&&) = delete;
  ~BareTransaction() { (void)rollback(); }

  sql::SqlResult<void> commit() {
    auto done = conn_->exec("COMMIT");
    if (done) conn_ = nullptr;
    return done;
  }
  // Lets the lock go and keeps nothing; done at once when already ended.
  sql::SqlResult<void> rollback() {
    if (!conn_ || !conn_->in_transaction()) return {};
    return std::exchange(conn_, nullptr)->exec("ROLLBACK");
  }
  // Leaves the transaction open on its connection, as a caller would that
  // forgot it: whoever holds the connection next must end it.
  void abandon() { conn_ = nullptr; }

 private:
  explicit BareTransaction(sql::Connection* conn) : conn_(conn) {}
  sql::Connection* conn_;
};

}  // namespace dremo::testing
