// The session list and ending a session over real HTTP: who sees whose
// sessions and who may end them.
#include <utility>

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "team_fixture.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

using TeamSessions = TeamFixture;

TEST_F(TeamSessions, EmployeeSeesOwnSessionsAndManagerEveryOneNewestFirst) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  // The sessions get distinct ages of 0, 10, 30, 60 and 3600 seconds, so newest first has a single
  // possible order. The staff sessions stay under the five minutes after which a request would
  // rewrite last_seen.
  server_.exec("UPDATE sessions SET last_seen = ?1 WHERE token_hash = ?2", at(-10s), sha256_hex(emp.token));
  std::string emp_tablet = open_session(emp.id, "tablet", at(-60s));
  std::string manager_old = open_session(manager.id, "old-pc", at(-3600s));
  Account other = staff("omar", "employee");
  server_.exec("UPDATE sessions SET last_seen = ?1 WHERE token_hash = ?2", at(-30s), sha256_hex(other.token));

  Json mine = get("/api/sessions", emp).json();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["id"], session_id(emp.token));
  EXPECT_EQ(mine[0]["current"], 1);
  EXPECT_EQ(mine[1]["id"], session_id(emp_tablet));
  EXPECT_EQ(mine[1]["current"], 0);
  // An exact key list also proves that neither the token nor its hash is part of the answer.
  EXPECT_EQ(keys_of(mine[1]), (std::vector<std::string>{"created_at", "current", "device", "display_name", "id",
                                                        "last_seen", "user_id", "username"}));
  EXPECT_EQ(mine[1]["device"], "tablet");
  EXPECT_EQ(mine[1]["username"], "sara");
  EXPECT_EQ(mine[1]["display_name"], "اسم sara");
  EXPECT_EQ(mine[1]["user_id"], emp.id);
  EXPECT_EQ(mine[1]["last_seen"], at(-60s));

  Json all = get("/api/sessions", manager).json();
  std::vector<std::int64_t> order;
  int current = 0;
  for (const auto& s : all) {
    order.push_back(s["id"]);
    // The flag is the number 1 or 0, so the sum counts the sessions marked as current; the
    // caller's own must be the single one.
    current += s["current"].get<int>();
  }
  EXPECT_EQ(order, (std::vector<std::int64_t>{session_id(manager.token), session_id(emp.token), session_id(other.token),
                                              session_id(emp_tablet), session_id(manager_old)}));
  EXPECT_EQ(current, 1);
  EXPECT_EQ(all[0]["current"], 1);

  // users.manage given to a role shows everyone's.
  Account sup = staff("sami", "supervisor");
  EXPECT_EQ(get("/api/sessions", sup).json().size(), 1u);
  grant("supervisor", "users.manage");
  // Six is the five sessions from before plus the supervisor's own.
  EXPECT_EQ(get("/api/sessions", sup).json().size(), 6u);
}

TEST_F(TeamSessions, RevokeFollowsOwnerPermissionAndManagerRules) {
  Manager manager = setup_manager();
  std::string manager_tablet = open_session(manager.id, "tablet");
  Account second_manager = staff("boss2", "admin");
  Account emp = staff("sara", "employee");
  std::string emp_tablet = open_session(emp.id, "tablet");
  Account omar = staff("omar", "employee");
  Account sup = staff("sami", "supervisor");
  grant("supervisor", "users.manage");

  struct Case {
    std::string name;
    Account caller;
    std::string target;  // the token of the session to end
    std::int64_t owner;
    std::string device;
    long status;
  };
  // The rows share one database and run in order. The employee's tablet must survive the refusal
  // in row one to be ended in row three, and the manager's tablet likewise from row two to row
  // four. Omar ends his own session last because he is the caller in the first row.
  const std::vector<Case> cases = {
      {"another person's without users.manage", omar, emp_tablet, emp.id, "tablet", 403},
      {"a manager's by a supervisor holding users.manage", sup, manager_tablet, manager.id, "tablet", 403},
      {"an employee's by a supervisor holding users.manage", sup, emp_tablet, emp.id, "tablet", 200},
      {"a manager's by another manager", second_manager, manager_tablet, manager.id, "tablet", 200},
      {"one's own current session", omar, omar.token, omar.id, "counter", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Looked up before the request, while the session certainly still exists.
    std::int64_t id = session_id(c.target);
    // Counted anew for each case, since the successful ones add audit lines.
    std::int64_t lines = server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log");
    auto reply = post(fmt::format("/api/sessions/{}/revoke", id), c.caller);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 200) {
      EXPECT_EQ(reply.body, R"({"ok":true})");
      EXPECT_FALSE(signed_in(c.target));
      Json line = last_audit();
      EXPECT_EQ(line["action"], "session.revoke");
      EXPECT_EQ(line["actor"], c.caller.username);
      // The line names the session's owner, not the caller.
      EXPECT_EQ(line["entity_id"], std::to_string(c.owner));
      // The before value is stored as JSON text, so it is compared with the dump, for example
      // {"device":"tablet"}.
      Json device = {{"device", c.device}};
      EXPECT_EQ(line["before"], device.dump());
      EXPECT_TRUE(line["after"].is_null());
    } else {
      EXPECT_EQ(reply.json()["error"], kForbidden);
      // A refusal must leave the target signed in and add no audit line.
      EXPECT_TRUE(signed_in(c.target));
      EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), lines);
    }
  }

  // The manager may end any of these sessions, so permission plays no part here. 999999 is a
  // readable id without a session and gives a JSON 404; abc fails while the path is read and gives
  // a plain-text 400.
  auto missing = post("/api/sessions/999999/revoke", manager);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], kNotFound);
  auto letters = post("/api/sessions/abc/revoke", manager);
  EXPECT_EQ(letters.status, 400);
  EXPECT_TRUE(letters.body.starts_with("Invalid URL: ")) << letters.body;
}

}  // namespace
}  // namespace dremo::testing
