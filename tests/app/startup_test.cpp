// The real dremo-server program started as a child process: its data folder,
// log, database, listen address, announcement, refusals and clean stop.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>
#include <sstream>

#include "app/health.h"
#include "app/migrations.h"
#include "app/schema.h"
#include "platform/sqlite.h"
#include "process.h"
#include "temp_dir.h"
#include "http_client.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kServer = DREMO_SERVER_BIN;

// The map is taken by value and emplace never replaces an entry, so a TZ given by the caller wins
// over Baghdad time.
std::map<std::string, std::string> env_with(std::map<std::string, std::string> extra) {
  extra.emplace("TZ", "Asia/Baghdad");
  return extra;
}

// Reads in binary, so that the before and after comparisons of a database see its exact bytes. A
// file that cannot be opened reads as empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text of every log file in the folder.
std::string read_logs(const fs::path& logs) {
  std::string all;
  // directory_iterator throws on a missing folder, so a server that made no log folder gives empty
  // text, in which every find returns npos.
  if (!fs::exists(logs)) return all;
  // The iterator's order is unspecified, so comparing two positions in the joined text has a
  // meaning only for lines of the same file.
  for (const auto& e : fs::directory_iterator(logs)) all += read_file(e.path());
  return all;
}

// The whole of standard output, newline included. The tests compare it for equality, so anything
// else the server prints there fails them. The port is the configured one, which matters when it
// is 0.
std::string listening_line(std::uint16_t port, const std::string& data) {
  return "Dremo Server " + std::string(kVersion) + " listening on http://127.0.0.1:" + std::to_string(port) + " (data: " + data + ")\n";
}

TEST(Startup, FirstStartCreatesFolderLogAndDatabaseAndStopsCleanlyOnCtrlC) {
  TempDir dir;
  fs::path data = dir / "shop";
  auto port = free_port();
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", data.string()}, {"DREMO_BIND", "127.0.0.1:" + std::to_string(port)}}),
               dir.path());
  // Nothing may be asked of the server before this line appears: the database file and the HTTP
  // port are checked only after it. When it does not come, the child's error output explains the
  // failure.
  ASSERT_TRUE(server.wait_for_stdout("listening", 20s)) << server.err();
  EXPECT_EQ(server.out(), listening_line(port, data.string()));

  EXPECT_TRUE(fs::is_regular_file(data / "dremo.db"));
  EXPECT_FALSE(fs::exists(data / "backups"));  // a new database gets no daily backup
  auto health = http_get(port, "/api/health");
  EXPECT_EQ(health.status, 200);
  // The comma ends the number, so a longer one cannot pass: if the known version were 3, a body
  // with "schema":31, would not match.
  EXPECT_NE(health.body.find(R"("schema":)" + std::to_string(KNOWN_SCHEMA_VERSION) + ","), std::string::npos);

  server.signal(SIGINT);
  EXPECT_EQ(server.wait(20s), 0);
  // The log is read after the child has ended, since its "stopped" line belongs to the shutdown.
  std::string log = read_logs(data / "logs");
  auto started = log.find(" INFO dremo_server: started version=\"" + std::string(kVersion) + "\" addr=127.0.0.1:" + std::to_string(port) +
                          " data=" + data.string() + "\n");
  auto stopped = log.find(" INFO dremo_server: stopped\n");
  EXPECT_NE(started, std::string::npos) << log;
  EXPECT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(started, stopped);
}

