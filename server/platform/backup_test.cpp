/*
 * Runs the backup writer against real SQLite files in a temporary folder and reads the results
 * back from disk. The main fixture owns a WAL-mode source; its tests fill that source, call
 * write_backup, then look at the returned info, the folder's names and the copy through a fresh
 * connection. A derived fixture damages a finished copy's bytes and hands the file straight to
 * check_backup_copy. The naming tests pin the time zone so fixed timestamps give fixed names, and
 * the due tests set modification times relative to one stored instant.
 */
#include "platform/backup.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audit.h"
#include "platform/db.h"

#include "app/schema.h"
#include "bare_transaction.h"
#include "temp_dir.h"

namespace dremo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real audit table and its triggers.
const std::string_view kAuditSchema = MIGRATIONS[0];

constexpr std::string_view kItems = "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL) STRICT;";

using testing::TempDir;

sql::Connection open_conn(const fs::path& path) {
  auto conn = sql::Connection::open(path.string());
  EXPECT_TRUE(conn) << conn.error().describe();
  EXPECT_TRUE(init_connection(*conn));
  return std::move(*conn);
}

// The error_code form gives an empty set for a folder that cannot be listed, instead of throwing.
// The set holds bare names, so a whole folder can be compared in one assertion.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncating matters when a damaged image is shorter than the file it replaces: no tail of the old
// content may survive.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

AuditEntry line(std::string actor) {
  AuditEntry e;
  e.at = "2026-01-05T10:00:00+03:00";
  e.actor = std::move(actor);
  e.device = "pc";
  e.action = "item.create";
  e.entity = "item";
  e.entity_id = "1";
  e.after = R"({"name":"ساعة"})";
  return e;
}

// One audited write, as a handler makes it.
sql::SqlResult<void> audited_insert(sql::Connection& conn, int n) {
  // Both inserts sit between begin and commit, so a reader sees an item together with its audit
  // line or neither. The test with a busy writer relies on this when it compares the two counts.
  auto tx = testing::BareTransaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = conn.execute("INSERT INTO items (name) VALUES (?1)", "item " + std::to_string(n)); !r) {
    return std::unexpected(r.error());
  }
  if (auto a = append_audit(conn, line("writer")); !a) return std::unexpected(a.error().sqlite);
  return tx->commit();
}

// source_ is optional so that a test can close the database, edit its file and open it again. It
// is declared after dir_ and so destroyed first, which closes the connection before the directory
// object goes.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.path() / "dremo.db";
    // Neither "data" nor "backups" is created here, so a successful write_backup has to make both
    // levels.
    backups_ = dir_.path() / "data" / "backups";
    source_.emplace(open_conn(db_path_));
    // In WAL mode hold_source takes a read snapshot for the whole copy; in other modes it takes
    // none. The mode is stored in the database file, so connections opened later use it too.
    ASSERT_TRUE(source().exec("PRAGMA journal_mode = WAL;"));
  }

  sql::Connection& source() { return *source_; }

  void make_schema(int lines) {
    ASSERT_TRUE(source().exec(kAuditSchema));
    ASSERT_TRUE(source().exec(kItems));
    for (int i = 0; i < lines; ++i) ASSERT_TRUE(audited_insert(source(), i));
  }

  TempDir dir_;
  fs::path db_path_;
  fs::path backups_;
  std::optional<sql::Connection> source_;
};

