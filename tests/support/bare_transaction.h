// A write transaction on a bare connection, for unit tests of code that
// runs inside its caller's transaction (the audit chain, backups) with no
// server around it. The server's own writes go through the write template.
// Released without commit() it rolls back.
#pragma once

#include <utility>

#include "platform/sqlite.h"

namespace dremo::testing {

class BareTransaction {
 public:
  static sql::SqlResult<BareTransaction> begin(sql::Connection& conn) {
    if (auto begun = conn.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    return BareTransaction(&conn);
  }
  BareTransaction(BareTransaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  BareTransaction& operator=(BareTransaction&&) = delete;
  ~BareTransaction() {
    if (conn_ && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
  }
  sql::SqlResult<void> commit() {
    auto done = conn_->exec("COMMIT");
    if (done) conn_ = nullptr;
    return done;
  }

 private:
  explicit BareTransaction(sql::Connection* conn) : conn_(conn) {}
  sql::Connection* conn_;
};

}  // namespace dremo::testing