// Without DREMO_DATA_DIR the server uses the DremoVevud folder under ProgramData, and without that
// too, "data" in its working directory. A DREMO_DATA_DIR that is set but empty does not count as
// missing: it names the working directory itself, so the database lands directly in the temporary
// folder.
TEST(Startup, DataFolderFallsBackToProgramDataThenToData) {
  TempDir dir;
  struct Case {
    std::map<std::string, std::string> env;
    fs::path expected;  // relative to the working directory
  };
  std::vector<Case> cases = {
      {{{"ProgramData", (dir / "pd").string()}}, dir / "pd" / "DremoVevud"},
      {{}, dir / "data"},
      {{{"DREMO_DATA_DIR", ""}}, dir.path()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    auto port = free_port();
    c.env["DREMO_BIND"] = "127.0.0.1:" + std::to_string(port);
    Child server(kServer, {}, env_with(c.env), dir.path());
    ASSERT_TRUE(server.wait_for_stdout("listening", 20s)) << server.err();
    EXPECT_TRUE(fs::is_regular_file(c.expected / "dremo.db"));
    EXPECT_TRUE(fs::is_directory(c.expected / "logs"));
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(20s), 0);
  }
}

TEST(Startup, BindMustBeALiteralSocketAddress) {
  TempDir dir;
  // Each entry breaks the address:port form in its own way: a host name, nothing at all, no port,
  // an empty port, a port above 65535, three octets, IPv6 without brackets, IPv6 without a port,
  // an octet with a leading zero, and a leading space.
  for (std::string bind : {"localhost:8787", "", "127.0.0.1", "127.0.0.1:", "127.0.0.1:99999", "1.2.3:80",
                           "::1:8787", "[::1]", "127.0.0.01:8787", " 127.0.0.1:8787"}) {
    SCOPED_TRACE(bind);
    Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", (dir / "d").string()}, {"DREMO_BIND", bind}}), dir.path());
    auto status = server.wait(20s);
    // wait gives no value while the child still runs at the end of its time limit, so this must
    // hold before the status is read.
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_TRUE(server.err().starts_with("DREMO_BIND must look like 127.0.0.1:8787")) << server.err();
    EXPECT_TRUE(server.out().empty());
  }
}

TEST(Startup, PortZeroIsAnnouncedAsConfigured) {
  TempDir dir;
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", (dir / "d").string()}, {"DREMO_BIND", "127.0.0.1:0"}}),
               dir.path());
  ASSERT_TRUE(server.wait_for_stdout("listening", 20s)) << server.err();
  // With port 0 the system picks a free port, but the line still says 0. The test therefore cannot
  // learn the real port and makes no HTTP request.
  EXPECT_EQ(server.out(), listening_line(0, (dir / "d").string()));
  server.signal(SIGINT);
  EXPECT_EQ(server.wait(20s), 0);
}

TEST(Startup, SecondServerOnTheSamePortFailsInsteadOfSharingIt) {
  TempDir dir;
  auto port = free_port();
  std::string bind = "127.0.0.1:" + std::to_string(port);
  Child first(kServer, {}, env_with({{"DREMO_DATA_DIR", (dir / "a").string()}, {"DREMO_BIND", bind}}), dir.path());
  ASSERT_TRUE(first.wait_for_stdout("listening", 20s)) << first.err();

  // The second server gets a data folder of its own, so the port is all the two compete for and
  // the refusal cannot come from a folder in use.
  Child second(kServer, {}, env_with({{"DREMO_DATA_DIR", (dir / "b").string()}, {"DREMO_BIND", bind}}), dir.path());
  auto status = second.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_EQ(second.err(), "cannot listen on " + bind + ": Address already in use\n");
  EXPECT_TRUE(second.out().empty());
  // A server that could not listen must not log that it started. This also holds if it never made
  // a log folder.
  EXPECT_EQ(read_logs(dir / "b" / "logs").find("started"), std::string::npos);

  EXPECT_EQ(http_get(port, "/api/health").status, 200);  // the first one still serves
  first.signal(SIGINT);
  EXPECT_EQ(first.wait(20s), 0);
}

TEST(Startup, SigtermStopsCleanlyLikeCtrlC) {
  TempDir dir;
  fs::path data = dir / "d";
  auto port = free_port();
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", data.string()}, {"DREMO_BIND", "127.0.0.1:" + std::to_string(port)}}),
               dir.path());
  ASSERT_TRUE(server.wait_for_stdout("listening", 20s)) << server.err();
  ASSERT_EQ(http_get(port, "/api/health").status, 200);
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(20s), 0);
  EXPECT_NE(read_logs(data / "logs").find(" INFO dremo_server: stopped\n"), std::string::npos);
}

