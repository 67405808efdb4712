// Staff accounts over real HTTP: who may manage them, making, listing and
// changing them, and that no secret of any account route is kept.
#include <utility>

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <regex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "team_fixture.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

const std::string kBadRole = "الدور يجب أن يكون مدير أو مشرف أو موظف أو مشاهد";
const std::string kOwnAccount = "لا يمكنك إيقاف حسابك أو تغيير دورك بنفسك؛ اطلب ذلك من المدير";

using TeamUsers = TeamFixture;

// The exact keys of an account in an answer, in alphabetical order. A column leaking into the
// answer, such as password_hash, fails the comparison.
const std::vector<std::string> kUserKeys = {"active",        "created_at", "display_name",
                                            "id",            "locked_until", "must_change_password",
                                            "password_changed_at", "role", "username",
                                            "version"};

// Both roles lack the right at first; the supervisor then gains it through a grant, which shows
// that the refusal depends on the permission and not on the role's name.
TEST_F(TeamUsers, EveryRouteNeedsUsersManage) {
  Account emp = staff("sara", "employee");
  Account sup = staff("sami", "supervisor");
  Json body{{"username", "new1"}, {"display_name", "جديد"}, {"role", "employee"}, {"password", kFreshPassword}};
  for (const Account& who : {emp, sup}) {
    SCOPED_TRACE(who.username);
    // Building this list sends all three requests before the first check runs. The employee's PUT
    // aims at her own account, so owning it gives no exception.
    for (auto reply : {get("/api/users", who), post("/api/users", who, body),
                       put(fmt::format("/api/users/{}", emp.id), who, body)}) {
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(reply.json()["error"], kForbidden);
    }
  }
  // No setup_manager here, so the two staff rows are the whole table and a wrongly created account
  // would make it three.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM users"), 2);
  // The supervisor's existing session is reused below: a granted right works without a new login.
  grant("supervisor", "users.manage");
  EXPECT_EQ(get("/api/users", sup).status, 200);
}

// One refused creation: who asks, with which body, and the answer expected. The name becomes part
// of the test's name, so it must be unique and made of letters and digits.
struct CreateRefusal {
  std::string name;
  bool by_supervisor;  // a supervisor whose role holds users.manage, else the manager
  Json body;
  long status;
  std::string error;  // the JSON "error", or the plain body when it starts "Failed"
};

// Joins the fixture's helpers with googletest's parameters; each CreateRefusal runs as its own
// test on its own server.
class TeamUsersCreateRefusals : public TeamFixture, public ::testing::WithParamInterface<CreateRefusal> {};