TEST_F(BackupTest, CopyIsNamedFromLocalTimeAndReportsItsRealSizeAndHead) {
  make_schema(3);
  auto head = verify_audit(source());
  ASSERT_TRUE(head);

  // The second may turn over during the call, so the clock is read on both sides and the name may
  // match either reading.
  std::time_t before = std::time(nullptr);
  auto info = write_backup(source(), backups_, "manual");
  std::time_t after = std::time(nullptr);
  ASSERT_TRUE(info) << info.error().text();

  // The folder is made with its missing parents.
  EXPECT_EQ(info->backup_path.parent_path(), backups_);
  std::string name = info->backup_path.filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(dremo-\d{8}-\d{6}-manual\.db)"))) << name;
  // "dremo-" is 6, the date 8, a dash 1, the time 6, a dash 1, "manual" 6 and ".db" 3, which makes
  // 31.
  EXPECT_EQ(name.size(), 31u);
  EXPECT_TRUE(name == backup_file_name(before, "manual") || name == backup_file_name(after, "manual")) << name;
  EXPECT_TRUE(is_backup_file_name(name));

  EXPECT_EQ(info->bytes, fs::file_size(info->backup_path));
  EXPECT_GT(info->bytes, 0u);
  EXPECT_EQ(info->audit_head, *head);
  // Only the copy itself: no failed name, no journal or WAL left beside it.
  EXPECT_EQ(names_in(backups_), std::set<std::string>{name});

  // Opened only after the folder was listed, because reading a WAL-mode copy can create -wal and
  // -shm files beside it.
  auto copy = open_conn(info->backup_path);
  EXPECT_EQ(*copy.one<std::int64_t>("SELECT count(*) FROM items"), 3);
  // Items are numbered from 0 but ids start at 1, so id 3 holds "item 2".
  EXPECT_EQ(*copy.one<std::string>("SELECT name FROM items WHERE id = 3"), "item 2");
  EXPECT_EQ(verify_audit(copy), *head);
}

TEST_F(BackupTest, CopyWithoutAuditLineHasGenesisHead) {
  // Before the first migration there is no audit_log at all.
  ASSERT_TRUE(source().exec(kItems));
  auto bare = write_backup(source(), backups_, "before-migration-v0");
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(bare->audit_head, GENESIS_HASH);

  ASSERT_TRUE(source().exec(kAuditSchema));
  // The log now exists but is empty, so the genesis value comes from verify_audit and not from the
  // shortcut for a missing table. The different reason keeps the two names apart even within one
  // second.
  auto empty = write_backup(source(), backups_, "daily");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ(empty->audit_head, GENESIS_HASH);
}

TEST_F(BackupTest, BrokenChainKeepsTheCopyUnderTheFailedNameAndFailsWithAudit) {
  make_schema(4);
  // The trigger blocks updates, so it has to go first. Changing one actor leaves the file's
  // structure sound: the integrity check still passes and only the chain verification can catch
  // it.
  ASSERT_TRUE(source().exec("DROP TRIGGER audit_log_no_update; UPDATE audit_log SET actor = 'x' WHERE seq = 2;"));

  std::time_t before = std::time(nullptr);
  auto info = write_backup(source(), backups_, "daily");
  ASSERT_FALSE(info);
  ASSERT_EQ(info.error().kind, DbError::Kind::Audit) << info.error().text();
  EXPECT_EQ(info.error().audit.kind, AuditChainError::Kind::Broken);
  EXPECT_EQ(info.error().audit.seq, 2);

  auto names = names_in(backups_);
  ASSERT_EQ(names.size(), 1u);
  std::string kept = *names.begin();
  EXPECT_TRUE(std::regex_match(kept, std::regex(R"(dremo-\d{8}-\d{6}-daily\.db\.failed)"))) << kept;
  // Names with the same reason sort by time. Within the same second the kept name is the computed
  // one plus ".failed", and the longer string sorts later, so the comparison holds there too.
  EXPECT_GE(kept, backup_file_name(before, "daily"));
  EXPECT_FALSE(is_backup_file_name(kept));
  // Kept for inspection: it is a complete copy of what was there.
  auto copy = open_conn(backups_ / kept);
  EXPECT_EQ(*copy.one<std::int64_t>("SELECT count(*) FROM audit_log"), 4);
  // And it does not pass for the day's backup.
  EXPECT_TRUE(daily_backup_due(backups_));

  // A second try right away, within the same second, keeps the first
  // failed copy beside its own.
  ASSERT_FALSE(write_backup(source(), backups_, "daily"));
  // free_backup_path also counts a name as taken when its failed form exists, so the second try
  // polls until the next second. Filtering on the suffix drops companion files that the connection
  // still open on the first copy may have made.
  std::set<std::string> failed;
  for (const auto& name : names_in(backups_)) {
    if (name.ends_with(kFailedBackupSuffix)) failed.insert(name);
  }
  EXPECT_EQ(failed.size(), 2u);
  EXPECT_TRUE(failed.contains(kept));
}

