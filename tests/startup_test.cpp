// The real dremo-server program started as a child process: its data folder,
// log, database, listen address, announcement, refusals and clean stop.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "app/migrations.h"
#include "platform/sqlite.h"
#include "process.h"
#include "temp_dir.h"
#include "http_client.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The tests start the server binary as a child in a fresh temporary folder, with the environment
// they build, and judge it by stdout, stderr, exit status and the files it leaves. A run that
// should come up is awaited by its announcement, then ended with SIGINT and must exit with 0. A
// run that should be refused gets no signal: it has to end by itself with a nonzero status. Waits
// are bounded at 20 seconds, so a hung child fails a test instead of blocking it.
const fs::path kServer = DREMO_SERVER_BIN;

// emplace leaves an existing key alone, so a test that passes its own TZ keeps it.
std::map<std::string, std::string> env_with(std::map<std::string, std::string> extra) {
  extra.emplace("TZ", "Asia/Baghdad");
  return extra;
}

// Binary mode keeps the bytes as stored, which the database comparison needs. A file that cannot
// be opened reads as empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text of every log file in the folder.
std::string read_logs(const fs::path& logs) {
  std::string all;
  // directory_iterator throws on a missing folder, so a server that never made its logs counts as
  // having logged nothing.
  if (!fs::exists(logs)) return all;
  for (const auto& e : fs::directory_iterator(logs)) all += read_file(e.path());
  return all;
}

// The port is the configured one, not the bound one, so port 0 stays 0 here. The version also
// stands in the started log line below.
std::string listening_line(std::uint16_t port, const std::string& data) {
  return "Dremo Server 0.3.0 listening on http://127.0.0.1:" + std::to_string(port) + " (data: " + data + ")\n";
}

TEST(Startup, FirstStartCreatesFolderLogAndDatabaseAndStopsCleanlyOnCtrlC) {
  TempDir dir;
  fs::path data = dir / "shop";
  // The port is picked before the start because both the bind address and the health request need
  // it.
  auto port = free_port();
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", data.string()}, {"DREMO_BIND", "127.0.0.1:" + std::to_string(port)}}),
               dir.path());
  ASSERT_TRUE(server.wait_for_stdout("listening", 20s)) << server.err();
  EXPECT_EQ(server.out(), listening_line(port, data.string()));

  EXPECT_TRUE(fs::is_regular_file(data / "dremo.db"));
  EXPECT_FALSE(fs::exists(data / "backups"));  // a new database gets no daily backup
  auto health = http_get(port, "/api/health");
  EXPECT_EQ(health.status, 200);
  // The same 7 appears in the newer-version refusal below, so a new migration changes both.
  EXPECT_NE(health.body.find(R"("schema":7)"), std::string::npos);

  server.signal(SIGINT);
  // Waiting for the exit before reading the log gives the stopped line time to be written.
  EXPECT_EQ(server.wait(20s), 0);
  std::string log = read_logs(data / "logs");
  auto started = log.find(" INFO dremo_server: started version=\"0.3.0\" addr=127.0.0.1:" + std::to_string(port) +
                          " data=" + data.string() + "\n");
  auto stopped = log.find(" INFO dremo_server: stopped\n");
  // Both checks are needed beside the order check: npos is the largest value, so a missing stopped
  // line would still pass as later.
  EXPECT_NE(started, std::string::npos) << log;
  EXPECT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(started, stopped);
}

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
  // Among these are a host name, missing ports, a port above 65535, a three-part address, IPv6
  // without brackets, a leading zero and a leading blank.
  for (std::string bind : {"localhost:8787", "", "127.0.0.1", "127.0.0.1:", "127.0.0.1:99999", "1.2.3:80",
                           "::1:8787", "[::1]", "127.0.0.01:8787", " 127.0.0.1:8787"}) {
    SCOPED_TRACE(bind);
    Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", (dir / "d").string()}, {"DREMO_BIND", bind}}), dir.path());
    auto status = server.wait(20s);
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
  // The system picks the real port for 0, so this test cannot send a request and checks the text
  // alone.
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

  // Its own data folder leaves the port as the one thing the two servers share.
  Child second(kServer, {}, env_with({{"DREMO_DATA_DIR", (dir / "b").string()}, {"DREMO_BIND", bind}}), dir.path());
  auto status = second.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_EQ(second.err(), "cannot listen on " + bind + ": Address already in use\n");
  EXPECT_TRUE(second.out().empty());
  EXPECT_EQ(read_logs(dir / "b" / "logs").find("started"), std::string::npos);

  EXPECT_EQ(http_get(port, "/api/health").status, 200);  // the first one still serves
  first.signal(SIGINT);
  EXPECT_EQ(first.wait(20s), 0);
}

TEST(Startup, DatabaseFromANewerVersionIsRefusedAndLeftUntouched) {
  TempDir dir;
  fs::path data = dir / "d";
  fs::create_directories(data);
  {
    auto db = sql::Connection::open((data / "dremo.db").string());
    ASSERT_TRUE(db);
    // Schema 8 is one above the 7 the server knows, the smallest step that must be refused.
    ASSERT_TRUE(db->exec("CREATE TABLE future (x INTEGER); PRAGMA user_version = 8;"));
  }
  // Read after the block has ended the connection, so the test's own writes are already in these
  // bytes.
  std::string before = read_file(data / "dremo.db");
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", data.string()}, {"DREMO_BIND", "127.0.0.1:0"}}), dir.path());
  auto status = server.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  std::string why = "database was made by a newer version (schema 8, this program knows 7)";
  EXPECT_EQ(server.err(), "cannot open database " + (data / "dremo.db").string() + ": " + why + "\n");
  EXPECT_NE(read_logs(data / "logs").find("ERROR dremo_server: cannot open database: " + why + "\n"),
            std::string::npos);
  // Compared inside EXPECT_TRUE so that a failure does not print the whole database.
  EXPECT_TRUE(read_file(data / "dremo.db") == before) << "the file was changed";
}

TEST(Startup, UnwritableDataFolderStopsTheStart) {
  TempDir dir;
  // A regular file as the parent blocks folder creation even for root, whom permission bits would
  // not stop.
  fs::path blocker = dir / "file";
  std::ofstream(blocker) << "not a folder";
  Child server(kServer, {}, env_with({{"DREMO_DATA_DIR", (blocker / "d").string()}}), dir.path());
  auto status = server.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_TRUE(server.err().starts_with("cannot create data folder: ")) << server.err();
}

}  // namespace
}  // namespace dremo::testing
