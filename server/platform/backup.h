// Verified copies of the live database in the backups folder, and the
// start-up test of whether the day's copy is due.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/sqlite.h"

namespace dremo {

struct BackupInfo {
  std::filesystem::path backup_path;
  std::uint64_t bytes = 0;
  std::string audit_head;  // GENESIS_HASH when the copy has no audit log
};

// Appended to a copy that failed its checks, so it is never taken for a
// backup (listed, downloaded or counted as the day's copy).
inline constexpr std::string_view kFailedBackupSuffix = ".failed";

// A copy that failed its checks or is still being written, or a journal
// SQLite left beside one: never listed, served or counted as a backup.
bool is_failed_copy_name(std::string_view name);

// "dremo-YYYYMMDD-HHMMSS-<reason>.db" for `when` in the local time zone.
std::string backup_file_name(std::time_t when, std::string_view reason);

// Whether `name` is a plain file name of that form (no separator, no "..",
// a reason of lower-case letters, digits and "-"); failed copies are not.
bool is_backup_file_name(std::string_view name);

// Copies the database of `source` with SQLite's online backup into a new
// file in `backups_dir` (created with its parents), named from the local
// time and `reason`, and reports it only after the copy passed SQLite's
// integrity check and, when it holds an audit log, its chain verified.
// The copy is one consistent snapshot however busy other writers are.
// Fails with DbError::Io (folder, file size), Sql (open, copy, check),
// BackupCorrupt or Audit; a copy that fails its checks stays in the folder
// under its name with kFailedBackupSuffix appended, a copy that did not
// finish is removed. Copies are written one at a time; a copy whose name
// is already taken (another copy in the same second) waits for the next
// second's name.
// REQUIRES: `source` is not inside a write transaction.
DbResult<BackupInfo> write_backup(sql::Connection& source, const std::filesystem::path& backups_dir,
                                  std::string_view reason);

// The checks a finished copy must pass: "PRAGMA integrity_check" answers
// exactly "ok" (else BackupCorrupt with its first line; a failing check is
// Sql), then the audit chain, if the copy has one, verifies. Gives the
// copy's audit head.
DbResult<std::string> check_backup_copy(sql::Connection& copy);

// True when no entry of `backups_dir` (failed copies aside) was modified in
// the last 86,400 seconds before `now`, or the folder cannot be listed. An
// entry modified after `now` makes it false.
bool daily_backup_due(const std::filesystem::path& backups_dir, std::filesystem::file_time_type now);
// The same against the system clock.
bool daily_backup_due(const std::filesystem::path& backups_dir);

}  // namespace dremo
