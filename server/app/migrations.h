// Opening the database file and bringing its schema to the version this
// build knows, and the start-up prune of old idempotency keys.
#pragma once

#include <filesystem>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/sqlite.h"

namespace dremo {

// Opens `db_path` (creating it when missing) in WAL mode with the pool's
// connection settings, then runs `migrate` on it. Gives the open migration
// connection, foreign keys on and the schema at KNOWN_SCHEMA_VERSION, or the
// first error; a database from a newer build is refused (TooNew).
DbResult<sql::Connection> open_database(const std::filesystem::path& db_path,
                                        const std::filesystem::path& backups_dir);

// Runs the missing scripts in one BEGIN EXCLUSIVE with foreign keys off and
// commits only when no row points at a missing row (else BrokenReferences).
// Any failure leaves the tables, rows and version as they were. Foreign keys
// are on again afterwards. `existed`: the file was there before it was opened.
// REQUIRES: `conn` is not inside a transaction.
DbResult<void> migrate(sql::Connection& conn, bool existed, const std::filesystem::path& backups_dir);

// Deletes idempotency rows claimed more than 30 days before `now`.
DbResult<void> prune_idempotency(sql::Connection& conn, const LocalTime& now);

}  // namespace dremo