// Every case runs against the same accounts: a manager, and the supervisor "sami", whose name the
// duplicate case depends on.
TEST_P(TeamUsersCreateRefusals, AnswerTheFirstFailingCheckAndCreateNothing) {
  const auto& c = GetParam();
  Manager manager = setup_manager();
  Account sup = staff("sami", "supervisor");
  grant("supervisor", "users.manage");
  // Counted after the setup, which adds accounts itself, so only rows left behind by the refused
  // request can change the totals.
  std::int64_t accounts = server_.scalar<std::int64_t>("SELECT count(*) FROM users");
  std::int64_t lines = server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log");

  auto reply = post("/api/users", c.by_supervisor ? sup : manager, c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  // Refusals by the body reader are plain text, and parsing them as JSON would throw, so they are
  // compared as they are.
  if (c.error.starts_with("Failed")) EXPECT_EQ(reply.body, c.error);
  else EXPECT_EQ(reply.json()["error"], c.error) << reply.body;
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM users"), accounts);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Team, TeamUsersCreateRefusals,
    ::testing::Values(
        CreateRefusal{"AbsentUserName",
                      false,
                      {{"display_name", "جديد"}, {"role", "employee"}, {"password", kFreshPassword}},
                      422,
                      "اسم المستخدم مطلوب"},
        CreateRefusal{"BlankUserNameBeforeBlankDisplayName",
                      false,
                      {{"username", " \t "}, {"display_name", " "}, {"role", "x"}},
                      422,
                      "اسم المستخدم مطلوب"},
        CreateRefusal{"BlankDisplayName",
                      false,
                      {{"username", "new1"}, {"display_name", "\u3000"}, {"role", "employee"}},
                      422,
                      "الاسم مطلوب"},
        CreateRefusal{"RoleInOtherCaseBeforeAWeakPassword",
                      false,
                      {{"username", "new1"}, {"display_name", "جديد"}, {"role", "Employee"}, {"password", "abc"}},
                      422,
                      kBadRole},
        CreateRefusal{"RoleWithABlank",
                      false,
                      {{"username", "new1"}, {"display_name", "جديد"}, {"role", " viewer"}, {"password", kFreshPassword}},
                      422,
                      kBadRole},
        CreateRefusal{"ManagerRoleAskedByASupervisor",
                      true,
                      {{"username", "new1"}, {"display_name", "جديد"}, {"role", "admin"}, {"password", "abc"}},
                      403,
                      kForbidden},
        CreateRefusal{"AbsentPasswordFailsTheLengthRule",
                      false,
                      {{"username", "new1"}, {"display_name", "جديد"}, {"role", "employee"}},
                      422,
                      kTooShort},
        CreateRefusal{"PasswordMadeOfTheUserName",
                      false,
                      {{"username", "zubayrqx"}, {"display_name", "زبير"}, {"role", "employee"}, {"password", "zubayrqx12"}},
                      422,
                      kWeak},
        CreateRefusal{"UserNameTakenInOtherCase",
                      false,
                      {{"username", " SAMI "}, {"display_name", "آخر"}, {"role", "employee"}, {"password", kFreshPassword}},
                      409,
                      kTaken},
        CreateRefusal{"MissingRoleIsTheReadersRefusal",
                      false,
                      {{"username", "new1"}, {"display_name", "جديد"}},
                      422,
                      "Failed to deserialize the JSON body into the target type: missing field `role`"},
        CreateRefusal{"ActiveNotABoolean",
                      false,
                      {{"username", "new1"}, {"display_name", "جديد"}, {"role", "employee"}, {"active", "yes"}},
                      422,
                      "Failed to deserialize the JSON body into the target type: active: invalid type: a string, "
                      "expected a boolean"}),
    [](const auto& info) { return info.param.name; });

// Follows one account from creation through its audit line to its first login, then makes two
// variations in a second account.
TEST_F(TeamUsers, NewAccountStartsInThePasswordChangeStateWithTrimmedNames) {
  Manager manager = setup_manager();
  // The spaces around both names must be gone from the answer, and the unknown field must be
  // ignored rather than refused.
  auto reply = post("/api/users", manager,
                    Json{{"username", "  Sara "},
                         {"display_name", " سارة "},
                         {"role", "supervisor"},
                         {"password", kFreshPassword},
                         {"unknown_field", 1}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json account = reply.json();
  EXPECT_EQ(keys_of(account), kUserKeys);
  EXPECT_EQ(account["username"], "Sara");
  EXPECT_EQ(account["display_name"], "سارة");
  EXPECT_EQ(account["role"], "supervisor");
  // Flags come back as the numbers 0 and 1, although a request gives active as a JSON boolean.
  EXPECT_EQ(account["active"], 1);
  EXPECT_EQ(account["must_change_password"], 1);
  EXPECT_EQ(account["version"], 1);
  // A password chosen by the manager does not count as a change, so the time stays null until a
  // later one is set.
  EXPECT_TRUE(account["password_changed_at"].is_null());
  EXPECT_TRUE(account["locked_until"].is_null());
  // An exact match, which needs the server's clock to stand still between the request and this
  // line.
  EXPECT_EQ(account["created_at"], now().rfc3339());

  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.create");
  EXPECT_EQ(line["actor"], "manager");
  EXPECT_EQ(line["entity_id"], std::to_string(account["id"].get<std::int64_t>()));
  EXPECT_TRUE(line["before"].is_null());
  // The audit line holds the same account object as the answer, so a field added to one must
  // appear in the other.
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), account);

  // The first password signs in, and then only the password change is open.
  auto signed_in_reply = login("sara", kFreshPassword);
  ASSERT_EQ(signed_in_reply.status, 200);
  Account sara{account["id"], signed_in_reply.json()["token"], "Sara"};
  // The login itself succeeds; it is the next ordinary route that is refused, with the text asking
  // for a new password.
  EXPECT_EQ(get("/api/people", sara).json()["error"], kChangePassword);

  // A manager may make another manager; an inactive account may be made.
  auto boss = post("/api/users", manager,
                   Json{{"username", "boss2"}, {"display_name", "مدير ثان"}, {"role", "admin"}, {"password", kFreshPassword},
                        {"active", false}});
  ASSERT_EQ(boss.status, 200) << boss.body;
  EXPECT_EQ(boss.json()["role"], "admin");
  EXPECT_EQ(boss.json()["active"], 0);
}

// Three accounts are renamed so that plain alphabetical order and the expected order differ.
TEST_F(TeamUsers, ListPutsActiveAccountsFirstEachByDisplayName) {
  Manager manager = setup_manager();  // "المدير"
  Account b = staff("b", "employee");  // "اسم b"
  Account a = staff("a", "viewer");    // "اسم a"
  server_.exec("UPDATE users SET display_name = 'Zed' WHERE id = ?1", b.id);
  // "Adam" would sort first by name alone; being inactive moves it behind both active accounts.
  server_.exec("UPDATE users SET active = 0, display_name = 'Adam' WHERE id = ?1", a.id);
  Json list = get("/api/users", manager).json();
  std::vector<std::string> names;
  for (const auto& u : list) names.push_back(u["display_name"]);
  // Within the active group "Zed" precedes "المدير", as Latin letters sort before Arabic ones
  // here.
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "المدير", "Adam"}));
  EXPECT_EQ(keys_of(list[0]), kUserKeys);
}