// One server owns a data folder: a second one on it, on another port, waits
// for the first to end and then refuses, naming the folder; one started
// while the first is stopping takes over once it has ended.
TEST(Startup, SecondServerOnAFolderInUseWaitsThenRefuses) {
  TempDir dir;
  fs::path data = dir / "d";
  // The folder stays the same and the port differs on each call, so only the folder can cause a
  // conflict here.
  auto env_on = [&](std::uint16_t port) {
    return env_with({{"DREMO_DATA_DIR", data.string()}, {"DREMO_BIND", "127.0.0.1:" + std::to_string(port)}});
  };
  auto first_port = free_port();
  Child first(kServer, {}, env_on(first_port), dir.path());
  ASSERT_TRUE(first.wait_for_stdout("listening", 20s)) << first.err();

  // Taken before the child is spawned, so the measured time covers its whole life, program start
  // included. The steady clock does not jump when the system time is set.
  auto started = std::chrono::steady_clock::now();
  Child second(kServer, {}, env_on(free_port()), dir.path());
  auto status = second.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 4500ms) << "refused without waiting for the folder";
  EXPECT_EQ(second.err(), "data folder " + data.string() + " is in use by another Dremo server\n");
  EXPECT_TRUE(second.out().empty());
  EXPECT_EQ(http_get(first_port, "/api/health").status, 200);  // the first one still serves

  auto third_port = free_port();
  Child third(kServer, {}, env_on(third_port), dir.path());
  // Gives the third server time to reach the folder while the first still holds it. The pause must
  // stay well below the 4.5 seconds and more that a server waits before it refuses, or the third
  // would give up before the first is stopped.
  std::this_thread::sleep_for(500ms);
  // A zero timeout only polls: no value means that the child is still running, neither refused nor
  // crashed.
  EXPECT_FALSE(third.wait(0ms)) << third.err();
  EXPECT_TRUE(third.out().empty()) << "a second server opened a folder in use";
  first.signal(SIGINT);
  EXPECT_EQ(first.wait(20s), 0);
  ASSERT_TRUE(third.wait_for_stdout("listening", 20s)) << third.err();
  // The third server has its own port, so this answer cannot come from the first.
  EXPECT_EQ(http_get(third_port, "/api/health").status, 200);
  third.signal(SIGINT);
  EXPECT_EQ(third.wait(20s), 0);
}

TEST(Startup, DatabaseFromANewerVersionIsRefusedAndLeftUntouched) {
  TempDir dir;
  fs::path data = dir / "d";
  fs::create_directories(data);
  {
    // The connection lives only in this block, so it is gone before the file's bytes are recorded
    // and the server opens it.
    auto db = sql::Connection::open((data / "dremo.db").string());
    ASSERT_TRUE(db);
    // SQLite keeps user_version in the file header for the application's use. One above the known
    // version is the smallest value that counts as newer.
    ASSERT_TRUE(db->exec("CREATE TABLE future (x INTEGER); PRAGMA user_version = " +
                         std::to_string(KNOWN_SCHEMA_VERSION + 1) + ";"));
  }
  std::string before = read_file(data / "dremo.db");
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", data.string()}, {"DREMO_BIND", "127.0.0.1:0"}}), dir.path());
  auto status = server.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  std::string why = "database was made by a newer version (schema " + std::to_string(KNOWN_SCHEMA_VERSION + 1) +
                    ", this program knows " + std::to_string(KNOWN_SCHEMA_VERSION) + ")";
  EXPECT_EQ(server.err(), "cannot open database " + (data / "dremo.db").string() + ": " + why + "\n");
  EXPECT_NE(read_logs(data / "logs").find("ERROR dremo_server: cannot open database: " + why + "\n"),
            std::string::npos);
  // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not two binary files.
  EXPECT_TRUE(read_file(data / "dremo.db") == before) << "the file was changed";
}