// Flips one byte of an index entry on disk, leaving the table row intact:
// the database still reads, but index and table disagree. The online copy
// takes the pages as they are, so the copy inherits the damage.
TEST_F(BackupTest, DamageCopiedFromTheSourceGivesBackupCorruptAndAFailedCopy) {
  // With an index on x the marker is stored twice, once in the table and once in the index. The
  // checkpoint moves the pages from the WAL into the main file, where the byte search below looks
  // for them.
  ASSERT_TRUE(source().exec("CREATE TABLE t (x TEXT NOT NULL); CREATE INDEX t_x ON t (x);"
                            "INSERT INTO t (x) VALUES ('marker-value-zz');"
                            "PRAGMA wal_checkpoint(TRUNCATE);"));
  // Closed before the file is edited, so no connection keeps the old pages cached.
  source_.reset();
  std::string bytes = read_file(db_path_);
  auto in_table = bytes.find("marker-value-zz");
  ASSERT_NE(in_table, std::string::npos);
  auto in_index = bytes.find("marker-value-zz", in_table + 1);
  ASSERT_NE(in_index, std::string::npos);
  // The marker has 15 characters, so offset 14 is its last one. The entry becomes
  // "marker-value-zy" with its length unchanged, which keeps the page layout valid.
  bytes[in_index + 14] = 'y';
  write_file(db_path_, bytes);

  source_.emplace(open_conn(db_path_));
  ASSERT_EQ(*source().one<std::string>("SELECT x FROM t"), "marker-value-zz");
  auto info = write_backup(source(), backups_, "manual");
  ASSERT_FALSE(info);
  ASSERT_EQ(info.error().kind, DbError::Kind::BackupCorrupt) << info.error().text();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(info.error().text().rfind("backup failed integrity check: ", 0), 0u) << info.error().text();
  EXPECT_NE(info.error().detail, "ok");

  auto names = names_in(backups_);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names.begin()->ends_with(".db.failed")) << *names.begin();
}

TEST_F(BackupTest, FolderThatCannotBeMadeIsIoAndLeavesNothing) {
  ASSERT_TRUE(source().exec(kItems));
  // A regular file stands where a parent folder is needed, so create_directories fails before a
  // name is chosen or a copy is started.
  write_file(dir_.path() / "plain-file", "x");
  auto info = write_backup(source(), dir_.path() / "plain-file" / "backups", "manual");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind, DbError::Kind::Io) << info.error().text();
}

