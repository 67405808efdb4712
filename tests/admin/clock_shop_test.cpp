// The clock confirmation and the shop's name and phone over real HTTP: the
// write lock set in the database file and lifted only by the right
// password, with its audit line in the same transaction; the shop body's
// refusals, trimming and audit states.
#include <gtest/gtest.h>

#include "admin_fixture.h"
#include "log_capture.h"
#include "team/team.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

// Two suites send requests to the fixture's server and then look behind the answers, at the meta
// and audit_log tables and in places at the captured log. The state they share is the meta row
// `clock_last_seen`: tests write it directly or through lock_clock(), the server judges its clock
// against it, and a confirmation overwrites it with the present time. A PUT to /api/shop serves as
// the probe for the lock, answering 423 while it holds and 200 once it is lifted. The shop tests
// use the plain fixture, as they need no known password.
const std::string kWrongPassword = "كلمة المرور غير صحيحة";
const std::string kPassword = "spring-lantern-42";

// Gives the accounts a password the tests know. The UPDATE has no WHERE, so it covers the users
// present when the constructor runs; an account created later in a test needs its hash set there.
class AdminClock : public AdminFixture {
 protected:
  AdminClock() {
    auto hash = hash_password(kPassword);
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed hash is thrown,
    // which fails the test before its body runs.
    if (!hash) throw std::runtime_error("hash");
    server.exec("UPDATE users SET password_hash = ?1", *hash);
  }

  HttpReply confirm(const TestServer::Account& who, const std::string& password,
                    std::vector<std::string> headers = {}) {
    return server.send("POST", "/api/admin/clock/confirm", who, Json{{"password", password}}, std::move(headers));
  }

  // A successful probe is a real write: it stores the name "x" and adds an audit line of its own,
  // which matters wherever lines are counted or picked by position.
  long shop_write() { return server.send("PUT", "/api/shop", admin, Json{{"name", "x"}}).status; }
};

TEST_F(AdminClock, ClockThatJumpedAheadIsLiftedByTheConfirmationToo) {
  // The latest time seen lies 46 days back: the clock jumped forward.
  server.exec("INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1)",
              server.clock().now().plus(-24h * 46).rfc3339());
  EXPECT_EQ(server.get("/api/health").json()["clock"]["state"], "forward_jump");
  EXPECT_EQ(shop_write(), 423);
  ASSERT_EQ(confirm(admin, kPassword).status, 200);
  // The confirmation has replaced the time 46 days back with the present one, so no gap is left to
  // report.
  EXPECT_EQ(server.get("/api/health").json()["clock"]["state"], "ok");
  EXPECT_EQ(shop_write(), 200);
}

TEST_F(AdminClock, LockedGuardIsLiftedOnlyByTheRightPassword) {
  lock_clock();
  // Kept so that the refused attempt can be shown to leave the stored time untouched.
  const auto locked_at = meta("clock_last_seen");
  EXPECT_EQ(server.get("/api/health").json()["clock"]["state"], "backward");
  // Sent in full instead of through shop_write(), because the error body is checked as well as the
  // status.
  auto refused = server.send("PUT", "/api/shop", admin, Json{{"name", "x"}});
  EXPECT_EQ(refused.status, 423);
  EXPECT_EQ(refused.json(), Json({{"error", kClockLocked}}));

  // Capturing starts before both attempts, so that the right and the wrong password can both be
  // searched for in the log at the end.
  LogCapture log;
  auto wrong = confirm(admin, "not-my-password");
  EXPECT_EQ(wrong.status, 422);
  EXPECT_EQ(wrong.json(), Json({{"error", kWrongPassword}}));
  EXPECT_EQ(meta("clock_last_seen"), locked_at);
  EXPECT_EQ(server.count("audit_log"), 0);
  EXPECT_EQ(shop_write(), 423);

  // Moves the clock off the moment of locking. It then stands still, so the one string `now` can
  // be compared with the reply, the stored row, the audit line and the log.
  server.clock().advance(90s);
  const std::string now = server.clock().now().rfc3339();
  auto right = confirm(admin, kPassword);
  ASSERT_EQ(right.status, 200) << right.body;
  EXPECT_EQ(right.json(), Json({{"ok", true}, {"time", now}}));
  EXPECT_EQ(meta("clock_last_seen"), now);
  EXPECT_EQ(server.get("/api/health").json()["clock"]["state"], "ok");
  EXPECT_EQ(shop_write(), 200);

  // The list comes newest first: entry 0 is the shop write just made by the probe, entry 1 the
  // confirmation before it.
  auto line = get("/api/audit?limit=2", admin).json()[1];
  EXPECT_EQ(line["action"], "clock.confirm");
  EXPECT_EQ(line["entity"], "clock");
  EXPECT_EQ(line["entity_id"], "0");
  EXPECT_TRUE(line["before"].is_null());
  // The audit states are stored as text holding JSON, so `after` is parsed before it is compared.
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), Json({{"time", now}}));

  EXPECT_TRUE(log.contains(" WARN dremo_server: clock confirmed by manager time=" + now)) << log.text();
  EXPECT_FALSE(log.contains(kPassword)) << log.text();
  EXPECT_FALSE(log.contains("not-my-password")) << log.text();
}

