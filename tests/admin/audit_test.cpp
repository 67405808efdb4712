// The audit list and verification and the system status over real HTTP:
// the limit rules in their order against the permission, the entry's exact
// keys, a chain edited in its file, the backup age by file times, and the
// session list's bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin_fixture.h"
#include "log_capture.h"

namespace dremo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using AdminAudit = AdminFixture;

// The log holds 2005 lines, five more than the largest answer, so a limit of 5000 is seen to be
// cut to 2000 instead of running out of rows. Each answer must start at seq 2005, which relies on
// the log being empty beforehand.
TEST_F(AdminAudit, LimitIsClampedAndMalformedOnesAreRefusedBeforeThePermission) {
  append_lines(2005);
  struct Case {
    std::string query;
    long status;
    std::size_t rows;  // for 200
  };
  // Signs are accepted, raw or percent-encoded, and a number below 1 is raised to 1. The two long
  // numbers mark the edge between clamping and refusing: 9223372036854775807 is the largest signed
  // 64-bit value and is cut to 2000, while 12345678901234567890 does not fit and gets 400. A
  // repeated limit is refused, not settled by the first or last one.
  const std::vector<Case> cases = {
      {"", 200, 200},
      {"?limit=0", 200, 1},
      {"?limit=-7", 200, 1},
      {"?limit=+5", 200, 5},
      {"?limit=%2B5", 200, 5},
      {"?limit=%2D3", 200, 1},
      {"?limit=5000", 200, 2000},
      {"?limit=2000", 200, 2000},
      {"?other=x&limit=3", 200, 3},
      {"?limit=9223372036854775807", 200, 2000},
      {"?limit=abc", 400, 0},
      {"?limit=", 400, 0},
      {"?limit=1.5", 400, 0},
      {"?limit=+-5", 400, 0},
      {"?limit=5&limit=6", 400, 0},
      {"?limit=12345678901234567890", 400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto reply = get("/api/audit" + c.query, admin);
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.status != 200) {
      EXPECT_NE(reply.header("content-type").value_or("").find("text/plain"), std::string::npos);
      // The query is judged before the permission: an employee sees the same 400.
      EXPECT_EQ(get("/api/audit" + c.query, employee).status, 400);
      continue;
    }
    auto rows = reply.json();
    ASSERT_EQ(rows.size(), c.rows);
    // Newest first, from the highest sequence number down without a hole.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["seq"], 2005 - static_cast<std::int64_t>(i));
    EXPECT_EQ(get("/api/audit" + c.query, employee).status, 403);
  }
}

// Rows of role_permissions are edited after the accounts have signed in, so the expected answers
// hold only if a change reaches sessions already open. The deletion takes audit.view from the
// whole supervisor role, not just from the extra account.
TEST_F(AdminAudit, PermissionTable) {
  server.exec("INSERT INTO role_permissions (role, perm) VALUES ('employee', 'audit.view')");
  struct Case {
    const TestServer::Account* who;
    long list;
  };
  auto other_supervisor = server.account("supervisor");
  server.exec("DELETE FROM role_permissions WHERE role = 'supervisor' AND perm = 'audit.view'");
  for (const auto& [who, list] : std::vector<Case>{{&admin, 200}, {&employee, 200}, {&other_supervisor, 403}, {&viewer, 403}}) {
    SCOPED_TRACE(who->username);
    auto reply = get("/api/audit?limit=5", *who);
    EXPECT_EQ(reply.status, list);
    if (list == 403) {
      EXPECT_EQ(reply.json(), Json({{"error", kForbidden}}));
    }
    // Anyone signed in may verify.
    EXPECT_EQ(get("/api/audit/verify", *who).status, 200);
  }
  EXPECT_EQ(server.call({.path = "/api/audit"}).status, 401);
  EXPECT_EQ(server.call({.path = "/api/audit/verify"}).status, 401);
}