TEST(Startup, UnwritableDataFolderStopsTheStart) {
  TempDir dir;
  // A path below a regular file cannot be created whatever rights the user has, so the test also
  // works when run as root.
  fs::path blocker = dir / "file";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // server starts.
  std::ofstream(blocker) << "not a folder";
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", (blocker / "d").string()}}), dir.path());
  auto status = server.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_TRUE(server.err().starts_with("cannot create data folder: ")) << server.err();
}

}  // namespace
}  // namespace dremo::testing

namespace dremo::testing {
namespace {

// Starts the server on `data`, waits for it to listen, and stops it.
struct RunResult {
  // The exit status, or -1 when the child had not ended within the time limit.
  int status;
  std::string out;
  std::string err;
};

// A server that refuses to start is no failure here: the health request is skipped and the caller
// judges the status and the error text. A server that listens but answers the health request
// wrongly fails the calling test, as the check is made inside this helper.
RunResult start_and_stop(const TempDir& dir, const fs::path& data) {
  auto port = free_port();
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", data.string()}, {"DREMO_BIND", "127.0.0.1:" + std::to_string(port)}}),
               dir.path());
  bool up = server.wait_for_stdout("listening", 20s);
  if (up) {
    EXPECT_EQ(http_get(port, "/api/health").status, 200);
  }
  server.signal(SIGINT);
  auto status = server.wait(20s);
  return {status.value_or(-1), server.out(), server.err()};
}

std::vector<std::string> backup_names(const fs::path& data) {
  std::vector<std::string> names;
  if (!fs::exists(data / "backups")) return names;
  for (const auto& e : fs::directory_iterator(data / "backups")) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting gives names[0] a fixed meaning for the callers.
  std::ranges::sort(names);
  return names;
}

// The first start creates the database and copies nothing, the second makes the one daily copy,
// and the third finds it there and adds none.
TEST(StartupBackup, SecondStartTakesTheDailyBackupAndTheThirdDoesNot) {
  TempDir dir;
  fs::path data = dir / "d";
  ASSERT_EQ(start_and_stop(dir, data).status, 0);
  EXPECT_TRUE(backup_names(data).empty());

  ASSERT_EQ(start_and_stop(dir, data).status, 0);
  auto names = backup_names(data);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("dremo-") && names[0].ends_with("-daily.db")) << names[0];
  std::string log = read_logs(data / "logs");
  EXPECT_NE(log.find(" INFO dremo_server: backup ok path=" + (data / "backups" / names[0]).string() + " bytes="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" INFO dremo_server: audit chain ok head=0000-0000-0000\n"), std::string::npos) << log;

  ASSERT_EQ(start_and_stop(dir, data).status, 0);
  EXPECT_EQ(backup_names(data).size(), 1u);
}

TEST(StartupBackup, BrokenChainIsReportedAndTheServerStillServes) {
  TempDir dir;
  fs::path data = dir / "d";
  ASSERT_EQ(start_and_stop(dir, data).status, 0);
  {
    auto db = sql::Connection::open((data / "dremo.db").string());
    ASSERT_TRUE(db);
    // The row goes in by plain SQL, past the server, with hashes that do not fit the chain. The
    // server has run once before, so the table exists and the next start is one that takes a daily
    // backup.
    ASSERT_TRUE(db->exec("INSERT INTO audit_log (seq, at, actor, device, action, entity, entity_id, prev_hash, hash) "
                         "VALUES (1, '2026-01-01T00:00:00+03:00', 'x', 'x', 'forged', 'x', '0', 'bad', 'bad')"));
  }
  auto run = start_and_stop(dir, data);
  EXPECT_EQ(run.status, 0);
  std::string log = read_logs(data / "logs");
  auto broken = log.find("ERROR dremo_server: AUDIT CHAIN BROKEN: ");
  auto failed_backup = log.find("ERROR dremo_server: backup failed: ");
  // Searched from the end, because the first run left its own "started" line in the log and the
  // order below concerns the second run.
  auto started = log.rfind(" INFO dremo_server: started ");
  ASSERT_NE(broken, std::string::npos) << log;
  ASSERT_NE(failed_backup, std::string::npos) << log;
  EXPECT_LT(broken, failed_backup);
  EXPECT_LT(failed_backup, started);
  // The failed copy is kept, but under a name that never counts as a backup.
  for (const auto& name : backup_names(data)) EXPECT_TRUE(name.ends_with(".failed")) << name;
}