// Even the manager, who holds every right used here, is refused these two changes on the account
// making the request.
TEST_F(TeamUsers, NobodySwitchesOffTheirOwnAccountOrChangesTheirOwnRole) {
  Manager manager = setup_manager();
  Json before = server_.rows("SELECT * FROM users WHERE id = ?1", manager.id);
  std::string path = fmt::format("/api/users/{}", manager.id);
  // Each body breaks one rule only: the first keeps the role and switches the account off, the
  // second changes the role and leaves active out.
  for (const Json& body : {Json{{"display_name", "المدير"}, {"role", "admin"}, {"active", false}},
                           Json{{"display_name", "المدير"}, {"role", "supervisor"}}}) {
    auto reply = put(path, manager, body);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.json()["error"], kOwnAccount);
  }
  // Compares the whole row, so a refused save that still raised the version or touched a timestamp
  // would be noticed.
  EXPECT_EQ(server_.rows("SELECT * FROM users WHERE id = ?1", manager.id), before);
  EXPECT_EQ(audit_lines("user.update"), 0);

  // The own display name may change; the session stays.
  auto renamed = put(path, manager, Json{{"display_name", " أبو علي "}, {"role", "admin"}, {"active", true}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json()["display_name"], "أبو علي");
  EXPECT_TRUE(signed_in(manager.token));
}

