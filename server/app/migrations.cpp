#include "app/migrations.h"

#include "platform/backup.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <system_error>

#include "app/schema.h"
#include "platform/db.h"

namespace dremo {

namespace {

// Idempotency keys are kept this long; the stored times compare as text
// because they are all written in the clock's one RFC 3339 form.
constexpr std::chrono::seconds kIdempotencyKeep{2'592'000};

std::unexpected<DbError> sql_failure(sql::SqliteError e) { return std::unexpected(DbError::from_sql(std::move(e))); }

// Scripts `from` + 1 to the known version, each followed by its version
// write, then the reference check and COMMIT. The version is written inside
// the transaction, so a rollback restores the old one too.
DbResult<void> run_scripts(sql::Connection& conn, std::int64_t from) {
  if (auto begun = conn.exec("BEGIN EXCLUSIVE"); !begun) return sql_failure(begun.error());
  auto outcome = [&]() -> DbResult<void> {
    for (std::int64_t k = from + 1; k <= KNOWN_SCHEMA_VERSION; ++k) {
      if (auto ran = conn.exec(MIGRATIONS[static_cast<std::size_t>(k - 1)]); !ran) return sql_failure(ran.error());
      if (auto set = conn.exec(fmt::format("PRAGMA user_version = {}", k)); !set) return sql_failure(set.error());
    }
    auto broken = conn.one<std::int64_t>("SELECT count(*) FROM pragma_foreign_key_check");
    if (!broken) return sql_failure(broken.error());
    if (*broken > 0) return std::unexpected(DbError::broken_references(*broken));
    if (auto committed = conn.exec("COMMIT"); !committed) return sql_failure(committed.error());
    return {};
  }();
  if (!outcome && conn.in_transaction()) (void)conn.exec("ROLLBACK");
  return outcome;
}

}  // namespace

DbResult<sql::Connection> open_database(const std::filesystem::path& db_path,
                                        const std::filesystem::path& backups_dir) {
  // A path that exists but cannot be queried counts as absent.
  std::error_code status_error;
  const bool existed = std::filesystem::exists(std::filesystem::status(db_path, status_error));

  auto conn = sql::Connection::open(db_path.string());
  if (!conn) return sql_failure(conn.error());
  // The mode in force is read back but not judged: a file system without
  // WAL support keeps its own mode.
  // A database from a newer build is refused before anything touches it:
  // switching its journal mode would already rewrite its header.
  if (auto version = schema_version(*conn); version && *version > KNOWN_SCHEMA_VERSION) {
    return std::unexpected(DbError::too_new(*version, KNOWN_SCHEMA_VERSION));
  }
  if (auto mode = conn->one<std::string>("PRAGMA journal_mode=WAL"); !mode) return sql_failure(mode.error());
  if (auto init = init_connection(*conn); !init) return sql_failure(init.error());
  if (auto migrated = migrate(*conn, existed, backups_dir); !migrated) return std::unexpected(migrated.error());
  return std::move(*conn);
}

DbResult<void> migrate(sql::Connection& conn, bool existed, const std::filesystem::path& backups_dir) {
  auto version = schema_version(conn);
  if (!version) return sql_failure(version.error());
  const std::int64_t v = *version;
  if (v > KNOWN_SCHEMA_VERSION) return std::unexpected(DbError::too_new(v, KNOWN_SCHEMA_VERSION));
  if (v == KNOWN_SCHEMA_VERSION) return {};
  // No build writes a negative version; running scripts for one would index
  // before the first script.
  if (v < 0) {
    sql::SqliteError unknown;
    unknown.message = fmt::format("unknown schema version {}", v);
    return sql_failure(std::move(unknown));
  }

  // An existing database is copied before it changes; a failed copy
  // leaves it untouched.
  if (existed && v >= 1) {
    auto saved = write_backup(conn, backups_dir, fmt::format("before-migration-v{}", v));
    if (!saved) return std::unexpected(saved.error());
  }

  // The table rebuilds need foreign keys off; the check before COMMIT
  // stands in for them.
  if (auto off = conn.exec("PRAGMA foreign_keys = OFF"); !off) return sql_failure(off.error());
  DbResult<void> outcome = run_scripts(conn, v);
  if (auto on = conn.exec("PRAGMA foreign_keys = ON"); !on) return sql_failure(on.error());
  return outcome;
}

DbResult<void> prune_idempotency(sql::Connection& conn, const LocalTime& now) {
  const std::string cutoff = now.plus(-kIdempotencyKeep).rfc3339();
  if (auto deleted = conn.execute("DELETE FROM idempotency WHERE created_at < ?1", cutoff); !deleted) {
    return sql_failure(deleted.error());
  }
  // A claim without an answer belongs to a request of an earlier process,
  // which can no longer be running: its retry must run, not meet "being saved".
  if (auto deleted = conn.execute("DELETE FROM idempotency WHERE status IS NULL"); !deleted) {
    return sql_failure(deleted.error());
  }
  return {};
}

}  // namespace dremo
