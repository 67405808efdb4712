// One's own account over real HTTP: what /api/me answers, changing one's
// password, signing out here or everywhere.
#include <utility>

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "team_fixture.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

// Expected both after logout-all ended the session and for a token that names no session, so a
// client gets one text for either case.
const std::string kUnauthorized = "انتهت الجلسة، سجّل الدخول من جديد";

using TeamOwnAccount = TeamFixture;

// Reads the defaults while neither shop key is stored, then writes both keys straight into `meta`
// and asks again with the same session. An answer kept from the first request would fail the
// second half.
TEST_F(TeamOwnAccount, MeAnswersTheDefaultsOnAFreshShopThenTheStoredValues) {
  Account emp = staff("sara", "employee");
  auto fresh = get("/api/me", emp);
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  Json me = fresh.json();
  // Comparing the whole key list makes an extra field fail too, which the separate lookups below
  // would let through.
  EXPECT_EQ(keys_of(me), (std::vector<std::string>{"shop_name", "shop_phone", "user"}));
  EXPECT_EQ(me["shop_name"], "Dremo Vevud");
  EXPECT_EQ(me["shop_phone"], "");
  // Parsed before comparing, so the line break inside the literal does not matter. The doubled
  // braces are fmt's escape for single ones, and the lone `{}` takes the account id.
  EXPECT_EQ(me["user"], Json::parse(fmt::format(R"({{"display_name":"اسم sara","id":{},"must_change_password":false,
      "perms":["write"],"role":"employee","role_label":"موظف","username":"sara"}})",
                                                emp.id)));

  server_.exec("INSERT INTO meta (key, value) VALUES ('shop_name', 'محل النور'), ('shop_phone', '07701112222')");
  me = get("/api/me", emp).json();
  EXPECT_EQ(me["shop_name"], "محل النور");
  EXPECT_EQ(me["shop_phone"], "07701112222");
}

struct PasswordRefusal {
  std::string name;
  Json body;
  std::string error;  // the JSON "error", or the plain-text body when it starts "Failed"
};

// gtest builds a new fixture object for each parameter, so a case cannot inherit an account or a
// session from the one before it.
class TeamOwnAccountPasswordRefusals : public TeamFixture, public ::testing::WithParamInterface<PasswordRefusal> {};

// Takes a snapshot of the user row, sends one refused change, then checks that the row, the second
// session and the audit log are as they were.
TEST_P(TeamOwnAccountPasswordRefusals, AnswerTheFirstFailingCheckAndChangeNothing) {
  const auto& c = GetParam();
  Account emp = staff("sara", "employee");
  // A successful change ends the other sessions of the user, so this one still being signed in
  // shows that no part of the change took effect.
  std::string other = open_session(emp.id, "tablet");
  Json before = server_.rows("SELECT password_hash, version, must_change_password FROM users WHERE id = ?1", emp.id);

  auto reply = post("/api/me/password", emp, c.body);
  EXPECT_EQ(reply.status, 422);
  // A body that cannot be deserialized is answered in plain text and the other refusals as a JSON
  // object, so the expected text decides how the reply is read.
  if (c.error.starts_with("Failed")) EXPECT_EQ(reply.body, c.error);
  else EXPECT_EQ(reply.json()["error"], c.error) << reply.body;

  EXPECT_EQ(server_.rows("SELECT password_hash, version, must_change_password FROM users WHERE id = ?1", emp.id), before);
  EXPECT_TRUE(signed_in(other));
  // Zero is the right count because creating the account and opening the session here write no
  // audit lines of their own.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), 0);
}

// Cases with two faults fix the order of the checks: "nope" with "abc" must report the wrong
// current password although "abc" is also too short. The later rules need the right current
// password to be reached: "abc1234" has 7 characters and stops at the length rule, while
// "sarasara12" has 10 and stops at the weakness rule.
INSTANTIATE_TEST_SUITE_P(
    Team, TeamOwnAccountPasswordRefusals,
    ::testing::Values(
        // Same text twice is refused before the stored hash is looked at:
        // a wrong current password would otherwise answer first.
        PasswordRefusal{"NewEqualToCurrentComesFirst",
                        {{"current", "not-the-password-1"}, {"new", "not-the-password-1"}},
                        "اختر كلمة مرور مختلفة عن الحالية"},
        PasswordRefusal{"WrongCurrentPassword",
                        {{"current", "not-the-password-1"}, {"new", kFreshPassword}},
                        "كلمة المرور الحالية غير صحيحة"},
        PasswordRefusal{"WrongCurrentBeforeAWeakNewOne", {{"current", "nope"}, {"new", "abc"}},
                        "كلمة المرور الحالية غير صحيحة"},
        PasswordRefusal{"ShortNewPassword", {{"current", kStaffPassword}, {"new", "abc1234"}}, kTooShort},
        PasswordRefusal{"NewPasswordMadeOfTheUserName", {{"current", kStaffPassword}, {"new", "sarasara12"}}, kWeak},
        PasswordRefusal{"MissingNew",
                        {{"current", kStaffPassword}},
                        "Failed to deserialize the JSON body into the target type: missing field `new`"},
        PasswordRefusal{"CurrentNotAText",
                        {{"current", 12345678}, {"new", kFreshPassword}},
                        "Failed to deserialize the JSON body into the target type: current: invalid type: integer "
                        "`12345678`, expected a string"}),
    [](const auto& info) { return info.param.name; });