// The copy must finish, and be whole, while another connection commits
// audited writes as fast as it can. A copy that restarted on every foreign
// commit would never finish here.
TEST_F(BackupTest, BackupFinishesWhileAnotherConnectionKeepsCommitting) {
  make_schema(1);
  // Enough pages that a copy takes many steps.
  ASSERT_TRUE(source().exec("CREATE TABLE filler (b BLOB NOT NULL) STRICT;"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                            "INSERT INTO filler (b) SELECT randomblob(200) FROM n;"));

  std::atomic<bool> stop{false};
  std::atomic<int> committed{0};
  std::atomic<int> writer_failures{0};
  std::thread writer([&] {
    // A separate connection makes these foreign commits to the source, the kind that would restart
    // a copy holding no snapshot.
    auto conn = open_conn(db_path_);
    for (int n = 0; !stop; ++n) {
      if (audited_insert(conn, n)) ++committed;
      else ++writer_failures;
    }
  });
  while (committed < 20) std::this_thread::yield();

  int made = 0;
  // The round number goes into the reason, so no two rounds compete for a name and none has to
  // wait for the next second.
  for (int round = 0; round < 4; ++round) {
    // Read before the call, since commits that land during it may or may not be in the snapshot.
    // The 1 added below is the line from make_schema, which `committed` does not count: after 20
    // counted commits the copy must hold at least 21 lines.
    int committed_before = committed;
    auto info = write_backup(source(), backups_, "manual-" + std::to_string(round));
    if (!info) {
      // The only acceptable failure is a clean busy answer, with no file left under a backup name.
      ASSERT_EQ(info.error().kind, DbError::Kind::Sql) << info.error().text();
      EXPECT_TRUE(info.error().sqlite.code == SQLITE_BUSY || info.error().sqlite.code == SQLITE_LOCKED)
          << info.error().text();
      continue;
    }
    ++made;
    auto copy = open_conn(info->backup_path);
    EXPECT_EQ(*copy.one<std::string>("PRAGMA integrity_check"), "ok");
    auto lines = *copy.one<std::int64_t>("SELECT count(*) FROM audit_log");
    // A snapshot taken during the call: at least what was committed before it.
    EXPECT_GE(lines, committed_before + 1);
    // Each transaction adds one item and one audit line, so unequal counts would mean the copy
    // split a commit.
    EXPECT_EQ(*copy.one<std::int64_t>("SELECT count(*) FROM items"), lines);
    EXPECT_EQ(verify_audit(copy), info->audit_head);
  }
  stop = true;
  writer.join();

  // If all four rounds answered busy, the loop would end without having checked a copy, so at
  // least one must succeed.
  EXPECT_GT(made, 0);
  EXPECT_EQ(writer_failures, 0) << "the copy must not hold writers up";
  for (const auto& name : names_in(backups_)) {
    // Companion names are refused here as well, so the check also covers journals left by the
    // copying or by the connections opened on the copies, which closed with their rounds.
    EXPECT_TRUE(is_backup_file_name(name)) << name << " left behind";
  }
}

// A damaged copy checked with the writer's own check never passes.
class BackupIntegrity : public BackupTest {
 protected:
  // A finished database file of several pages, closed.
  fs::path make_copy() {
    // Fifty audited writes give the file enough pages to damage; the zeroed-page test asserts that
    // there are at least four.
    make_schema(50);
    auto info = write_backup(source(), backups_, "manual");
    EXPECT_TRUE(info) << info.error().text();
    return info->backup_path;
  }
};

TEST_F(BackupIntegrity, ZeroedTablePageIsCorrupt) {
  fs::path copy_path = make_copy();
  std::string bytes = read_file(copy_path);
  // SQLite numbers pages from 1, so with this page size page 2 covers bytes 4096 to 8191.
  std::size_t page = 4096;
  ASSERT_GE(bytes.size(), 4 * page);
  // Page 2 is the audit table's root.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(page), bytes.begin() + static_cast<std::ptrdiff_t>(2 * page),
            '\0');
  write_file(copy_path, bytes);

  auto copy = sql::Connection::open(copy_path.string());
  ASSERT_TRUE(copy);
  auto checked = check_backup_copy(*copy);
  ASSERT_FALSE(checked) << "damaged copy passed";
  EXPECT_EQ(checked.error().kind, DbError::Kind::BackupCorrupt) << checked.error().text();
}

