// Account recovery with the recovery code over real HTTP: the forms of the
// code, what a success resets, the refusals and their wait, and rotation.
#include <utility>

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <functional>
#include <future>
#include <thread>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "parallel.h"
#include "team_fixture.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

const std::string kRecoveryRefused = "اسم المستخدم أو رمز الاسترداد غير صحيح؛ الرمز يعمل لحساب المدير فقط";
const std::regex kHexToken("[0-9a-f]{64}");

class TeamRecovery : public TeamFixture {
 protected:
  void SetUp() override { manager_ = setup_manager(); }

  struct Timed {
    HttpReply reply;
    std::chrono::steady_clock::duration took;
  };
  Timed recover(const std::string& username, const std::string& code, const std::string& new_password = kFreshPassword,
                const std::string& device = "home-pc") {
    auto started = std::chrono::steady_clock::now();
    auto reply = server_.call({.method = "POST",
                               .path = "/api/recover",
                               .headers = {"content-type: application/json", "idempotency-key: recover-form-1"},
                               .body = Json{{"username", username},
                                            {"code", code},
                                            {"new_password", new_password},
                                            {"device", device}}
                                           .dump()});
    return {reply, std::chrono::steady_clock::now() - started};
  }
  std::string stored_code_hash() { return server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'recovery_hash'"); }

  Manager manager_;
};

struct CodeForm {
  std::string name;
  std::function<std::string(const std::string&)> typed;
};

TEST_F(TeamRecovery, ShownBareLowerCaseAndSpacedFormsOfTheCodeAllRecover) {
  const std::vector<CodeForm> forms = {
      {"shown", [](const std::string& c) { return c; }},
      {"without dashes", [](const std::string& c) { return std::regex_replace(c, std::regex("-"), ""); }},
      {"lower case", [](const std::string& c) {
         std::string s = c;
         for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
         return s;
       }},
      {"blanks between the groups", [](const std::string& c) { return std::regex_replace(c, std::regex("-"), " "); }},
  };
  std::string code = manager_.recovery_code;
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    auto done = recover(" MANAGER\t", form.typed(code));
    ASSERT_EQ(done.reply.status, 200) << done.reply.body;
    code = done.reply.json()["recovery_code"];
  }
  EXPECT_EQ(audit_lines("user.recover"), 4);
  EXPECT_EQ(audit_lines("user.recover_failed"), 0);
}

TEST_F(TeamRecovery, SuccessResetsTheManagerEndsOldSessionsAndReplacesTheCode) {
  LogCapture log;
  std::string other = open_session(manager_.id, "tablet");
  server_.exec("UPDATE users SET must_change_password = 1, failed_logins = 3, locked_until = ?1, pin_hash = 'pin-hash', "
       "failed_pins = 2 WHERE id = ?2",
       at(600s), manager_.id);
  // Recovery works while the clock guard stops saving.
  lock_clock();
  server_.clock().advance(1s);

  auto done = recover("manager", manager_.recovery_code, kFreshPassword, "  ");
  ASSERT_EQ(done.reply.status, 200) << done.reply.body;
  Json answer = done.reply.json();
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"recovery_code", "token", "user"}));
  EXPECT_TRUE(std::regex_match(answer["recovery_code"].get<std::string>(), kShownCode));
  EXPECT_NE(answer["recovery_code"], manager_.recovery_code);
  EXPECT_TRUE(std::regex_match(answer["token"].get<std::string>(), kHexToken));
  EXPECT_EQ(answer["user"]["username"], "manager");
  EXPECT_EQ(answer["user"]["role"], "admin");
  EXPECT_EQ(answer["user"]["must_change_password"], false);

  EXPECT_FALSE(signed_in(manager_.token));
  EXPECT_FALSE(signed_in(other));
  EXPECT_TRUE(signed_in(answer["token"]));
  EXPECT_EQ(server_.rows("SELECT device FROM sessions"), Json::parse(R"([{"device":"unknown"}])"));
  EXPECT_EQ(server_.rows("SELECT must_change_password, failed_logins, locked_until, pin_hash, failed_pins, version, "
                 "password_changed_at FROM users WHERE id = ?1",
                 manager_.id),
            Json::array({{{"must_change_password", 0},
                          {"failed_logins", 0},
                          {"locked_until", nullptr},
                          {"pin_hash", "pin-hash"},
                          {"failed_pins", 2},
                          {"version", 2},
                          {"password_changed_at", now().rfc3339()}}}));
  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.recover");
  EXPECT_EQ(line["actor"], "manager");
  EXPECT_EQ(line["device"], "unknown");
  EXPECT_EQ(line["entity_id"], std::to_string(manager_.id));
  EXPECT_TRUE(line["before"].is_null());
  EXPECT_TRUE(line["after"].is_null());
  EXPECT_TRUE(log.contains(fmt::format(" WARN dremo_team::auth: account recovered with the recovery code user={} "
                                       "device=\"unknown\"\n",
                                       manager_.id)))
      << log.text();
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM idempotency"), 0);
  EXPECT_EQ(login("manager", kFreshPassword).status, 200);

  // The used code no longer works; the new one does.
  auto reused = recover("manager", manager_.recovery_code, "brass-harbour-93");
  EXPECT_EQ(reused.reply.status, 422);
  EXPECT_EQ(reused.reply.json()["error"], kRecoveryRefused);
  EXPECT_EQ(recover("manager", answer["recovery_code"], "brass-harbour-93").reply.status, 200);
}