// The shop update becomes seq 1 and the appended line seq 2. The list runs newest first, so
// rows[1] is the update and rows[0] the line without states.
TEST_F(AdminAudit, EntryHasItsNineKeysInByteOrderWithStatesAsText) {
  ASSERT_EQ(server.send("PUT", "/api/shop", admin, Json{{"name", "متجر النور"}, {"phone", "0770"}}).status, 200);
  append_lines(1);  // a line without before or after

  auto reply = get("/api/audit", admin);
  ASSERT_EQ(reply.status, 200);
  // ordered_json keeps the keys as they stand in the body. A parser that sorts keys would hide a
  // wrong order from the comparison below.
  auto rows = nlohmann::ordered_json::parse(reply.body);
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> keys;
  for (auto& [key, value] : rows[1].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "actor", "after", "at", "before", "device", "entity",
                                            "entity_id", "seq"}));
  const auto& shop = rows[1];
  EXPECT_EQ(shop["action"], "shop.update");
  EXPECT_EQ(shop["actor"], "admin");
  EXPECT_EQ(shop["entity_id"], "0");
  // Both states are JSON text inside a JSON string, so each needs a second parse before its fields
  // can be compared.
  ASSERT_TRUE(shop["before"].is_string());
  EXPECT_EQ(Json::parse(shop["before"].get<std::string>()), Json({{"name", "Dremo Vevud"}, {"phone", ""}}));
  EXPECT_EQ(Json::parse(shop["after"].get<std::string>()), Json({{"name", "متجر النور"}, {"phone", "0770"}}));
  EXPECT_TRUE(rows[0]["before"].is_null());
  EXPECT_TRUE(rows[0]["after"].is_null());
  EXPECT_EQ(reply.body.find("hash"), std::string::npos);
}

TEST_F(AdminAudit, EmptyLogListsNothingAndVerifiesToTheGenesisHead) {
  EXPECT_EQ(get("/api/audit", admin).json(), Json::array());
  EXPECT_EQ(get("/api/audit/verify", viewer).json(),
            Json({{"head", std::string(64, '0')}, {"head_short", "0000-0000-0000"}, {"ok", true}}));
}

TEST_F(AdminAudit, VerifyAnswersTheHeadOfAnIntactChain) {
  // Of the four lines the second and fourth carry an after state, so the chain covers both shapes.
  // The head is the hash of the last line, seq 4.
  append_lines(4);
  auto head = server.scalar<std::string>("SELECT hash FROM audit_log WHERE seq = 4");
  auto reply = get("/api/audit/verify", employee);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json(), Json({{"head", head}, {"head_short", short_head(head)}, {"ok", true}}));
}

TEST_F(AdminAudit, ChainEditedInItsFileIsReportedWithOneErrorLine) {
  struct Case {
    std::string edit;
    std::string error;
  };
  // Changing seq 3 keeps the numbering whole, so the error speaks of a broken chain at 3. Deleting
  // seq 2 leaves 1, 3, 4, 5, and the error names the missing 2, not the 3 found in its place.
  const std::vector<Case> cases = {
      {"UPDATE audit_log SET actor = 'someone' WHERE seq = 3", "سجل التدقيق مكسور عند القيد رقم 3: تم تعديل أو حذف قيود"},
      {"DELETE FROM audit_log WHERE seq = 2", "تسلسل سجل التدقيق غير متصل عند القيد رقم 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    // The edits leave the chain broken, so each case gets its own server instead of the fixture's.
    TestServer fresh;
    auto manager = fresh.account("admin", "boss");
    fresh.append_audit_lines(std::vector(5, test_line("2026-06-15T12:00:00+03:00", "boss", "1")));
    // Another tool need not keep to the append-only triggers.
    fresh.exec("DROP TRIGGER audit_log_no_update; DROP TRIGGER audit_log_no_delete");
    fresh.exec(c.edit);
    // Created after the edits, right before the request, so that setup adds nothing to the count
    // of error lines.
    LogCapture log;
    auto reply = fresh.send("GET", "/api/audit/verify", manager);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json(), Json({{"error", c.error}, {"ok", false}}));
    // Reads the log afresh on each call, so the second count takes in both requests. A count still
    // at 1 after the status call shows that the status added no line.
    auto error_lines = [&] {
      auto text = log.text();
      std::size_t lines = 0;
      for (std::size_t at = text.find(" ERROR "); at != std::string::npos; at = text.find(" ERROR ", at + 1)) ++lines;
      return lines;
    };
    EXPECT_EQ(error_lines(), 1u) << log.text();
    EXPECT_TRUE(log.contains("audit chain: " + c.error)) << log.text();

    // The status shows the same failure, without a head and without logging.
    auto status = fresh.send("GET", "/api/admin/status", manager);
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.json()["audit"], Json({{"error", c.error}, {"ok", false}}));
    EXPECT_EQ(error_lines(), 1u) << log.text();
  }
}

using AdminStatus = AdminFixture;

