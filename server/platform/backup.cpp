#include "platform/backup.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/audit.h"
#include "platform/write.h"

namespace dremo {

namespace fs = std::filesystem;

namespace {

constexpr int kPagesPerStep = 100;
constexpr std::chrono::seconds kBackupMaxAge{86'400};
constexpr std::array<std::string_view, 3> kCompanions = {"-journal", "-wal", "-shm"};

std::unexpected<DbError> sql_failure(sql::SqliteError e) { return std::unexpected(DbError::from_sql(std::move(e))); }

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }

void remove_with_companions(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
  for (auto companion : kCompanions) {
    fs::path extra = file;
    extra += companion;
    fs::remove(extra, ignored);
  }
}

// A read snapshot held on a WAL source for the whole copy. Without it every
// commit of another connection restarts the copy from page one, and a steady
// stream of writes keeps it from ever finishing. In WAL mode the snapshot
// blocks no writer; in any other mode it would, so none is taken.
sql::SqlResult<std::optional<ReadSnapshot>> hold_source(sql::Connection& source) {
  if (source.in_transaction()) return std::nullopt;
  auto mode = source.one<std::string>("PRAGMA journal_mode");
  if (!mode) return std::unexpected(mode.error());
  if (*mode != "wal") return std::nullopt;
  auto snapshot = begin_read(source);
  if (!snapshot) return std::unexpected(snapshot.error());
  std::optional<ReadSnapshot> held(std::move(*snapshot));
  // The deferred snapshot starts with its first read.
  if (auto read = source.one<std::int64_t>("SELECT count(*) FROM sqlite_schema"); !read) {
    return std::unexpected(read.error());
  }
  return held;
}

DbResult<void> copy_database(sql::Connection& source, const fs::path& destination) {
  auto dest = sql::Connection::open(destination.string());
  if (!dest) return sql_failure(dest.error());
  auto snapshot = hold_source(source);
  if (!snapshot) return sql_failure(snapshot.error());

  sqlite3_backup* backup = sqlite3_backup_init(dest->handle(), "main", source.handle(), "main");
  if (backup == nullptr) return sql_failure(dest->last_error(sqlite3_extended_errcode(dest->handle())));
  int rc = SQLITE_OK;
  do {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
  } while (rc == SQLITE_OK);
  int finished = sqlite3_backup_finish(backup);
  // Busy and locked end the copy like any other error: the caller decides
  // whether to try again.
  if (rc != SQLITE_DONE) return sql_failure(dest->last_error(rc));
  if (finished != SQLITE_OK) return sql_failure(dest->last_error(finished));
  return {};
}

// One copy at a time in this process: copies started together would share
// their work file (its name comes from the second), and one of them would
// report as its own a file the other had half written.
std::mutex& copy_lock() {
  static std::mutex lock;
  return lock;
}

// The new copy's path, named from the first second whose name is still free
// (neither a copy nor a kept failed copy has it), so a copy never replaces
// one taken earlier in the same second. Only a name still taken after two
// seconds (a clock set back over older copies) is reused.
fs::path free_backup_path(const fs::path& backups_dir, std::string_view reason) {
  constexpr auto kPoll = std::chrono::milliseconds{50};
  constexpr int kMaxPolls = 40;
  for (int polls = 0;; ++polls) {
    fs::path path = backups_dir / backup_file_name(std::time(nullptr), reason);
    fs::path failed = path;
    failed += kFailedBackupSuffix;
    std::error_code ec;
    bool taken = fs::exists(path, ec) || fs::exists(failed, ec);
    if (!taken || polls == kMaxPolls) return path;
    std::this_thread::sleep_for(kPoll);
  }
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool is_failed_copy_name(std::string_view name) {
  if (ends_with(name, kFailedBackupSuffix)) return true;
  for (auto companion : kCompanions) {
    if (ends_with(name, companion) && ends_with(name.substr(0, name.size() - companion.size()), kFailedBackupSuffix)) {
      return true;
    }
  }
  return false;
}

std::string backup_file_name(std::time_t when, std::string_view reason) {
  std::tm local{};
  localtime_r(&when, &local);
  std::array<char, 32> stamp{};
  std::size_t n = std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
  return fmt::format("dremo-{}-{}.db", std::string_view(stamp.data(), n), reason);
}

bool is_backup_file_name(std::string_view name) {
  constexpr std::string_view kPrefix = "dremo-";
  constexpr std::string_view kSuffix = ".db";
  // "dremo-" 8 digits "-" 6 digits "-" reason ".db"
  constexpr std::size_t kReasonAt = 22;
  if (name.size() <= kReasonAt + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix || !ends_with(name, kSuffix)) {
    return false;
  }
  if (!all_digits(name.substr(6, 8)) || name[14] != '-' || !all_digits(name.substr(15, 6)) || name[21] != '-') {
    return false;
  }
  std::string_view reason = name.substr(kReasonAt, name.size() - kReasonAt - kSuffix.size());
  for (char c : reason) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

DbResult<std::string> check_backup_copy(sql::Connection& copy) {
  {
    // A damaged file may give its findings as rows and then fail the step;
    // the first row decides, so both end here.
    auto check = copy.prepare("PRAGMA integrity_check");
    if (!check) return sql_failure(check.error());
    auto row = check->step();
    if (!row) return sql_failure(row.error());
    if (!*row) return sql_failure(sql::SqliteError::missing_row());
    auto first = check->row().text(0);
    if (!first) return sql_failure(first.error());
    if (*first != "ok") return std::unexpected(DbError::backup_corrupt(*first));
  }
  auto has_log = audit_log_exists(copy);
  if (!has_log) return std::unexpected(has_log.error());
  if (!*has_log) return std::string(GENESIS_HASH);
  return verify_audit(copy);
}

DbResult<BackupInfo> write_backup(sql::Connection& source, const fs::path& backups_dir, std::string_view reason) {
  std::error_code ec;
  fs::create_directories(backups_dir, ec);
  if (ec) return std::unexpected(DbError::io(ec));

  std::lock_guard one_at_a_time(copy_lock());
  fs::path final_path = free_backup_path(backups_dir, reason);
  // The copy carries the failed name until it has passed its checks, so a
  // copy that fails them, or that a crash interrupts, is never taken for a
  // backup.
  fs::path work_path = final_path;
  work_path += kFailedBackupSuffix;
  remove_with_companions(work_path);
  if (auto copied = copy_database(source, work_path); !copied) {
    remove_with_companions(work_path);
    return std::unexpected(copied.error());
  }

  std::string head;
  {
    auto copy = sql::Connection::open(work_path.string());
    if (!copy) return sql_failure(copy.error());
    auto checked = check_backup_copy(*copy);
    if (!checked) return std::unexpected(checked.error());
    head = std::move(*checked);
  }  // closed before the rename, so SQLite leaves no companion file behind

  fs::rename(work_path, final_path, ec);
  if (ec) return std::unexpected(DbError::io(ec));
  auto bytes = fs::file_size(final_path, ec);
  if (ec) return std::unexpected(DbError::io(ec));
  return BackupInfo{final_path, bytes, std::move(head)};
}

bool daily_backup_due(const fs::path& backups_dir, fs::file_time_type now) {
  std::error_code ec;
  fs::directory_iterator entries(backups_dir, ec);
  if (ec) return true;
  std::optional<fs::file_time_type> newest;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    if (is_failed_copy_name(entries->path().filename().native())) continue;
    std::error_code unreadable;
    auto modified = entries->last_write_time(unreadable);
    if (unreadable) continue;
    if (!newest || modified > *newest) newest = modified;
  }
  if (!newest) return true;
  if (*newest > now) return false;
  return now - *newest > kBackupMaxAge;
}

bool daily_backup_due(const fs::path& backups_dir) { return daily_backup_due(backups_dir, fs::file_time_type::clock::now()); }

}  // namespace dremo