// Damage the check reports as findings is BackupCorrupt; damage that stops
// the check itself is the SQL error it failed with. Neither passes.
TEST_F(BackupIntegrity, GarbledOrTruncatedFileNeverPasses) {
  fs::path copy_path = make_copy();
  const std::string good = read_file(copy_path);
  // Each case pairs a complete file image with the failure it must give. sqlite_code is compared
  // only when the kind is Sql, so its 0 in the corrupt case is never looked at.
  struct Damage {
    std::string name;
    std::string bytes;
    DbError::Kind kind;
    int sqlite_code;  // for Sql
  };
  std::string garbled_pages = good;
  // Page 1, with the file header, is left alone so the check can run and report findings. After it
  // every seventh byte becomes the low byte of i * 31: 126976 at offset 4096 gives 0, and 127193
  // at offset 4103 gives 217.
  for (std::size_t i = 4096; i < garbled_pages.size(); i += 7) garbled_pages[i] = static_cast<char>(i * 31);
  std::string bad_header = good;
  // An SQLite file begins with a 16-byte signature. The replacement is 16 characters too, so
  // nothing behind it moves.
  bad_header.replace(0, 16, "not a database!!");
  // Dividing and multiplying by 4096 makes the truncated case end on a page boundary: 11 pages are
  // 45056 bytes, half is 22528, and 20480 bytes or five whole pages remain.
  const std::vector<Damage> damages = {
      {"garbled pages", garbled_pages, DbError::Kind::BackupCorrupt, 0},
      {"truncated to half", good.substr(0, good.size() / 2 / 4096 * 4096), DbError::Kind::Sql, SQLITE_CORRUPT},
      {"not a database", bad_header, DbError::Kind::Sql, SQLITE_NOTADB},
  };
  for (const auto& damage : damages) {
    // Each round writes a full image over the last one, so damage does not add up between cases.
    write_file(copy_path, damage.bytes);
    // Opened as the writer opens its copy: no pragmas first.
    auto copy = sql::Connection::open(copy_path.string());
    // The open succeeds even for the file with a bad signature, because SQLite reads the header
    // only on first use. The error therefore surfaces in check_backup_copy.
    ASSERT_TRUE(copy);
    auto checked = check_backup_copy(*copy);
    ASSERT_FALSE(checked) << damage.name << " passed";
    EXPECT_EQ(checked.error().kind, damage.kind) << damage.name << ": " << checked.error().text();
    if (damage.kind == DbError::Kind::Sql) {
      EXPECT_EQ(checked.error().sqlite.code, damage.sqlite_code) << damage.name;
    }
  }
}

// backup_file_name uses localtime_r, which depends on the process-wide TZ variable. The old value,
// or its absence, is put back afterwards so that later tests in the same process are not affected.
class BackupFileName : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // Baghdad's offset, as a POSIX rule so no zone database is needed.
    setenv("TZ", "<+03>-3", 1);
    // localtime_r need not reread TZ by itself, so tzset has to follow each change. In POSIX rules
    // the sign is reversed: -3 means three hours ahead of UTC.
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(BackupFileName, UsesTheLocalDateAndTimeAndTheReason) {
  // 2026-01-05T07:00:09Z is 10:00:09 in Baghdad.
  EXPECT_EQ(backup_file_name(1767596409, "manual"), "dremo-20260105-100009-manual.db");
  // 2025-12-31T22:30:00Z is already the new year locally.
  EXPECT_EQ(backup_file_name(1767220200, "before-migration-v3"), "dremo-20260101-013000-before-migration-v3.db");
}