// Holding users.manage is enough for ordinary accounts but not for anything involving the admin
// role, whether the account has it already or would receive it.
TEST_F(TeamUsers, OnlyAManagerTouchesAManagerAccountOrGivesTheManagerRole) {
  Manager manager = setup_manager();
  Account sup = staff("sami", "supervisor");
  Account emp = staff("sara", "employee");
  grant("supervisor", "users.manage");
  Json before = server_.rows("SELECT * FROM users ORDER BY id");

  // Here the target is the manager; in the next request the target is an employee but the new role
  // is admin. Both sides of the rule need their own request.
  auto demote = put(fmt::format("/api/users/{}", manager.id), sup, Json{{"display_name", "x"}, {"role", "employee"}});
  EXPECT_EQ(demote.status, 403);
  auto promote = put(fmt::format("/api/users/{}", emp.id), sup, Json{{"display_name", "x"}, {"role", "admin"}});
  EXPECT_EQ(promote.status, 403);
  EXPECT_EQ(server_.rows("SELECT * FROM users ORDER BY id"), before);

  // The same supervisor succeeds once admin is not involved, so the two refusals above did not
  // come from a missing right.
  auto ok = put(fmt::format("/api/users/{}", emp.id), sup, Json{{"display_name", "سارة"}, {"role", "supervisor"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["role"], "supervisor");
  // The new role holds from the next request; the session stays.
  auto next = get("/api/users", emp);
  // The employee's old token now lists the accounts, because the supervisor role she just received
  // was granted users.manage above.
  EXPECT_EQ(next.status, 200);

  // An id that is a number but belongs to no account gives 404; an id that is not a number at all
  // gives 400.
  auto missing = put("/api/users/999999", manager, Json{{"display_name", "x"}, {"role", "employee"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], kNotFound);
  auto letters = put("/api/users/abc", manager, Json{{"display_name", "x"}, {"role", "employee"}});
  EXPECT_EQ(letters.status, 400);
}

// The steps build on one account and its session count: two sessions survive a rename and a
// refused reset, a successful reset removes both, and later sections open new ones.
TEST_F(TeamUsers, ResetAndDeactivationEndEverySessionOfTheAccountRenameAloneNone) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  // Together with the session made by staff() this gives the two that are counted below, so ending
  // just one of them would fail.
  open_session(emp.id, "tablet");
  std::string path = fmt::format("/api/users/{}", emp.id);

  // Empty password: the stored one stays and so do the sessions.
  std::string hash = server_.scalar<std::string>("SELECT password_hash FROM users WHERE id = ?1", emp.id);
  auto rename = put(path, manager, Json{{"display_name", "سارة"}, {"role", "employee"}, {"password", ""}});
  ASSERT_EQ(rename.status, 200) << rename.body;
  // An unchanged hash proves that the empty password was not hashed and stored as a new one.
  EXPECT_EQ(server_.scalar<std::string>("SELECT password_hash FROM users WHERE id = ?1", emp.id), hash);
  EXPECT_EQ(sessions_of(emp.id), 2);
  EXPECT_EQ(last_audit()["action"], "user.update");

  // A weak reset is refused with the display name as the only extra word.
  auto weak = put(path, manager, Json{{"display_name", "zubayrqx"}, {"role", "employee"}, {"password", "zubayrqx12"}});
  EXPECT_EQ(weak.status, 422);
  EXPECT_EQ(weak.json()["error"], kWeak);
  EXPECT_EQ(sessions_of(emp.id), 2);

  // Moves the clock so that password_changed_at can only match if it was taken at the reset and
  // not at the account's creation.
  server_.clock().advance(5s);
  auto reset = put(path, manager, Json{{"display_name", "سارة"}, {"role", "employee"}, {"password", kFreshPassword}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.json()["must_change_password"], 1);
  EXPECT_EQ(reset.json()["password_changed_at"], now().rfc3339());
  EXPECT_EQ(sessions_of(emp.id), 0);
  // Ending sessions is limited to the changed account; the manager who made the reset stays signed
  // in.
  EXPECT_TRUE(signed_in(manager.token));
  Json line = last_audit();
  // A save that includes a password has its own action name, which keeps resets apart from plain
  // edits in the audit log.
  EXPECT_EQ(line["action"], "user.update+password");
  // staff() stored 0 and the reset sets 1, so before and after must be taken on the two sides of
  // the update.
  EXPECT_EQ(Json::parse(line["before"].get<std::string>())["must_change_password"], 0);
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), reset.json());
  EXPECT_EQ(login("sara", kFreshPassword).status, 200);

  // Switched off: every session ends; switched on without a password: none.
  std::string again = open_session(emp.id, "tablet");
  // No password is sent, so switching off must be enough by itself to end the sessions.
  auto off = put(path, manager, Json{{"display_name", "سارة"}, {"role", "employee"}, {"active", false}});
  EXPECT_EQ(off.json()["active"], 0);
  EXPECT_EQ(sessions_of(emp.id), 0);
  EXPECT_FALSE(signed_in(again));
  auto on = put(path, manager, Json{{"display_name", "سارة"}, {"role", "employee"}, {"active", true}});
  EXPECT_EQ(on.json()["active"], 1);
  // Opened after the account is active again, to see whether the role change that follows leaves
  // it alone.
  std::string later = open_session(emp.id, "tablet");
  EXPECT_EQ(put(path, manager, Json{{"display_name", "سارة"}, {"role", "viewer"}}).status, 200);
  EXPECT_TRUE(signed_in(later));
}

// The request is authorised by the very session it ends: the answer still arrives with 200, and
// the token fails from the next request on.
TEST_F(TeamUsers, ResettingOnesOwnPasswordSignsOneOutEverywhere) {
  Manager manager = setup_manager();
  auto reply = put(fmt::format("/api/users/{}", manager.id), manager,
                   Json{{"display_name", "المدير"}, {"role", "admin"}, {"password", kFreshPassword}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_FALSE(signed_in(manager.token));
  // The change state applies to one's own reset on this route too, so the manager must choose a
  // password again after the next login.
  EXPECT_EQ(reply.json()["must_change_password"], 1);
}

// The lockout is written straight into the row, ten minutes ahead, instead of being provoked by
// failed logins.
TEST_F(TeamUsers, EverySaveLiftsAPasswordLockout) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  server_.exec("UPDATE users SET failed_logins = 3, locked_until = ?1 WHERE id = ?2", at(600s), emp.id);
  // The password is the right one, so 429 can only come from the lock.
  ASSERT_EQ(login("sara", kStaffPassword).status, 429);

  // Repeats the name staff() gave and the same role: a save that changes nothing visible still
  // clears the lock.
  auto reply = put(fmt::format("/api/users/{}", emp.id), manager, Json{{"display_name", "اسم sara"}, {"role", "employee"}});
  ASSERT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.json()["locked_until"].is_null());
  // The counter must go back to 0 as well, or the old failures would still count towards the next
  // lockout.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT failed_logins FROM users WHERE id = ?1", emp.id), 0);
  // Logs in with the unchanged password at an unchanged time, so the save, not the passing of ten
  // minutes, opened the account.
  EXPECT_EQ(login("sara", kStaffPassword).status, 200);
}

// The version sent is the one the device last saw. It must equal the stored one, and each
// successful save raises that by one.
TEST_F(TeamUsers, StaleVersionIsRefusedAndChangesNothing) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  std::string path = fmt::format("/api/users/{}", emp.id);

  // A new account has version 1, so this matches and the stored version becomes 2.
  auto with_stored = put(path, manager, Json{{"display_name", "أ"}, {"role", "employee"}, {"version", 1}});
  EXPECT_EQ(with_stored.json()["version"], 2);
  // Taken after the first save, so the comparison below covers only what the stale request might
  // do.
  Json before = server_.rows("SELECT * FROM users WHERE id = ?1", emp.id);
  std::int64_t lines = server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log");

  // The second device still holds version 1; it also asks to end the sessions.
  auto stale = put(path, manager,
                   Json{{"display_name", "ب"}, {"role", "viewer"}, {"active", false}, {"password", kFreshPassword},
                        {"version", 1}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.json()["error"], kStale);
  EXPECT_EQ(server_.rows("SELECT * FROM users WHERE id = ?1", emp.id), before);
  EXPECT_EQ(sessions_of(emp.id), 1);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), lines);

  // A null version skips the comparison, so the save goes through and 2 becomes 3.
  auto without = put(path, manager, Json{{"display_name", "ج"}, {"role", "employee"}, {"version", nullptr}});
  EXPECT_EQ(without.json()["version"], 3);
  EXPECT_EQ(without.json()["display_name"], "ج");
}