// The account starts with three sessions: its own, the tablet and the phone. The change is sent
// with the first, so the reply must count 2 ended, and the manager's session shows that other
// users are left alone.
TEST_F(TeamOwnAccount, PasswordChangeKeepsOnlyThePresentedSessionAndClearsThePendingChange) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee", kStaffPassword, 1);
  std::string tablet = open_session(emp.id, "tablet");
  std::string phone = open_session(emp.id, "phone");
  // Taken before the clock moves on 10 seconds, so a `password_changed_at` left over from the
  // setup cannot pass for one written by the change.
  std::string before_at = now().rfc3339();
  server_.clock().advance(10s);

  // A pending password change does not stop this route.
  auto reply = post("/api/me/password", emp, Json{{"current", kStaffPassword}, {"new", kFreshPassword}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"ok":true,"other_sessions_ended":2})");

  EXPECT_TRUE(signed_in(emp.token));
  EXPECT_FALSE(signed_in(tablet));
  EXPECT_FALSE(signed_in(phone));
  EXPECT_TRUE(signed_in(manager.token));
  Json row = server_.rows("SELECT must_change_password, version, password_changed_at FROM users WHERE id = ?1", emp.id)[0];
  EXPECT_EQ(row["must_change_password"], 0);
  // The row starts at version 1, so 2 means the whole change raised it exactly once.
  EXPECT_EQ(row["version"], 2);
  EXPECT_EQ(row["password_changed_at"], now().rfc3339());
  EXPECT_NE(row["password_changed_at"], before_at);

  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.password");
  EXPECT_EQ(line["actor"], "sara");
  EXPECT_EQ(line["entity"], "user");
  EXPECT_EQ(line["entity_id"], std::to_string(emp.id));
  EXPECT_TRUE(line["before"].is_null());
  // `after` is stored as JSON text and compared as a string, so its exact spelling counts. It
  // carries the number of ended sessions and nothing about either password.
  EXPECT_EQ(line["after"], R"({"other_sessions_ended":2})");

  EXPECT_EQ(login("sara", kStaffPassword).status, 422);
  EXPECT_EQ(login("sara", kFreshPassword).status, 200);
  // The pending change is gone, so the gate serves every route again.
  EXPECT_EQ(get("/api/people", emp).status, 200);
}

struct SilentLogout {
  std::string name;
  std::vector<std::string> headers;
};

// Two of the cases carry the real token in a form that must not be accepted. If the prefix were
// matched without regard to case, or the stray byte dropped, sara's session would end and the
// check after the loop would fail.
TEST_F(TeamOwnAccount, LogoutWithoutAUsableBearerHeaderEndsNothingAndWritesNothing) {
  Account emp = staff("sara", "employee");
  const std::vector<SilentLogout> cases = {
      {"no header", {}},
      {"prefix in lower case", {"authorization: bearer " + emp.token}},
      {"a byte outside visible ASCII", {"authorization: Bearer " + emp.token + "\x80"}},
      {"token naming no session", {"authorization: Bearer " + std::string(64, 'e')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent without an account, so the headers of the case are the only thing that could identify a
    // session.
    auto reply = server_.call({.method = "POST", .path = "/api/logout", .headers = c.headers});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
  }
  EXPECT_TRUE(signed_in(emp.token));
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), 0);
}

TEST_F(TeamOwnAccount, LogoutEndsEvenAnExpiredSessionAndRecordsIt) {
  Account emp = staff("sara", "employee");
  // Idle past the twelve hours: the session check would refuse it.
  std::string stale = open_session(emp.id, "old-pc", at(-13h));

  auto reply = server_.call({.method = "POST", .path = "/api/logout", .headers = {"authorization: Bearer " + stale}});
  EXPECT_EQ(reply.body, R"({"ok":true})");
  // The account had two sessions, the one `staff` opened and the stale one; just the presented one
  // is removed.
  EXPECT_EQ(sessions_of(emp.id), 1);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.logout");
  EXPECT_EQ(line["actor"], "sara");
  // The request names no device, so "old-pc" must come from the session row, read before that row
  // is gone.
  EXPECT_EQ(line["device"], "old-pc");
  EXPECT_EQ(line["entity_id"], std::to_string(emp.id));
  EXPECT_TRUE(line["after"].is_null());

  // The live session signs out the same way; the other one stays gone.
  EXPECT_EQ(post("/api/logout", emp).body, R"({"ok":true})");
  EXPECT_FALSE(signed_in(emp.token));
  EXPECT_EQ(audit_lines("user.logout"), 2);
}