enum class Named { Manager, Employee, Nobody };

struct RecoveryFailure {
  std::string name;
  std::string username;  // as typed
  std::string actor;     // as trimmed
  std::string prepare;   // SQL run first, if any
  bool right_code;
  Named audited;  // whose id the failure line names
};

class TeamRecoveryFailures : public TeamRecovery, public ::testing::WithParamInterface<RecoveryFailure> {};

TEST_P(TeamRecoveryFailures, AnswerTheCommonTextAfterOneSecondAndChangeNothing) {
  const auto& c = GetParam();
  std::int64_t employee = staff("sara", "employee").id;
  if (!c.prepare.empty()) server_.exec(c.prepare);
  std::string typed = manager_.recovery_code;
  if (!c.right_code) typed[0] = typed[0] == 'A' ? 'B' : 'A';
  Json users_before = server_.rows("SELECT * FROM users ORDER BY id");
  Json meta_before = server_.rows("SELECT * FROM meta WHERE key = 'recovery_hash'");
  Json sessions_before = server_.rows("SELECT * FROM sessions ORDER BY rowid");

  auto failed = recover(c.username, typed);
  EXPECT_EQ(failed.reply.status, 422);
  EXPECT_EQ(failed.reply.json()["error"], kRecoveryRefused);
  // The server's own one-second wait: a lower bound, never a speed check.
  EXPECT_GE(failed.took, 1s);

  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.recover_failed");
  EXPECT_EQ(line["actor"], c.actor);
  EXPECT_EQ(line["device"], "home-pc");
  std::int64_t named = c.audited == Named::Manager ? manager_.id : c.audited == Named::Employee ? employee : 0;
  EXPECT_EQ(line["entity_id"], std::to_string(named));
  EXPECT_TRUE(line["after"].is_null());
  EXPECT_EQ(audit_lines("user.recover_failed"), 1);
  EXPECT_EQ(server_.rows("SELECT * FROM users ORDER BY id"), users_before);
  EXPECT_EQ(server_.rows("SELECT * FROM meta WHERE key = 'recovery_hash'"), meta_before);
  EXPECT_EQ(server_.rows("SELECT * FROM sessions ORDER BY rowid"), sessions_before);
}

INSTANTIATE_TEST_SUITE_P(
    Team, TeamRecoveryFailures,
    ::testing::Values(
        RecoveryFailure{"OneSymbolChanged", "manager", "manager", "", false, Named::Manager},
        RecoveryFailure{"UnknownUserName", " nobody ", "nobody", "", true, Named::Nobody},
        RecoveryFailure{"InactiveManager", "Manager", "Manager", "UPDATE users SET active = 0 WHERE username = 'manager'",
                        true, Named::Nobody},
        RecoveryFailure{"EmployeeAccountWithTheRightCode", "sara", "sara", "", true, Named::Employee},
        RecoveryFailure{"NoStoredCode", "manager", "manager", "DELETE FROM meta WHERE key = 'recovery_hash'", true,
                        Named::Manager}),
    [](const auto& info) { return info.param.name; });

