// The append-only audit log: one hash-chained line per change, the
// recording step handlers call, and verification of the whole chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/db.h"
#include "platform/error.h"
#include "platform/sqlite.h"

namespace dremo {

struct ServerState;

// One line of audit_log. The eight fields from `at` to `after` are the
// content callers supply; `seq`, `prev_hash` and `hash` are set by
// append_audit.
struct AuditEntry {
  std::int64_t seq = 0;
  std::string at;
  std::string actor;
  std::string device;
  std::string action;
  std::string entity;
  std::string entity_id;
  std::optional<std::string> before;
  std::optional<std::string> after;
  std::string prev_hash;
  std::string hash;

  bool operator==(const AuditEntry&) const = default;
};

// The previous hash of line 1 and the head of an empty chain.
inline constexpr std::string_view GENESIS_HASH = "0000000000000000000000000000000000000000000000000000000000000000";

// Hashed first into every line. Every stored hash depends on it: never change it.
inline constexpr std::string_view AUDIT_HASH_TAG = "dremo/audit1";
static_assert(AUDIT_HASH_TAG.size() == 12);

// SHA-256, as 64 lower-case hex digits, of the tag, `prev_hash`, `seq` and
// the eight content fields of `entry`, each written as its 8-byte big-endian
// length and its bytes (the optional texts preceded by a presence byte).
// Reads neither entry.seq, entry.prev_hash nor entry.hash.
std::string audit_hash(std::string_view prev_hash, std::int64_t seq, const AuditEntry& entry);

// Appends one line after the newest and gives it back with `seq`,
// `prev_hash` and `hash` set; SQL failures as DbError::Sql.
// REQUIRES: inside the caller's write transaction (in_write), so the newest
// line is read and the next one written under the same write lock.
DbResult<AuditEntry> append_audit(sql::Connection& conn, AuditEntry entry);

// Records one line for the current request: the user's name and device,
// `at` (the time the line is stamped with and the approval is marked used
// at), `before` and `after` as compact JSON. An approval the
// user presents is marked used by this request (a request may write several
// lines with it) and its approver lands in `after` as "approved_by" when
// `after` is or becomes an object; an approval used by another request is
// refused with 422 and nothing is written.
// REQUIRES: inside the caller's write transaction (in_write), before commit.
Result<void> audit(sql::Connection& conn, const LocalTime& at, const CurrentUser& user, std::string_view action,
                   std::string_view entity, std::int64_t entity_id, const std::optional<Json>& before,
                   const std::optional<Json>& after);

// Checks the whole chain line by line, in memory independent of its
// length. Gives the head (GENESIS_HASH for an empty log), DbError::Audit
// with Gap or Broken at the first bad line, or DbError::Sql.
// The lines are read on `conn`, in order; a chain longer than
// AUDIT_VERIFY_BATCH lines has its hashes recomputed by a few worker
// threads, batch by batch, with the same answer.
DbResult<std::string> verify_audit(sql::Connection& conn);

// A verified point of the chain: the seq of its newest line (0 for an empty
// log) and that line's hash (GENESIS_HASH for an empty log).
struct AuditHead {
  std::int64_t seq = 0;
  std::string hash = std::string(GENESIS_HASH);
};

// verify_audit, giving the head's seq with its hash.
DbResult<AuditHead> verify_audit_chain(sql::Connection& conn);

// Continues a verification made earlier (on an older snapshot) that gave
// `known`: checks that line `known.seq` still holds `known.hash` and its
// content, then every line after it, as verify_audit does. The lines
// before `known` are trusted as they were verified. Gives the head now.
DbResult<AuditHead> verify_audit_since(sql::Connection& conn, const AuditHead& known);

// The most lines verify_audit holds in one batch.
inline constexpr std::size_t AUDIT_VERIFY_BATCH = 4096;

// verify_audit on a connection taken from the pool.
DbResult<std::string> verified_audit_head(const Db& db);
DbResult<std::string> verified_audit_head(const ServerState& state);

// Whether the database has an audit_log table (a backup copy of a database
// that was never migrated has none).
DbResult<bool> audit_log_exists(sql::Connection& conn);

// Reads a row of the columns seq, at, actor, device, action, entity,
// entity_id, before, after, prev_hash, hash in that order; a column of
// another type is the database layer's type error.
sql::SqlResult<AuditEntry> read_audit_row(const sql::Row& row);

// The display form of a head: its first 12 characters upper-cased, in groups
// of 4 joined by "-" ("ABCD-EF01-2345").
std::string short_head(std::string_view head);

}  // namespace dremo