// A confirmation stores the present time even when that is earlier than the stored one. If it is
// 12:00 and 12:02 is stored, the row reads 12:00 afterwards.
TEST_F(AdminClock, ConfirmingAnOkClockMovesTheLatestTimeBack) {
  const std::string later = server.clock().now().plus(2min).rfc3339();
  server.exec("INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1)", later);
  auto reply = confirm(admin, kPassword);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(meta("clock_last_seen"), server.clock().now().rfc3339());
}

TEST_F(AdminClock, FailedAuditLineLeavesTheGuardLocked) {
  lock_clock();
  const auto locked_at = meta("clock_last_seen");
  // Makes each insert into audit_log fail. In SQLite, ABORT undoes only the failing statement, so
  // an unchanged `clock_last_seen` shows that the server itself does not keep the new time without
  // its audit line.
  server.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'refused'); END");
  LogCapture log;
  auto reply = confirm(admin, kPassword);
  EXPECT_NE(reply.status, 200);
  EXPECT_EQ(meta("clock_last_seen"), locked_at);
  EXPECT_FALSE(log.contains("clock confirmed")) << log.text();
  // The trigger has to go before the probe: a shop write also adds an audit line, and could
  // otherwise fail because of the trigger and not the lock.
  server.exec("DROP TRIGGER refuse_audit");
  EXPECT_EQ(shop_write(), 423);
}

TEST_F(AdminClock, PermissionTable) {
  lock_clock();
  auto system_supervisor = server.account("supervisor");
  auto newcomer = server.account("admin");
  // These accounts were created after the constructor ran, so the admin's hash is copied to them.
  // With the right password in place, a 403 below can only come from the account's rights or
  // state.
  server.exec("UPDATE users SET password_hash = (SELECT password_hash FROM users WHERE id = ?1)", admin.id);
  server.exec("UPDATE users SET must_change_password = 1 WHERE id = ?1", newcomer.id);
  // `system` without `write` is stopped by the session check.
  server.exec("INSERT INTO role_permissions (role, perm) VALUES ('viewer', 'system')");
  // A stored text that is not a password hash matches no password.
  auto unhashed = server.account("admin");
  server.exec("UPDATE users SET password_hash = 'not-a-hash' WHERE id = ?1", unhashed.id);
  struct Case {
    const TestServer::Account* who;
    long status;
    std::string error;
  };
  // The first three lack the permission, the fourth still has to choose a password, and the last
  // gets as far as the password check and fails there.
  const std::vector<Case> cases = {
      {&employee, 403, kForbidden},
      {&supervisor, 403, kForbidden},
      {&viewer, 403, kForbidden},
      {&newcomer, 403, "اختر كلمة مرور جديدة خاصة بك أولًا"},
      {&unhashed, 422, kWrongPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who->username);
    auto reply = confirm(*c.who, kPassword);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.json(), Json({{"error", c.error}}));
  }
  EXPECT_EQ(server.count("audit_log"), 0);
  EXPECT_EQ(shop_write(), 423);

  // `system` with `write` is enough without being admin.
  server.exec("INSERT INTO role_permissions (role, perm) VALUES ('supervisor', 'system')");
  // Permissions belong to the role, so the grant must follow the loop; made earlier, it would also
  // let the `supervisor` case through. The token is the one issued before the grant, so no new
  // login is needed.
  EXPECT_EQ(confirm(system_supervisor, kPassword).status, 200);
  EXPECT_EQ(shop_write(), 200);
}