TEST_F(TeamRecovery, WeakNewPasswordIsRefusedAtOnceAndLeavesTheCodeValid) {
  std::string hash = stored_code_hash();
  auto weak = recover("manager", manager_.recovery_code, "manager123");
  EXPECT_EQ(weak.reply.status, 422);
  EXPECT_EQ(weak.reply.json()["error"], kWeak);
  auto short_one = recover("manager", manager_.recovery_code, "a1b2");
  EXPECT_EQ(short_one.reply.json()["error"], kTooShort);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), 1);  // the setup line only
  EXPECT_EQ(stored_code_hash(), hash);
  EXPECT_TRUE(signed_in(manager_.token));
  EXPECT_EQ(recover("manager", manager_.recovery_code).reply.status, 200);
}

// The second's wait after a wrong code is served outside the account's turn:
// a right code sent while wrong ones for this and other names wait answers
// before any of them, instead of queueing behind their waits.
TEST_F(TeamRecovery, WaitsAfterWrongCodesHoldUpNoOtherAttempt) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::string> names = {"manager", "nobody", "MANAGER", "sara", "manager", "someone"};
  std::vector<std::future<std::pair<HttpReply, Clock::time_point>>> wrong;
  for (std::size_t i = 0; i < names.size(); ++i) {
    wrong.push_back(std::async(std::launch::async, [&, i] {
      auto reply = recover(names[i], "AAAAA-AAAAA-AAAAA-AAAA" + std::to_string(2 + i)).reply;
      return std::pair{reply, Clock::now()};
    }));
  }
  std::this_thread::sleep_for(300ms);  // the wrong ones are in their wait
  auto right = recover("manager", manager_.recovery_code);
  auto right_at = Clock::now();
  EXPECT_EQ(right.reply.status, 200) << right.reply.body;
  for (auto& w : wrong) {
    auto [reply, at] = w.get();
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(error_of(reply), kRecoveryRefused);
    EXPECT_LT(right_at, at) << "the right code waited behind a wrong one";
  }
  EXPECT_EQ(audit_lines("user.recover_failed"), static_cast<std::int64_t>(names.size()));
}

TEST_F(TeamRecovery, ParallelUsesOfOneCodeRecoverOnlyOnce) {
  auto replies = in_parallel(3, [this](int) { return recover("manager", manager_.recovery_code).reply; });
  EXPECT_EQ(count_statuses(replies), (std::map<long, int>{{200, 1}, {422, 2}}));
  EXPECT_EQ(audit_lines("user.recover"), 1);
  EXPECT_EQ(sessions_of(manager_.id), 1);
}

TEST_F(TeamRecovery, RotationNeedsTheManagerRoleAndItsPasswordAndRetiresTheOldCode) {
  Account sup = staff("sami", "supervisor");
  grant("supervisor", "users.manage");
  // The role is judged before the password is looked at.
  auto by_supervisor = post("/api/admin/recovery-code", sup, Json{{"password", "wrong"}});
  EXPECT_EQ(by_supervisor.status, 403);
  EXPECT_EQ(by_supervisor.json()["error"], kForbidden);

  std::string hash = stored_code_hash();
  auto wrong = post("/api/admin/recovery-code", manager_, Json{{"password", "not-my-password"}});
  EXPECT_EQ(wrong.status, 422);
  EXPECT_EQ(wrong.json()["error"], "كلمة المرور غير صحيحة");
  EXPECT_EQ(stored_code_hash(), hash);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), 1);
  auto missing = post("/api/admin/recovery-code", manager_, Json::object());
  EXPECT_EQ(missing.body, "Failed to deserialize the JSON body into the target type: missing field `password`");

  // Rotation works while the clock guard stops saving; its key is ignored.
  lock_clock();
  auto rotated = post("/api/admin/recovery-code", manager_, Json{{"password", kManagerPassword}},
                      {"idempotency-key: rotate-form-1"});
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  EXPECT_EQ(keys_of(rotated.json()), (std::vector<std::string>{"recovery_code"}));
  std::string fresh = rotated.json()["recovery_code"];
  EXPECT_TRUE(std::regex_match(fresh, kShownCode));
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM idempotency"), 0);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "recovery.rotate");
  EXPECT_EQ(line["entity"], "user");
  EXPECT_EQ(line["entity_id"], std::to_string(manager_.id));
  EXPECT_TRUE(line["before"].is_null());
  EXPECT_TRUE(line["after"].is_null());

  EXPECT_EQ(recover("manager", manager_.recovery_code).reply.status, 422);
  EXPECT_EQ(recover("manager", fresh).reply.status, 200);
}

}  // namespace
}  // namespace dremo::testing