// Sara holds two sessions, the calling one and the tablet, so the count in the reply includes the
// caller. Omar's session is the control for other users.
TEST_F(TeamOwnAccount, LogoutAllEndsTheCallingSessionTooAndNobodyElses) {
  Account emp = staff("sara", "employee");
  open_session(emp.id, "tablet");
  Account other = staff("omar", "employee");

  auto reply = post("/api/me/logout-all", emp);
  EXPECT_EQ(reply.body, R"({"ok":true,"sessions_ended":2})");
  EXPECT_EQ(sessions_of(emp.id), 0);
  auto after = get("/api/me", emp);
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.json()["error"], kUnauthorized);
  EXPECT_TRUE(signed_in(other.token));
  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.logout_all");
  EXPECT_EQ(line["entity_id"], std::to_string(emp.id));
  EXPECT_EQ(line["after"], R"({"sessions_ended":2})");
}

// The steps depend on their order. The tablet is revoked while it still exists, the password
// change keeps the calling session, and logout-all then ends that session.
TEST_F(TeamOwnAccount, ViewerWithPendingPasswordChangeUsesEveryOwnAccountRoute) {
  Account viewer = staff("vera", "viewer", kStaffPassword, 1);
  std::string tablet = open_session(viewer.id, "tablet");
  // Other routes are closed until the password is changed.
  EXPECT_EQ(get("/api/people", viewer).json()["error"], kChangePassword);

  EXPECT_EQ(get("/api/me", viewer).status, 200);
  EXPECT_EQ(get("/api/sessions", viewer).json().size(), 2u);
  // Has to come before the password change, which would already have ended the tablet session.
  EXPECT_EQ(post(fmt::format("/api/sessions/{}/revoke", session_id(tablet)), viewer).status, 200);
  EXPECT_EQ(post("/api/me/password", viewer, Json{{"current", kStaffPassword}, {"new", kFreshPassword}}).status, 200);
  EXPECT_EQ(post("/api/me/logout-all", viewer).status, 200);
  // The token is dead after logout-all, yet logout still answers 200, as it does for a token that
  // names no session.
  EXPECT_EQ(post("/api/logout", viewer).status, 200);
}

TEST_F(TeamOwnAccount, UnknownTokenGets401OnEveryRouteWithASessionCheck) {
  // The token has the length of a real one, 64 characters, so it is refused because no session
  // matches and not because of its form.
  Account nobody{0, std::string(64, 'f'), ""};
  // The id `x` is not a number and must still give 401, so the session check has to answer before
  // the path is read.
  for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{{"GET", "/api/me"},
                                                                              {"POST", "/api/me/password"},
                                                                              {"POST", "/api/me/logout-all"},
                                                                              {"GET", "/api/sessions"},
                                                                              {"POST", "/api/sessions/1/revoke"},
                                                                              {"POST", "/api/sessions/x/revoke"}}) {
    SCOPED_TRACE(method + " " + path);
    std::optional<Json> body;
    // This body lacks `new`, which a signed-in caller would be told with 422. Getting 401 shows
    // that the session is checked before the body.
    if (method == "POST") body = Json{{"current", "a"}};
    auto reply = send(method, path, nobody, body);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.json()["error"], kUnauthorized);
  }
  EXPECT_EQ(post("/api/logout", nobody).body, R"({"ok":true})");
}

// A supervisor is used because adding a person needs a permission that an employee lacks; the
// refusal below must come from the clock and not from the role.
TEST_F(TeamOwnAccount, PasswordChangeAndSignOutsWorkWhileTheClockGuardStopsSaving) {
  Account emp = staff("sara", "supervisor");
  std::string tablet = open_session(emp.id, "tablet");
  lock_clock();
  // The control: an ordinary write is stopped, so the successes that follow really happen under
  // the lock.
  EXPECT_EQ(post("/api/people", emp, Json{{"name", "x"}}).json()["error"], kClockLocked);
  EXPECT_EQ(post("/api/me/password", emp, Json{{"current", kStaffPassword}, {"new", kFreshPassword}}).status, 200);
  EXPECT_EQ(post("/api/me/logout-all", emp).status, 200);
  // The audit lines prove that both actions were saved, not merely answered with 200.
  EXPECT_EQ(audit_lines("user.password"), 1);
  EXPECT_EQ(audit_lines("user.logout_all"), 1);
}

}  // namespace
}  // namespace dremo::testing