TEST_F(AdminClock, BodyReaderRefusalsChangeNothing) {
  lock_clock();
  const auto locked_at = meta("clock_last_seen");
  struct Case {
    std::string content_type;
    std::string body;
    long status;
  };
  // A missing, null or numeric password gives 422, broken JSON 400 and a wrong content type 415.
  // The last body holds the right password, so only its content type can be the reason.
  const std::vector<Case> cases = {
      {"application/json", "{}", 422},
      {"application/json", R"({"password": null})", 422},
      {"application/json", R"({"password": 5})", 422},
      {"application/json", "{", 400},
      {"text/plain", R"({"password": "spring-lantern-42"})", 415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Built by hand because the cases need their own content type and raw, partly invalid body
    // text.
    auto reply = server.call({.method = "POST",
                              .path = "/api/admin/clock/confirm",
                              .headers = {"content-type: " + c.content_type, "authorization: Bearer " + admin.token},
                              .body = c.body});
    EXPECT_EQ(reply.status, c.status);
    // The body reader answers in plain text, unlike the JSON error a wrong password gets.
    EXPECT_NE(reply.header("content-type").value_or("").find("text/plain"), std::string::npos);
  }
  EXPECT_EQ(meta("clock_last_seen"), locked_at);
  EXPECT_EQ(server.count("audit_log"), 0);
}

TEST_F(AdminClock, ReplayedKeyConfirmsOnce) {
  lock_clock();
  auto first = confirm(admin, kPassword, {"idempotency-key: clock-confirm-1"});
  ASSERT_EQ(first.status, 200);
  // A confirmation run again now would report a time one minute later, so equal bodies prove that
  // the first answer was replayed.
  server.clock().advance(1min);
  auto second = confirm(admin, kPassword, {"idempotency-key: clock-confirm-1"});
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(second.header("idempotent-replay"), "true");
  EXPECT_EQ(server.count("audit_log", "action = 'clock.confirm'"), 1);
}

using AdminShop = AdminFixture;

TEST_F(AdminShop, DefaultsWhenNothingIsStored) {
  for (const auto* who : {&admin, &viewer, &employee}) {
    auto reply = get("/api/shop", *who);
    ASSERT_EQ(reply.status, 200);
    // Compared as text, which fixes the key order too.
    EXPECT_EQ(reply.body, R"({"name":"Dremo Vevud","phone":""})");
  }
}

TEST_F(AdminShop, StoresTrimmedValuesAndAuditsBeforeAndAfter) {
  // No-break, em and ideographic spaces, a tab and a line feed around the values.
  auto reply = server.send("PUT", "/api/shop", admin,
                           Json{{"name", "\u00a0\u2003 متجر النور\t"}, {"phone", "\u3000 0770 123 4567\n"},
                                {"ignored", true}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Only the ends are trimmed; the spaces inside the phone number stay.
  const Json expected = {{"name", "متجر النور"}, {"phone", "0770 123 4567"}};
  EXPECT_EQ(reply.json(), expected);
  EXPECT_EQ(get("/api/shop", viewer).json(), expected);
  EXPECT_EQ(meta("shop_name"), "متجر النور");

  auto line = get("/api/audit?limit=1", admin).json()[0];
  EXPECT_EQ(line["action"], "shop.update");
  EXPECT_EQ(line["entity"], "shop");
  EXPECT_EQ(line["entity_id"], "0");
  // With nothing stored yet, `before` holds the defaults that a reader would have seen.
  EXPECT_EQ(Json::parse(line["before"].get<std::string>()), Json({{"name", "Dremo Vevud"}, {"phone", ""}}));
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), expected);

  // Without a phone the stored one is cleared.
  auto cleared = server.send("PUT", "/api/shop", admin, Json{{"name", "متجر النور"}});
  EXPECT_EQ(cleared.json(), Json({{"name", "متجر النور"}, {"phone", ""}}));
  EXPECT_EQ(Json::parse(get("/api/audit?limit=1", admin).json()[0]["before"].get<std::string>()), expected);
}

TEST_F(AdminShop, RefusalsChangeNothing) {
  // Stores values that differ from the defaults, so a lost or reset shop would show at the end.
  // This write is also the one audit line counted there.
  ASSERT_EQ(server.send("PUT", "/api/shop", admin, Json{{"name", "الأول"}, {"phone", "1"}}).status, 200);
  struct Case {
    std::string content_type;
    std::string body;
    long status;
    std::string json_error;  // empty: a plain-text refusal
  };
  // Only the blank name gets the JSON error, as it is read correctly and fails after trimming. The
  // phone may be left out but not be null.
  const std::vector<Case> cases = {
      {"application/json", R"({"name": "  \u2003 "})", 422, "اسم المحل مطلوب"},
      {"application/json", R"({"phone": "1"})", 422, ""},
      {"application/json", R"({"name": null})", 422, ""},
      {"application/json", R"({"name": "ب", "phone": null})", 422, ""},
      {"application/json", R"({"name": 7})", 422, ""},
      {"application/json", "[]", 422, ""},
      {"application/json", "not json", 400, ""},
      {"text/plain", R"({"name": "ب"})", 415, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = server.call({.method = "PUT",
                              .path = "/api/shop",
                              .headers = {"content-type: " + c.content_type, "authorization: Bearer " + admin.token},
                              .body = c.body});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.json_error.empty()) {
      EXPECT_NE(reply.header("content-type").value_or("").find("text/plain"), std::string::npos);
    } else {
      EXPECT_EQ(reply.json(), Json({{"error", c.json_error}}));
    }
  }
  EXPECT_EQ(get("/api/shop", admin).json(), Json({{"name", "الأول"}, {"phone", "1"}}));
  EXPECT_EQ(server.count("audit_log"), 1);
}

TEST_F(AdminShop, FieldGivenTwiceIsRefusedAndChangesNothing) {
  ASSERT_EQ(server.send("PUT", "/api/shop", admin, Json{{"name", "الأول"}, {"phone", "1"}}).status, 200);
  // Written as raw text because a Json object keeps one value per key and could not send the
  // duplicate.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name": "ب", "name": "ج"})", "name"},
      {R"({"name": "ب", "phone": "2", "phone": "3"})", "phone"},
  };
  for (const auto& [body, field] : cases) {
    SCOPED_TRACE(body);
    auto reply = server.call({.method = "PUT",
                              .path = "/api/shop",
                              .headers = {"content-type: application/json", "authorization: Bearer " + admin.token},
                              .body = body});
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body, "Failed to deserialize the JSON body into the target type: duplicate field `" + field + "`");
    EXPECT_NE(reply.header("content-type").value_or("").find("text/plain"), std::string::npos);
  }
  EXPECT_EQ(get("/api/shop", admin).json(), Json({{"name", "الأول"}, {"phone", "1"}}));
  EXPECT_EQ(server.count("audit_log"), 1);
}