TEST_F(AdminStatus, AnswersItsSixKeys) {
  auto reply = get("/api/admin/status", admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto answer = nlohmann::ordered_json::parse(reply.body);
  std::vector<std::string> keys;
  for (auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"audit", "backup_age_hours", "database", "schema", "sessions", "version"}));
  EXPECT_EQ(answer["version"], "0.3.0");
  // Compared with the database's own user_version, so a schema change needs no edit here, whereas
  // the version above is a literal that has to follow the server's.
  EXPECT_EQ(answer["schema"], server.scalar<std::int64_t>("PRAGMA user_version"));
  EXPECT_EQ(answer["database"], server.state().db.db_path);
  EXPECT_EQ(answer["audit"], Json({{"head_short", "0000-0000-0000"}, {"ok", true}}));
  ASSERT_EQ(answer["sessions"].size(), 4u);
  auto first = answer["sessions"][0];
  EXPECT_TRUE(first["id"].is_number_integer());
  for (const char* key : {"device", "display_name", "last_seen"}) EXPECT_TRUE(first[key].is_string()) << key;
}

TEST_F(AdminStatus, OnlyAdminOrSystemMayRead) {
  EXPECT_EQ(get("/api/admin/status", supervisor).status, 403);  // backups and audit.view, not system
  EXPECT_EQ(get("/api/admin/status", employee).status, 403);
  EXPECT_EQ(get("/api/admin/status", viewer).status, 403);
  // The system permission alone opens the route, for a role that has neither backups nor
  // audit.view.
  server.exec("INSERT INTO role_permissions (role, perm) VALUES ('viewer', 'system')");
  EXPECT_EQ(get("/api/admin/status", viewer).status, 200);
}

TEST_F(AdminStatus, BackupAgeIsWholeHoursByTheNewestFileTime) {
  const fs::path dir = server.state().backups_dir;
  // The time is set after the write, because writing would move it back to now. A negative age
  // puts the file in the future.
  auto file = [&](const std::string& name, std::chrono::minutes age) {
    fs::create_directories(dir);
    std::ofstream(dir / name) << "x";
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - age);
  };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Json age;
  };
  // Ages are cut to whole hours, so 90 minutes give 1 and 59 minutes give 0, while null stands for
  // no usable age. The 72-hour cases sit on the boundary but hold, because the time until the
  // request only adds to the age. A file ten minutes ahead turns the answer to null even though a
  // 72-hour-old one lies beside it.
  const std::vector<Case> cases = {
      {"no folder", [&] { fs::remove_all(dir); }, nullptr},
      {"empty folder", [&] { fs::create_directories(dir); }, nullptr},
      {"90 minutes", [&] { file("dremo-a.db", 90min); }, 1},
      {"59 minutes", [&] { file("dremo-b.db", 59min); }, 0},
      {"three days", [&] { file("dremo-c.db", 72h); }, 72},
      {"a newer file of any name decides", [&] {
         file("dremo-c.db", 72h);
         file("notes.txt", 130min);
       }, 2},
      {"a newer failed copy does not count",
       [&] {
         file("dremo-c.db", 72h);
         file("dremo-20260615-120000-manual.db.failed", 1min);
       },
       72},
      {"a folder entry counts",
       [&] {
         fs::create_directories(dir / "old");
         fs::last_write_time(dir / "old", fs::file_time_type::clock::now() - 5h);
       },
       5},
      {"one entry in the future",
       [&] {
         file("dremo-c.db", 72h);
         file("later.db", -10min);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the case before would otherwise take part, and a newer one could decide the answer.
    fs::remove_all(dir);
    c.arrange();
    auto reply = get("/api/admin/status", admin);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["backup_age_hours"], c.age);
  }
}

TEST_F(AdminStatus, ListsAtMostTheTwentyNewestSessions) {
  // 26 sessions in all: the four of the fixture and 22 more, each seen a
  // minute after the one before.
  for (int i = 0; i < 22; ++i) {
    // The offset starts at one minute so that every added session is newer than the fixture's
    // four.
    server.exec(
        "INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen) VALUES (?1, ?2, ?3, ?4, ?4)",
        "hash" + std::to_string(i), employee.id, "till " + std::to_string(i),
        server.clock().now().plus(std::chrono::minutes{i + 1}).rfc3339());
  }
  auto sessions = get("/api/admin/status", admin).json()["sessions"];
  // The order is by last_seen, from till 21 down to till 2. The fixture's four sessions and tills
  // 0 and 1 are the six that drop out.
  ASSERT_EQ(sessions.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(sessions[i]["device"], "till " + std::to_string(21 - i));
    EXPECT_EQ(sessions[i]["display_name"], "employee name");
  }
}

}  // namespace
}  // namespace dremo::testing