// Two kinds of answer are told apart: faulty input gets its own message even under a locked clock,
// and valid input gets 423.
TEST_F(TeamUsers, SavesStopWhileTheClockIsDistrustedAfterTheInputChecks) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  // Placed after both accounts exist, so that the lock affects only the requests under test.
  lock_clock();
  auto bad_role = post("/api/users", manager, Json{{"username", "n"}, {"display_name", "ن"}, {"role", "Boss"}});
  EXPECT_EQ(bad_role.json()["error"], kBadRole);
  // One creation and one change, both valid apart from the clock, so that neither route can bypass
  // the guard.
  for (auto reply : {post("/api/users", manager,
                          Json{{"username", "n"}, {"display_name", "ن"}, {"role", "employee"}, {"password", kFreshPassword}}),
                     put(fmt::format("/api/users/{}", emp.id), manager, Json{{"display_name", "ن"}, {"role", "viewer"}})}) {
    EXPECT_EQ(reply.status, 423);
    EXPECT_EQ(reply.json()["error"], kClockLocked);
  }
  // The manager and "sara" only: the refused creation added no third account.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM users"), 2);
  EXPECT_EQ(server_.scalar<std::string>("SELECT role FROM users WHERE id = ?1", emp.id), "employee");
}

// --- Secrets -------------------------------------------------------------------------

using TeamAccounts = TeamFixture;