TEST_F(AdminShop, OnlyAManagerChangesItAndNotWhileLocked) {
  server.exec("INSERT INTO role_permissions (role, perm) VALUES ('viewer', 'system')");
  const Json body = {{"name", "ب"}};
  EXPECT_EQ(server.send("PUT", "/api/shop", supervisor, body).status, 403);
  EXPECT_EQ(server.send("PUT", "/api/shop", employee, body).status, 403);
  EXPECT_EQ(server.send("PUT", "/api/shop", viewer, body).status, 403);  // system without write
  EXPECT_EQ(server.count("audit_log"), 0);

  // Locked only after the permission checks, so the 403 answers above owe nothing to the lock.
  // Reading stays open below.
  lock_clock();
  auto locked = server.send("PUT", "/api/shop", admin, body);
  EXPECT_EQ(locked.status, 423);
  EXPECT_EQ(locked.json(), Json({{"error", kClockLocked}}));
  EXPECT_EQ(get("/api/shop", employee).status, 200);
  EXPECT_EQ(server.count("audit_log"), 0);
  EXPECT_FALSE(meta("shop_name"));

  // The idempotency layer refuses a key on PUT.
  server.exec("DELETE FROM meta WHERE key = 'clock_last_seen'");
  // Deleting the stored time lifted the lock, which leaves the key as the reason for this refusal.
  EXPECT_EQ(server.send("PUT", "/api/shop", admin, body, {"idempotency-key: shop-put-key"}).status, 422);
}

}  // namespace
}  // namespace dremo::testing