TEST(StartupBackup, OlderDatabaseIsCopiedBeforeItIsMigrated) {
  TempDir dir;
  fs::path data = dir / "d";
  fs::create_directories(data);
  {
    auto db = sql::Connection::open((data / "dremo.db").string());
    ASSERT_TRUE(db);
    // Entries 0, 1 and 2 build the schema as it stood at version 3. The scripts are run directly
    // here, so the test sets user_version itself in the next statement.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(db->exec(MIGRATIONS[k]));
    // The shop name is a marker: finding it after the start shows that the migration kept the
    // existing data.
    ASSERT_TRUE(db->exec("PRAGMA user_version = 3; INSERT INTO meta (key, value) VALUES ('shop_name', 'old shop');"));
  }
  ASSERT_EQ(start_and_stop(dir, data).status, 0);
  auto names = backup_names(data);
  // More than one copy is allowed, as the same start may also take a daily one. After an equal
  // prefix "-before-migration" sorts ahead of "-daily", so the migration copy comes first.
  ASSERT_GE(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with("-before-migration-v3.db")) << names[0];
  auto copy = sql::Connection::open((data / "backups" / names[0]).string());
  ASSERT_TRUE(copy);
  // The copy must still be at version 3, which shows it was taken before the migration, while the
  // live file below has moved on to the known version.
  EXPECT_EQ(copy->one<std::int64_t>("PRAGMA user_version").value_or(-1), 3);
  auto db = sql::Connection::open((data / "dremo.db").string());
  EXPECT_EQ(db->one<std::int64_t>("PRAGMA user_version").value_or(-1), KNOWN_SCHEMA_VERSION);
  EXPECT_EQ(db->one<std::string>("SELECT value FROM meta WHERE key = 'shop_name'").value_or(""), "old shop");
}

TEST(StartupBackup, DamagedDatabaseFileStopsTheStartWithoutCrashOrChange) {
  TempDir dir;
  fs::path data = dir / "d";
  fs::create_directories(data);
  std::ofstream(data / "dremo.db", std::ios::binary) << std::string(8192, 'x');
  std::string before = read_file(data / "dremo.db");
  auto run = start_and_stop(dir, data);
  // Exactly 1 is the server's own refusal; a child that hung would show as -1.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("cannot open database " + (data / "dremo.db").string() + ": database: "))
      << run.err;
  EXPECT_TRUE(read_file(data / "dremo.db") == before);
}

TEST(StartupBackup, TruncatedDatabaseFileNeverCrashesTheServer) {
  TempDir dir;
  fs::path data = dir / "d";
  ASSERT_EQ(start_and_stop(dir, data).status, 0);
  // The first half stays as it was, so the file still begins like a real database but lacks its
  // later pages. This differs from the test above, where no byte is valid.
  fs::resize_file(data / "dremo.db", fs::file_size(data / "dremo.db") / 2);
  std::string before = read_file(data / "dremo.db");
  auto run = start_and_stop(dir, data);
  // Either outcome is accepted, serving or refusing, since it depends on which pages the cut
  // removed. A hang, reported as -1, is not, and in both cases the file must keep its bytes.
  EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << ": " << run.err;
  EXPECT_TRUE(read_file(data / "dremo.db") == before);
}

}  // namespace
}  // namespace dremo::testing