TEST(BackupFileNameForm, AcceptsOnlyPlainBackupNames) {
  // The reason starts at offset 22. "dremo-20260105-100009-.db" has 25 characters, exactly prefix
  // and suffix, so the length test refuses it. The "..db" case has 26, which leaves "." as the
  // reason, a character that is not allowed. With a seven-digit date, the eight characters read as
  // the date include a dash.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"dremo-20260105-100009-manual.db", true},
      {"dremo-20260105-100009-daily.db", true},
      {"dremo-20260105-100009-before-migration-v12.db", true},
      {"dremo-20260105-100009-daily.db.failed", false},
      {"dremo-20260105-100009-daily.db-wal", false},
      {"dremo-20260105-100009-.db", false},
      {"dremo-2026015-100009-daily.db", false},
      {"dremo-20260105-10009x-daily.db", false},
      {"dremo-20260105_100009-daily.db", false},
      {"dremo-20260105-100009-Daily.db", false},
      {"dremo-20260105-100009-a/b.db", false},
      {"dremo-20260105-100009-a\\b.db", false},
      {"dremo-20260105-100009-..db", false},
      {"../dremo-20260105-100009-daily.db", false},
      {"xdremo-20260105-100009-daily.db", false},
      {"dremo-20260105-100009-daily", false},
      {"", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(is_backup_file_name(name), ok) << name;
}

// now_ is fixed once per test and serves both for setting file times and as the `now` argument, so
// a boundary can be tested to the nanosecond however slowly the test runs.
class BackupDue : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir()); }
  fs::path dir() const { return tmp_.path() / "backups"; }

  // A file in the folder last modified `age` before now_.
  void file(const std::string& name, fs::file_time_type::duration age) {
    write_file(dir() / name, "x");
    // Writing the file sets its time to the present, so the age has to be applied afterwards. A
    // negative age puts the file in the future.
    fs::last_write_time(dir() / name, now_ - age);
  }

  TempDir tmp_;
  const fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(BackupDue, DecidesOnTheNewestEntryExceptFailedCopies) {
  using Age = fs::file_time_type::duration;
  // Equal to the limit in daily_backup_due, which compares with a strict "greater than": exactly
  // this age is not due, one nanosecond more is.
  const Age day = 86'400s;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, Age>> files;
    bool due;
  };
  const std::vector<Case> cases = {
      {"empty folder", {}, true},
      {"exactly a day old", {{"dremo-20260105-100000-daily.db", day}}, false},
      {"a second more than a day", {{"dremo-20260105-100000-daily.db", day + 1s}}, true},
      {"a nanosecond more than a day", {{"dremo-20260105-100000-daily.db", day + 1ns}}, true},
      {"an hour old", {{"dremo-20260105-100000-daily.db", 1h}}, false},
      {"in the future", {{"dremo-20260105-100000-daily.db", -Age(day * 3)}}, false},
      {"newest of several decides", {{"a.db", day * 5}, {"b.db", 2h}, {"c.db", day * 2}}, false},
      {"failed copy not counted", {{"dremo-20260105-100000-daily.db.failed", 1s}}, true},
      {"journal of a failed copy not counted", {{"dremo-20260105-100000-daily.db.failed-journal", 1s}}, true},
      {"failed copy beside an old backup", {{"old.db", day * 2}, {"dremo-20260105-100000-daily.db.failed", 1s}}, true},
      {"any other file counts", {{"notes.txt", 10s}}, false},
      {"a name merely containing failed counts", {{"failed.txt", 10s}}, false},
  };
  for (const auto& c : cases) {
    // The folder is rebuilt for each case, or a recent file from an earlier one would decide the
    // answer.
    fs::remove_all(dir());
    fs::create_directories(dir());
    for (const auto& [name, age] : c.files) file(name, age);
    EXPECT_EQ(daily_backup_due(dir(), now_), c.due) << c.name;
  }
}

TEST_F(BackupDue, MissingFolderIsDueAndSubfoldersCount) {
  EXPECT_TRUE(daily_backup_due(tmp_.path() / "never-made", now_));
  // Entries are not filtered by type, so a subfolder's own modification time counts like a file's.
  fs::create_directories(dir() / "sub");
  fs::last_write_time(dir() / "sub", now_ - 1h);
  EXPECT_FALSE(daily_backup_due(dir(), now_));
}

TEST_F(BackupDue, DanglingLinkIsSkipped) {
  // last_write_time follows the link and fails on the missing target, so the entry is skipped. No
  // newest time is found, and the backup is due.
  fs::create_symlink(dir() / "gone", dir() / "link");
  EXPECT_TRUE(daily_backup_due(dir(), now_));
}

TEST_F(BackupDue, SystemClockOverloadReadsTheRealTime) {
  // This overload reads the clock itself, so the ages stay far from the 24-hour limit: 48 hours on
  // one side, none on the other.
  file("old.db", 48h);
  EXPECT_TRUE(daily_backup_due(dir()));
  file("new.db", 0s);
  EXPECT_FALSE(daily_backup_due(dir()));
}

}  // namespace
}  // namespace dremo