// Walks through the account routes while collecting every password, token and code in use, then
// searches the log and four tables for each of them as plain text.
TEST_F(TeamAccounts, NoSecretReachesTheLogTheAuditChainOrAStoredAnswer) {
  // Must exist before the setup, or the lines logged while the manager's first secrets are handled
  // would be missed.
  LogCapture log;
  Manager manager = setup_manager();
  std::vector<std::string> secrets = {kManagerPassword, manager.token, manager.recovery_code};

  // The idempotency key makes the server keep this answer, which brings the stored copy into the
  // search below.
  auto created = post("/api/users", manager,
                      Json{{"username", "sara"}, {"display_name", "سارة"}, {"role", "employee"}, {"password", kStaffPassword}},
                      {"idempotency-key: new-user-form-1"});
  ASSERT_EQ(created.status, 200);
  secrets.push_back(kStaffPassword);
  std::int64_t sara = created.json()["id"];
  std::string reset_password = "violet-anchor-64";
  secrets.push_back(reset_password);
  ASSERT_EQ(put(fmt::format("/api/users/{}", sara), manager,
                Json{{"display_name", "سارة"}, {"role", "employee"}, {"password", reset_password}})
                .status,
            200);
  auto signed_in_reply = login("sara", reset_password);
  ASSERT_EQ(signed_in_reply.status, 200);
  Account sara_account{sara, signed_in_reply.json()["token"], "sara"};
  secrets.push_back(sara_account.token);
  std::string own_password = "maple-whistle-29";
  secrets.push_back(own_password);
  ASSERT_EQ(post("/api/me/password", sara_account, Json{{"current", reset_password}, {"new", own_password}},
                 {"idempotency-key: password-form-1"})
                .status,
            200);
  secrets.push_back("a-wrong-current-guess");
  // The result is left unchecked on purpose of the search: a refused attempt must not leave its
  // two passwords behind either.
  post("/api/me/password", sara_account, Json{{"current", "a-wrong-current-guess"}, {"new", "whatever-new-77"}});
  secrets.push_back("whatever-new-77");

  // Gives a new recovery code; the one from the setup stays in the list, since it must not be
  // found either.
  auto rotated = post("/api/admin/recovery-code", manager, Json{{"password", kManagerPassword}});
  std::string code = rotated.json()["recovery_code"];
  secrets.push_back(code);
  // Has the form of a real code, so the hyphen-free variant is searched for as well.
  std::string wrong_code = "ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ";
  secrets.push_back(wrong_code);
  post("/api/recover", Account{}, Json{{"username", "manager"}, {"code", wrong_code}, {"new_password", "x-y-z-123-q"}});
  std::string recovered_password = "granite-meadow-71";
  secrets.push_back(recovered_password);
  // Uses the rotated code. The answer brings yet another token and recovery code, and both join
  // the list.
  auto recovered =
      post("/api/recover", Account{}, Json{{"username", "manager"}, {"code", code}, {"new_password", recovered_password}});
  ASSERT_EQ(recovered.status, 200) << recovered.body;
  secrets.push_back(recovered.json()["token"]);
  secrets.push_back(recovered.json()["recovery_code"]);
  // Sent with a key so that the logout is a third stored answer, and with a token that is itself
  // among the secrets.
  post("/api/logout", Account{0, recovered.json()["token"], ""}, std::nullopt, {"idempotency-key: logout-form-1"});

  // A copy, because appending to secrets while the loop walks through it would invalidate the
  // iteration.
  std::vector<std::string> all = secrets;
  for (const auto& s : secrets) {
    // A shown code has 4 groups of 5 plus 3 hyphens, 23 characters. Its form without hyphens has
    // 20 and would escape a search for the shown one, so it is added.
    if (s.size() == 23 && std::regex_match(s, kShownCode)) all.push_back(std::regex_replace(s, std::regex("-"), ""));
  }
  // The users table is left out, since it has a password_hash column by design and the last check
  // would fail on its name.
  std::string everything = log.text();
  for (const auto& r : server_.rows("SELECT * FROM audit_log")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM idempotency")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM sessions")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM meta")) everything += r.dump();
  // The three keyed requests are creation, password change and logout. Without this check an empty
  // table would let the search pass while proving nothing.
  EXPECT_GE(server_.scalar<std::int64_t>("SELECT count(*) FROM idempotency"), 3);
  for (const auto& s : all) EXPECT_EQ(everything.find(s), std::string::npos) << "found " << s;
  // Looks for the column's name, so that an audit line holding a whole user row fails even though
  // no plain password is in it.
  EXPECT_EQ(everything.find("password_hash"), std::string::npos);
}

}  // namespace
}  // namespace dremo::testing
