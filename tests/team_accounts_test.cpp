// Account management over real HTTP: one's own account and sessions, staff
// accounts, the roles' permission lists, the shop's people with the
// sample-staff question, and account recovery with the recovery code.
#include <utility>

#include <gtest/gtest.h>

#include <chrono>
#include <date/date.h>
#include <fmt/format.h>
#include <map>
#include <regex>

#include "app/demo.h"
#include "log_capture.h"
#include "platform/crypto.h"
#include "parallel.h"
#include "team/team.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;
using Account = TestServer::Account;

// The three passwords have the form that the kWeak hint recommends, two words and a number, so
// they pass the strength rules wherever a test expects a different refusal. They must stay
// different from one another: the own-password route refuses a new password equal to the current
// one, and the tests change kStaffPassword into kFreshPassword.
const std::string kManagerPassword = "orange-tiger-47";
const std::string kStaffPassword = "silver-camel-82";
const std::string kFreshPassword = "copper-lantern-58";

// These texts are compared with the "error" member of the answer character by character, so
// changing the wording on the server breaks the tests here. Some statuses are shared by several
// causes, and then only the text shows which check answered.
const std::string kUnauthorized = "انتهت الجلسة، سجّل الدخول من جديد";
const std::string kForbidden = "ليست لديك صلاحية لهذه العملية؛ اطلب من المدير";
const std::string kChangePassword = "اختر كلمة مرور جديدة خاصة بك أولًا";
const std::string kNotFound = "غير موجود";
// kTaken and kStale both arrive with status 409. A test that checked the status alone could not
// tell a duplicate name from a save over an outdated version.
const std::string kTaken = "القيمة مسجّلة مسبقًا";
const std::string kStale = "حفظ جهاز آخر تعديلًا على هذا السجل للتو؛ أعد فتحه لترى التعديل ثم احفظ من جديد";
const std::string kTooShort = "كلمة المرور 8 أحرف على الأقل";
const std::string kWeak =
    "كلمة المرور سهلة التخمين (شائعة أو تشبه الاسم)؛ اجمع كلمتين أو أكثر مع أرقام، مثل: شمس-بحر-47";
const std::string kBadRole = "الدور يجب أن يكون مدير أو مشرف أو موظف أو مشاهد";
const std::string kOwnAccount = "لا يمكنك إيقاف حسابك أو تغيير دورك بنفسك؛ اطلب ذلك من المدير";
const std::string kRecoveryRefused = "اسم المستخدم أو رمز الاسترداد غير صحيح؛ الرمز يعمل لحساب المدير فقط";
const std::string kClockLocked = "تاريخ الحاسبة الرئيسية غير موثوق؛ الحفظ متوقف حتى يؤكد المدير التاريخ";
const std::string kNotSample = "اختر من الأسماء التجريبية فقط";

// The five staff names of the demo data, in its order.
const std::vector<std::string> kDemoNames = {"أحمد كريم", "زينب علي", "حسين جبار", "مريم", "مصطفى حسن"};

// The form of a session token: 64 lower-case hexadecimal digits, which is 32 bytes at two digits
// each. It is used with regex_match, so the whole text has to fit, not just a part of it.
const std::regex kHexToken("[0-9a-f]{64}");
const std::regex kShownCode("[A-HJ-NP-Z2-9]{5}(-[A-HJ-NP-Z2-9]{5}){3}");

// Derives from Account so that a manager can be passed wherever a helper takes the calling
// account. The code has to be kept from the setup answer, because the database holds it only as a
// hash.
struct Manager : Account {
  std::string recovery_code;
};

// Gives the member names in the object's own iteration order. The expected lists are written
// alphabetically and compared whole, so a member added to or dropped from an answer fails the
// test.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// Each test gets a new fixture and with it its own server and database, so absolute counts such as
// "no audit line" hold. Requests under test go over HTTP, while preparation and inspection mostly
// use SQL directly. The difference matters for the audit log: setup_manager() leaves one line
// there, staff(), open_session() and grant() leave none.
class TeamAccounts : public ::testing::Test {
 protected:
  // Reads the server's clock, not the machine's. Tests compare stored stamps with now() for
  // equality, which needs a clock that stands still between the request and the check and moves
  // when a test calls advance().
  LocalTime now() const { return server_.state().clock->now(); }
  // Takes an offset in either direction: at(-60s) is a minute ago, at(600s) ten minutes ahead.
  // Hours convert to seconds without loss, so at(-13h) works too.
  std::string at(std::chrono::seconds from_now) const { return now().plus(from_now).rfc3339(); }

  // The one path for requests made on behalf of an account; get, post and put all end here. Tests
  // that need a hand-written or absent authorization header use server_.call() instead.
  HttpReply send(const std::string& method, const std::string& path, const Account& who,
                 const std::optional<Json>& body = std::nullopt, std::vector<std::string> headers = {}) {
    return server_.send(method, path, who, body, std::move(headers));
  }
  HttpReply get(const std::string& path, const Account& who) { return send("GET", path, who); }
  HttpReply post(const std::string& path, const Account& who, const std::optional<Json>& body = std::nullopt,
                 std::vector<std::string> headers = {}) {
    return send("POST", path, who, body, std::move(headers));
  }
  HttpReply put(const std::string& path, const Account& who, const Json& body) { return send("PUT", path, who, body); }
  // The token alone identifies the caller, so id 0 and an empty name will do. /api/me also answers
  // accounts that still have to change their password, so a pending change does not read as signed
  // out. Any status other than 200 counts as not signed in.
  bool signed_in(const std::string& token) { return get("/api/me", Account{0, token, ""}).status == 200; }

  // Matches the whole action text: a count of "user.update" leaves out lines with the action
  // "user.update+password".
  std::int64_t audit_lines(const std::string& action) {
    return server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log WHERE action = ?1", action);
  }
  // Picks the line with the highest seq, so it must be read before another request writes one. The
  // before and after columns hold JSON as text or null, which is why tests parse them or compare
  // them with a literal string.
  Json last_audit() {
    return server_.rows("SELECT action, actor, device, entity, entity_id, before, after FROM audit_log ORDER BY seq DESC "
                "LIMIT 1")[0];
  }
  // Counts stored rows whatever their age, so a session that has idled out still counts until
  // something deletes it. signed_in() answers the other question, whether the server accepts a
  // token.
  std::int64_t sessions_of(std::int64_t user) {
    return server_.scalar<std::int64_t>("SELECT count(*) FROM sessions WHERE user_id = ?1", user);
  }
  // The latest time seen lies an hour ahead: the clock guard stops saving.
  void lock_clock() {
    // The upsert works whether or not the server has already stored its latest time. With the
    // stored value 3600 seconds ahead of the current clock, time appears to have run backwards,
    // and saves answer kClockLocked from the next request on.
    server_.exec("INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1)\n"
         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
         at(3600s));
  }
  // Writes the permission row directly, without an audit line and without the checks of PUT
  // /api/roles. The tests rely on it taking effect at the next request of accounts that are
  // already signed in.
  void grant(const std::string& role, const std::string& perm) {
    server_.exec("INSERT INTO role_permissions (role, perm) VALUES (?1, ?2)", role, perm);
  }

  // Goes through the real setup route, because its answer is where the first recovery code appears
  // in clear text. Setup also signs the manager in, writes one audit line and adds the display
  // name to the people, which tests that count lines or people have to allow for.
  Manager setup_manager(const std::string& username = "manager") {
    auto reply = server_.call({.method = "POST",
                               .path = "/api/setup",
                               .headers = {"content-type: application/json"},
                               .body = Json{{"username", username},
                                            {"display_name", "المدير"},
                                            {"password", kManagerPassword},
                                            {"device", "office"}}
                                           .dump()});
    // Throws instead of using ASSERT_EQ, because the fatal gtest assertions can only be used in
    // functions returning void. The exception ends the test with the server's answer in its
    // message.
    if (reply.status != 200) throw std::runtime_error("setup: " + reply.body);
    Json j = reply.json();
    Manager m;
    m.id = j["user"]["id"];
    m.token = j["token"];
    m.username = username;
    m.recovery_code = j["recovery_code"];
    return m;
  }

  // An account with a real password and one session.
  Account staff(const std::string& username, const std::string& role, const std::string& password = kStaffPassword,
                int must_change = 0) {
    // The insert and last_insert_rowid() must share one connection, since SQLite remembers the
    // last row id per connection. Writing the row directly skips the role and password rules and
    // leaves no audit line. Unlike an account made through /api/users, this one has no pending
    // password change unless must_change is 1. The password is really hashed, so login() works
    // with it.
    auto c = server_.db();
    auto made = c->execute(
        "INSERT INTO users (username, display_name, role, password_hash, created_at, must_change_password)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        username, "اسم " + username, role, *hash_password(password), now().rfc3339(), must_change);
    if (!made) throw std::runtime_error(made.error().describe());
    std::int64_t id = c->last_insert_rowid();
    return Account{id, open_session(id), username};
  }

  // A further session of the user, written directly; gives its token.
  std::string open_session(std::int64_t user, const std::string& device = "counter",
                           std::optional<std::string> last_seen = std::nullopt) {
    // Only the SHA-256 of the token goes into the table, as the column token_hash says; the
    // returned text is the only copy of the token itself. Without a last_seen the session counts
    // as used just now. A value in the past builds an idle session or fixes its place in the list.
    std::string token = random_hex(32);
    std::string created = now().rfc3339();
    server_.exec("INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen) VALUES (?1, ?2, ?3, ?4, ?5)",
         sha256_hex(token), user, device, created, last_seen.value_or(created));
    return token;
  }
  // The rowid is the id that /api/sessions lists and that the revoke path expects. It has to be
  // looked up while the session still exists, because the row is gone after a revoke.
  std::int64_t session_id(const std::string& token) {
    return server_.scalar<std::int64_t>("SELECT rowid FROM sessions WHERE token_hash = ?1", sha256_hex(token));
  }

  // Sends no token and no device. The tests see three outcomes: 200 with a further session's
  // token, 422 for a wrong password, and 429 while the account is locked even if the password is
  // right.
  HttpReply login(const std::string& username, const std::string& password) {
    return server_.call({.method = "POST",
                         .path = "/api/login",
                         .headers = {"content-type: application/json"},
                         .body = Json{{"username", username}, {"password", password}}.dump()});
  }

  TestServer server_;
};

// --- Own account ------------------------------------------------------------------

using OwnAccount = TeamAccounts;

// The account is made with staff() rather than through setup, so no shop name has been stored and
// the first answer shows the defaults. The single "write" permission comes from the seeded
// employee role.
TEST_F(OwnAccount, MeAnswersTheDefaultsOnAFreshShopThenTheStoredValues) {
  Account emp = staff("sara", "employee");
  auto fresh = get("/api/me", emp);
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  Json me = fresh.json();
  EXPECT_EQ(keys_of(me), (std::vector<std::string>{"shop_name", "shop_phone", "user"}));
  EXPECT_EQ(me["shop_name"], "Dremo Vevud");
  EXPECT_EQ(me["shop_phone"], "");
  // Doubled braces are literal ones for fmt. Note the types: /api/me gives must_change_password as
  // a boolean, while the /api/users answers further down give it as 0 or 1.
  EXPECT_EQ(me["user"], Json::parse(fmt::format(R"({{"display_name":"اسم sara","id":{},"must_change_password":false,
      "perms":["write"],"role":"employee","role_label":"موظف","username":"sara"}})",
                                                emp.id)));

  // A plain INSERT is enough because neither key exists yet, which also means that the values
  // checked above were defaults and not stored rows.
  server_.exec("INSERT INTO meta (key, value) VALUES ('shop_name', 'محل النور'), ('shop_phone', '07701112222')");
  me = get("/api/me", emp).json();
  EXPECT_EQ(me["shop_name"], "محل النور");
  EXPECT_EQ(me["shop_phone"], "07701112222");
}

// One row of the refusal table. The name becomes part of the gtest name, so it may hold only ASCII
// letters, digits and underscores and must be unique within the table.
struct PasswordRefusal {
  std::string name;
  Json body;
  std::string error;  // the JSON "error", or the plain-text body when it starts "Failed"
};

class OwnAccountPasswordRefusals : public TeamAccounts, public ::testing::WithParamInterface<PasswordRefusal> {};

TEST_P(OwnAccountPasswordRefusals, AnswerTheFirstFailingCheckAndChangeNothing) {
  const auto& c = GetParam();
  Account emp = staff("sara", "employee");
  // A second session, so that the test can show that a refused change does not sign out other
  // devices, as a successful one does.
  std::string other = open_session(emp.id, "tablet");
  Json before = server_.rows("SELECT password_hash, version, must_change_password FROM users WHERE id = ?1", emp.id);

  auto reply = post("/api/me/password", emp, c.body);
  EXPECT_EQ(reply.status, 422);
  // Two kinds of refusal share status 422. A body that does not fit the expected fields is
  // answered in plain text beginning with "Failed", which would not parse as JSON; the rules
  // themselves answer with an "error" member.
  if (c.error.starts_with("Failed")) EXPECT_EQ(reply.body, c.error);
  else EXPECT_EQ(reply.json()["error"], c.error) << reply.body;

  EXPECT_EQ(server_.rows("SELECT password_hash, version, must_change_password FROM users WHERE id = ?1", emp.id), before);
  EXPECT_TRUE(signed_in(other));
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), 0);
}

// The rows fix the order of the checks: readable body, new equal to current, current password
// right, then strength. "nope" with "abc" breaks two rules and has to report the current password.
// "abc1234" has 7 characters, one below the limit of 8, while "sarasara12" has 10 and so reaches
// the check against the user name, which it merely repeats.
INSTANTIATE_TEST_SUITE_P(
    OwnAccount, OwnAccountPasswordRefusals,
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

// The employee holds three sessions: the one from staff(), the tablet and the phone. The change is
// sent with the first, so the other two end and the answer counts 2. The manager is there to show
// that another user's session stays.
TEST_F(OwnAccount, PasswordChangeKeepsOnlyThePresentedSessionAndClearsThePendingChange) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee", kStaffPassword, 1);
  std::string tablet = open_session(emp.id, "tablet");
  std::string phone = open_session(emp.id, "phone");
  std::string before_at = now().rfc3339();
  // Moves the clock on so that the stamp of the change differs from the time at which the account
  // was made. Without the step, a password_changed_at equal to the creation time would pass as
  // well.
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
  // staff() leaves the version to the column's default of 1, and a password change counts as one
  // change of the account, which makes 2.
  EXPECT_EQ(row["version"], 2);
  EXPECT_EQ(row["password_changed_at"], now().rfc3339());
  EXPECT_NE(row["password_changed_at"], before_at);

  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.password");
  EXPECT_EQ(line["actor"], "sara");
  EXPECT_EQ(line["entity"], "user");
  EXPECT_EQ(line["entity_id"], std::to_string(emp.id));
  EXPECT_TRUE(line["before"].is_null());
  EXPECT_EQ(line["after"], R"({"other_sessions_ended":2})");

  EXPECT_EQ(login("sara", kStaffPassword).status, 422);
  EXPECT_EQ(login("sara", kFreshPassword).status, 200);
  // The pending change is gone, so the gate serves every route again.
  EXPECT_EQ(get("/api/people", emp).status, 200);
}

// A logout request described by its raw headers. They are written by hand because the cases are
// about headers that are missing, misspelt or unusable.
struct SilentLogout {
  std::string name;
  std::vector<std::string> headers;
};

// Logout answers 200 with the same body in all four cases, so the reply does not show whether a
// session was found; only the database does. The cases cover no header, a scheme in the wrong
// letter case, a byte above 0x7F after a real token, and a token of the right form that belongs to
// nobody.
TEST_F(OwnAccount, LogoutWithoutAUsableBearerHeaderEndsNothingAndWritesNothing) {
  Account emp = staff("sara", "employee");
  const std::vector<SilentLogout> cases = {
      {"no header", {}},
      {"prefix in lower case", {"authorization: bearer " + emp.token}},
      {"a byte outside visible ASCII", {"authorization: Bearer " + emp.token + "\x80"}},
      {"token naming no session", {"authorization: Bearer " + std::string(64, 'e')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = server_.call({.method = "POST", .path = "/api/logout", .headers = c.headers});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
  }
  EXPECT_TRUE(signed_in(emp.token));
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), 0);
}

TEST_F(OwnAccount, LogoutEndsEvenAnExpiredSessionAndRecordsIt) {
  Account emp = staff("sara", "employee");
  // Idle past the twelve hours: the session check would refuse it.
  std::string stale = open_session(emp.id, "old-pc", at(-13h));

  // Logout finds the session by its token without applying the idle limit, so the 13-hour-old one
  // can still be ended. The count of 1 afterwards is the live session from staff(). The actor and
  // the device of the audit line are those of the ended session, here sara and "old-pc".
  auto reply = server_.call({.method = "POST", .path = "/api/logout", .headers = {"authorization: Bearer " + stale}});
  EXPECT_EQ(reply.body, R"({"ok":true})");
  EXPECT_EQ(sessions_of(emp.id), 1);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.logout");
  EXPECT_EQ(line["actor"], "sara");
  EXPECT_EQ(line["device"], "old-pc");
  EXPECT_EQ(line["entity_id"], std::to_string(emp.id));
  EXPECT_TRUE(line["after"].is_null());

  // The live session signs out the same way; the other one stays gone.
  EXPECT_EQ(post("/api/logout", emp).body, R"({"ok":true})");
  EXPECT_FALSE(signed_in(emp.token));
  EXPECT_EQ(audit_lines("user.logout"), 2);
}

TEST_F(OwnAccount, LogoutAllEndsTheCallingSessionTooAndNobodyElses) {
  Account emp = staff("sara", "employee");
  open_session(emp.id, "tablet");
  Account other = staff("omar", "employee");

  // Two sessions exist, the calling one and the tablet, and both are counted. The caller's own row
  // is gone too, so its very next request gets 401.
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

TEST_F(OwnAccount, ViewerWithPendingPasswordChangeUsesEveryOwnAccountRoute) {
  Account viewer = staff("vera", "viewer", kStaffPassword, 1);
  std::string tablet = open_session(viewer.id, "tablet");
  // Other routes are closed until the password is changed.
  EXPECT_EQ(get("/api/people", viewer).json()["error"], kChangePassword);

  // The order of these calls matters. The tablet has to be revoked while its row still exists, and
  // logout-all comes after the calls that need a valid session, because it ends the calling one.
  // The final logout then carries a dead token and still answers 200. The viewer role is seeded
  // without permissions, so none of these routes asks for one.
  EXPECT_EQ(get("/api/me", viewer).status, 200);
  EXPECT_EQ(get("/api/sessions", viewer).json().size(), 2u);
  EXPECT_EQ(post(fmt::format("/api/sessions/{}/revoke", session_id(tablet)), viewer).status, 200);
  EXPECT_EQ(post("/api/me/password", viewer, Json{{"current", kStaffPassword}, {"new", kFreshPassword}}).status, 200);
  EXPECT_EQ(post("/api/me/logout-all", viewer).status, 200);
  EXPECT_EQ(post("/api/logout", viewer).status, 200);
}

// The session is checked before anything else in the request. The POST body lacks the field `new`
// and one path has "x" in place of a number, yet the answer is 401 and not the 422 or 400 that a
// signed-in caller would get. Logout is the exception: it has no session check and answers ok.
TEST_F(OwnAccount, UnknownTokenGets401OnEveryRouteWithASessionCheck) {
  Account nobody{0, std::string(64, 'f'), ""};
  for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{{"GET", "/api/me"},
                                                                              {"POST", "/api/me/password"},
                                                                              {"POST", "/api/me/logout-all"},
                                                                              {"GET", "/api/sessions"},
                                                                              {"POST", "/api/sessions/1/revoke"},
                                                                              {"POST", "/api/sessions/x/revoke"}}) {
    SCOPED_TRACE(method + " " + path);
    std::optional<Json> body;
    if (method == "POST") body = Json{{"current", "a"}};
    auto reply = send(method, path, nobody, body);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.json()["error"], kUnauthorized);
  }
  EXPECT_EQ(post("/api/logout", nobody).body, R"({"ok":true})");
}

TEST_F(OwnAccount, PasswordChangeAndSignOutsWorkWhileTheClockGuardStopsSaving) {
  Account emp = staff("sara", "supervisor");
  std::string tablet = open_session(emp.id, "tablet");
  lock_clock();
  // Shows that the guard is really active before the exceptions are tried. The account is a
  // supervisor because that role holds people.manage, so a missing permission cannot be what
  // refuses this save.
  EXPECT_EQ(post("/api/people", emp, Json{{"name", "x"}}).json()["error"], kClockLocked);
  EXPECT_EQ(post("/api/me/password", emp, Json{{"current", kStaffPassword}, {"new", kFreshPassword}}).status, 200);
  EXPECT_EQ(post("/api/me/logout-all", emp).status, 200);
  EXPECT_EQ(audit_lines("user.password"), 1);
  EXPECT_EQ(audit_lines("user.logout_all"), 1);
}

// --- Sessions -------------------------------------------------------------------

using Sessions = TeamAccounts;

TEST_F(Sessions, EmployeeSeesOwnSessionsAndManagerEveryOneNewestFirst) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  // The clock stands still, so sessions opened one after another would carry equal stamps and have
  // no defined order. Setting them apart gives: manager now, sara 10 seconds ago, omar 30, sara's
  // tablet 60, the manager's old PC 3600. The manager's list below must come in exactly that
  // order.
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
    // Adding up the flags proves that exactly one session is marked as current; the check of
    // all[0] then shows that it is the caller's.
    current += s["current"].get<int>();
  }
  EXPECT_EQ(order, (std::vector<std::int64_t>{session_id(manager.token), session_id(emp.token), session_id(other.token),
                                              session_id(emp_tablet), session_id(manager_old)}));
  EXPECT_EQ(current, 1);
  EXPECT_EQ(all[0]["current"], 1);

  // users.manage given to a role shows everyone's.
  Account sup = staff("sami", "supervisor");
  EXPECT_EQ(get("/api/sessions", sup).json().size(), 1u);
  // Before the grant the supervisor sees one session, the own one. With users.manage the list
  // holds the five from above plus that one, so 6.
  grant("supervisor", "users.manage");
  EXPECT_EQ(get("/api/sessions", sup).json().size(), 6u);
}

// Three rules meet here: ending one's own session needs no permission, ending another person's
// needs users.manage, and a manager's session can be ended by another manager but not by a
// supervisor, even one who holds users.manage.
TEST_F(Sessions, RevokeFollowsOwnerPermissionAndManagerRules) {
  Manager manager = setup_manager();
  std::string manager_tablet = open_session(manager.id, "tablet");
  Account second_manager = staff("boss2", "admin");
  Account emp = staff("sara", "employee");
  std::string emp_tablet = open_session(emp.id, "tablet");
  Account omar = staff("omar", "employee");
  Account sup = staff("sami", "supervisor");
  grant("supervisor", "users.manage");

  // One attempt to end a session. The owner is given separately from the caller because the audit
  // line records both: the caller as actor and the owner as entity_id.
  struct Case {
    std::string name;
    Account caller;
    std::string target;  // the token of the session to end
    std::int64_t owner;
    std::string device;
    long status;
  };
  // The cases share their sessions and run in this order. sara's tablet and the manager's tablet
  // are each refused once and then ended by a later case, so the refused attempts have to stand
  // before the successful ones.
  const std::vector<Case> cases = {
      {"another person's without users.manage", omar, emp_tablet, emp.id, "tablet", 403},
      {"a manager's by a supervisor holding users.manage", sup, manager_tablet, manager.id, "tablet", 403},
      {"an employee's by a supervisor holding users.manage", sup, emp_tablet, emp.id, "tablet", 200},
      {"a manager's by another manager", second_manager, manager_tablet, manager.id, "tablet", 200},
      {"one's own current session", omar, omar.token, omar.id, "counter", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row id is read before the request, since after a successful revoke there is no row left
    // to look up. The number of audit lines is taken at the same point, so that a refusal can be
    // shown to add none.
    std::int64_t id = session_id(c.target);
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
      Json device = {{"device", c.device}};
      EXPECT_EQ(line["before"], device.dump());
      EXPECT_TRUE(line["after"].is_null());
    } else {
      EXPECT_EQ(reply.json()["error"], kForbidden);
      EXPECT_TRUE(signed_in(c.target));
      EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), lines);
    }
  }

  auto missing = post("/api/sessions/999999/revoke", manager);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], kNotFound);
  // An id that is no number already fails when the path is read, with 400 and a plain text. A
  // number without a session gets 404 with the usual JSON error.
  auto letters = post("/api/sessions/abc/revoke", manager);
  EXPECT_EQ(letters.status, 400);
  EXPECT_TRUE(letters.body.starts_with("Invalid URL: ")) << letters.body;
}

// --- User accounts ---------------------------------------------------------------

using Users = TeamAccounts;

// The complete set of members in an account answer. It is compared for equality, so a column such
// as password_hash appearing in the answer would fail the tests that use this list.
const std::vector<std::string> kUserKeys = {"active",        "created_at", "display_name",
                                            "id",            "locked_until", "must_change_password",
                                            "password_changed_at", "role", "username",
                                            "version"};

// Neither the employee nor the supervisor role is seeded with users.manage, so both are refused on
// all three routes. Sending a complete, valid body makes the permission the only thing left to
// refuse.
TEST_F(Users, EveryRouteNeedsUsersManage) {
  Account emp = staff("sara", "employee");
  Account sup = staff("sami", "supervisor");
  Json body{{"username", "new1"}, {"display_name", "جديد"}, {"role", "employee"}, {"password", kFreshPassword}};
  for (const Account& who : {emp, sup}) {
    SCOPED_TRACE(who.username);
    // The braced list sends all three requests before the loop body runs, so the checks look at
    // finished replies. The user count after both loops then shows that none of the POST requests
    // made an account.
    for (auto reply : {get("/api/users", who), post("/api/users", who, body),
                       put(fmt::format("/api/users/{}", emp.id), who, body)}) {
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(reply.json()["error"], kForbidden);
    }
  }
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM users"), 2);
  grant("supervisor", "users.manage");
  EXPECT_EQ(get("/api/users", sup).status, 200);
}

struct CreateRefusal {
  std::string name;
  bool by_supervisor;  // a supervisor whose role holds users.manage, else the manager
  Json body;
  long status;
  std::string error;  // the JSON "error", or the plain body when it starts "Failed"
};

class UsersCreateRefusals : public TeamAccounts, public ::testing::WithParamInterface<CreateRefusal> {};

TEST_P(UsersCreateRefusals, AnswerTheFirstFailingCheckAndCreateNothing) {
  const auto& c = GetParam();
  Manager manager = setup_manager();
  Account sup = staff("sami", "supervisor");
  grant("supervisor", "users.manage");
  // The counts are taken after the preparation, because the setup has already made an account and
  // an audit line. The test compares with them instead of with zero.
  std::int64_t accounts = server_.scalar<std::int64_t>("SELECT count(*) FROM users");
  std::int64_t lines = server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log");

  auto reply = post("/api/users", c.by_supervisor ? sup : manager, c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  if (c.error.starts_with("Failed")) EXPECT_EQ(reply.body, c.error);
  else EXPECT_EQ(reply.json()["error"], c.error) << reply.body;
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM users"), accounts);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Users, UsersCreateRefusals,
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

TEST_F(Users, NewAccountStartsInThePasswordChangeStateWithTrimmedNames) {
  Manager manager = setup_manager();
  // The body omits `active` and contains a field the server does not know. The account comes out
  // active and the extra field is ignored, so a client that sends more than needed is not refused.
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
  EXPECT_EQ(account["active"], 1);
  // The password was chosen by somebody else, so the account starts with a pending change and
  // password_changed_at stays null. The login below works, but the people list answers
  // kChangePassword.
  EXPECT_EQ(account["must_change_password"], 1);
  EXPECT_EQ(account["version"], 1);
  EXPECT_TRUE(account["password_changed_at"].is_null());
  EXPECT_TRUE(account["locked_until"].is_null());
  EXPECT_EQ(account["created_at"], now().rfc3339());

  Json line = last_audit();
  EXPECT_EQ(line["action"], "user.create");
  EXPECT_EQ(line["actor"], "manager");
  EXPECT_EQ(line["entity_id"], std::to_string(account["id"].get<std::int64_t>()));
  EXPECT_TRUE(line["before"].is_null());
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), account);

  // The first password signs in, and then only the password change is open.
  auto signed_in_reply = login("sara", kFreshPassword);
  ASSERT_EQ(signed_in_reply.status, 200);
  // Built from the login answer, since an account made over HTTP has no session until it signs in.
  // The login as "sara" reaches the account stored as "Sara", because the name is looked up
  // without regard to letter case.
  Account sara{account["id"], signed_in_reply.json()["token"], "Sara"};
  EXPECT_EQ(get("/api/people", sara).json()["error"], kChangePassword);

  // A manager may make another manager; an inactive account may be made.
  auto boss = post("/api/users", manager,
                   Json{{"username", "boss2"}, {"display_name", "مدير ثان"}, {"role", "admin"}, {"password", kFreshPassword},
                        {"active", false}});
  ASSERT_EQ(boss.status, 200) << boss.body;
  EXPECT_EQ(boss.json()["role"], "admin");
  EXPECT_EQ(boss.json()["active"], 0);
}

// The names are chosen so that both sort keys show. "Adam" would come first by name but is
// inactive and goes last. "Zed" comes before the Arabic name because ASCII bytes sort below the
// bytes of Arabic letters in UTF-8.
TEST_F(Users, ListPutsActiveAccountsFirstEachByDisplayName) {
  Manager manager = setup_manager();  // "المدير"
  Account b = staff("b", "employee");  // "اسم b"
  Account a = staff("a", "viewer");    // "اسم a"
  server_.exec("UPDATE users SET display_name = 'Zed' WHERE id = ?1", b.id);
  server_.exec("UPDATE users SET active = 0, display_name = 'Adam' WHERE id = ?1", a.id);
  Json list = get("/api/users", manager).json();
  std::vector<std::string> names;
  for (const auto& u : list) names.push_back(u["display_name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "المدير", "Adam"}));
  EXPECT_EQ(keys_of(list[0]), kUserKeys);
}

TEST_F(Users, NobodySwitchesOffTheirOwnAccountOrChangesTheirOwnRole) {
  Manager manager = setup_manager();
  Json before = server_.rows("SELECT * FROM users WHERE id = ?1", manager.id);
  std::string path = fmt::format("/api/users/{}", manager.id);
  // The first body keeps the role and switches the account off, the second changes the role and
  // leaves `active` out. Each breaks one half of the rule, so neither half can hide behind the
  // other.
  for (const Json& body : {Json{{"display_name", "المدير"}, {"role", "admin"}, {"active", false}},
                           Json{{"display_name", "المدير"}, {"role", "supervisor"}}}) {
    auto reply = put(path, manager, body);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.json()["error"], kOwnAccount);
  }
  EXPECT_EQ(server_.rows("SELECT * FROM users WHERE id = ?1", manager.id), before);
  EXPECT_EQ(audit_lines("user.update"), 0);

  // The own display name may change; the session stays.
  auto renamed = put(path, manager, Json{{"display_name", " أبو علي "}, {"role", "admin"}, {"active", true}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json()["display_name"], "أبو علي");
  EXPECT_TRUE(signed_in(manager.token));
}

TEST_F(Users, OnlyAManagerTouchesAManagerAccountOrGivesTheManagerRole) {
  Manager manager = setup_manager();
  Account sup = staff("sami", "supervisor");
  Account emp = staff("sara", "employee");
  grant("supervisor", "users.manage");
  // One snapshot of the whole table covers both refusals below, including versions and stamps that
  // a partly applied save would have changed.
  Json before = server_.rows("SELECT * FROM users ORDER BY id");

  // Demoting touches an account that is a manager's, promoting would create a new manager. Both
  // are closed to a supervisor with users.manage, while the same caller may turn an employee into
  // a supervisor.
  auto demote = put(fmt::format("/api/users/{}", manager.id), sup, Json{{"display_name", "x"}, {"role", "employee"}});
  EXPECT_EQ(demote.status, 403);
  auto promote = put(fmt::format("/api/users/{}", emp.id), sup, Json{{"display_name", "x"}, {"role", "admin"}});
  EXPECT_EQ(promote.status, 403);
  EXPECT_EQ(server_.rows("SELECT * FROM users ORDER BY id"), before);

  auto ok = put(fmt::format("/api/users/{}", emp.id), sup, Json{{"display_name", "سارة"}, {"role", "supervisor"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["role"], "supervisor");
  // The new role holds from the next request; the session stays.
  auto next = get("/api/users", emp);
  EXPECT_EQ(next.status, 200);

  auto missing = put("/api/users/999999", manager, Json{{"display_name", "x"}, {"role", "employee"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], kNotFound);
  auto letters = put("/api/users/abc", manager, Json{{"display_name", "x"}, {"role", "employee"}});
  EXPECT_EQ(letters.status, 400);
}

TEST_F(Users, ResetAndDeactivationEndEverySessionOfTheAccountRenameAloneNone) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  open_session(emp.id, "tablet");
  std::string path = fmt::format("/api/users/{}", emp.id);

  // Empty password: the stored one stays and so do the sessions.
  std::string hash = server_.scalar<std::string>("SELECT password_hash FROM users WHERE id = ?1", emp.id);
  // An empty password means "leave it as it is", so a form can always send the field. The hash
  // stays the same, and both sessions, the one from staff() and the tablet, survive the rename.
  auto rename = put(path, manager, Json{{"display_name", "سارة"}, {"role", "employee"}, {"password", ""}});
  ASSERT_EQ(rename.status, 200) << rename.body;
  EXPECT_EQ(server_.scalar<std::string>("SELECT password_hash FROM users WHERE id = ?1", emp.id), hash);
  EXPECT_EQ(sessions_of(emp.id), 2);
  EXPECT_EQ(last_audit()["action"], "user.update");

  // A weak reset is refused with the display name as the only extra word.
  auto weak = put(path, manager, Json{{"display_name", "zubayrqx"}, {"role", "employee"}, {"password", "zubayrqx12"}});
  EXPECT_EQ(weak.status, 422);
  EXPECT_EQ(weak.json()["error"], kWeak);
  EXPECT_EQ(sessions_of(emp.id), 2);

  // Moves the clock so that the stamp of the reset can be told from the time of the refused
  // attempt and of the creation.
  server_.clock().advance(5s);
  auto reset = put(path, manager, Json{{"display_name", "سارة"}, {"role", "employee"}, {"password", kFreshPassword}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.json()["must_change_password"], 1);
  EXPECT_EQ(reset.json()["password_changed_at"], now().rfc3339());
  EXPECT_EQ(sessions_of(emp.id), 0);
  EXPECT_TRUE(signed_in(manager.token));
  Json line = last_audit();
  // A save that also sets a password has an action of its own. The before text shows no pending
  // change and the after text equals the answer, so the log records that a reset took place; the
  // password itself is covered by the secrets test.
  EXPECT_EQ(line["action"], "user.update+password");
  EXPECT_EQ(Json::parse(line["before"].get<std::string>())["must_change_password"], 0);
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), reset.json());
  EXPECT_EQ(login("sara", kFreshPassword).status, 200);

  // Switched off: every session ends; switched on without a password: none.
  std::string again = open_session(emp.id, "tablet");
  // At this point two sessions are open again, one from the login just above and one opened
  // directly. Switching the account off has to end both, which the count of 0 confirms.
  auto off = put(path, manager, Json{{"display_name", "سارة"}, {"role", "employee"}, {"active", false}});
  EXPECT_EQ(off.json()["active"], 0);
  EXPECT_EQ(sessions_of(emp.id), 0);
  EXPECT_FALSE(signed_in(again));
  auto on = put(path, manager, Json{{"display_name", "سارة"}, {"role", "employee"}, {"active", true}});
  EXPECT_EQ(on.json()["active"], 1);
  std::string later = open_session(emp.id, "tablet");
  // Changes only the role, with neither `active` nor a password in the body. The session opened
  // after the account was switched on again survives: it is a reset or a deactivation that ends
  // sessions, not a save as such.
  EXPECT_EQ(put(path, manager, Json{{"display_name", "سارة"}, {"role", "viewer"}}).status, 200);
  EXPECT_TRUE(signed_in(later));
}

// The general account route treats the caller like anyone else: a reset ends every session,
// including the one that sent it, and demands a new password choice. /api/me/password differs in
// both points, since it keeps the calling session and clears the pending change.
TEST_F(Users, ResettingOnesOwnPasswordSignsOneOutEverywhere) {
  Manager manager = setup_manager();
  auto reply = put(fmt::format("/api/users/{}", manager.id), manager,
                   Json{{"display_name", "المدير"}, {"role", "admin"}, {"password", kFreshPassword}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_FALSE(signed_in(manager.token));
  EXPECT_EQ(reply.json()["must_change_password"], 1);
}

TEST_F(Users, EverySaveLiftsAPasswordLockout) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  // Puts the account into a lockout of ten minutes directly. The login that follows uses the right
  // password and still gets 429, which proves that the lock is in force before the save removes
  // it.
  server_.exec("UPDATE users SET failed_logins = 3, locked_until = ?1 WHERE id = ?2", at(600s), emp.id);
  ASSERT_EQ(login("sara", kStaffPassword).status, 429);

  // Sends the stored display name and role unchanged. Even so the save clears locked_until and
  // resets the counter, so a manager can unlock an account without changing anything on it.
  auto reply = put(fmt::format("/api/users/{}", emp.id), manager, Json{{"display_name", "اسم sara"}, {"role", "employee"}});
  ASSERT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.json()["locked_until"].is_null());
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT failed_logins FROM users WHERE id = ?1", emp.id), 0);
  EXPECT_EQ(login("sara", kStaffPassword).status, 200);
}

// The version walks 1, 2, 3: the save that names the stored version 1 makes 2, the stale one is
// refused and leaves 2, and the last makes 3. A null version counts as not given and skips the
// comparison, so that save goes through whatever is stored.
TEST_F(Users, StaleVersionIsRefusedAndChangesNothing) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  std::string path = fmt::format("/api/users/{}", emp.id);

  auto with_stored = put(path, manager, Json{{"display_name", "أ"}, {"role", "employee"}, {"version", 1}});
  EXPECT_EQ(with_stored.json()["version"], 2);
  // Taken after the first save, so it holds version 2. The stale request asks for a new name,
  // role, password and deactivation at once; equality with this snapshot shows that no part of it
  // was applied.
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

  auto without = put(path, manager, Json{{"display_name", "ج"}, {"role", "employee"}, {"version", nullptr}});
  EXPECT_EQ(without.json()["version"], 3);
  EXPECT_EQ(without.json()["display_name"], "ج");
}

TEST_F(Users, SavesStopWhileTheClockIsDistrustedAfterTheInputChecks) {
  Manager manager = setup_manager();
  Account emp = staff("sara", "employee");
  lock_clock();
  // The clock guard comes after the input checks: with a wrong role the answer names the role even
  // though saving is stopped. Only the two valid requests below get as far as 423.
  auto bad_role = post("/api/users", manager, Json{{"username", "n"}, {"display_name", "ن"}, {"role", "Boss"}});
  EXPECT_EQ(bad_role.json()["error"], kBadRole);
  for (auto reply : {post("/api/users", manager,
                          Json{{"username", "n"}, {"display_name", "ن"}, {"role", "employee"}, {"password", kFreshPassword}}),
                     put(fmt::format("/api/users/{}", emp.id), manager, Json{{"display_name", "ن"}, {"role", "viewer"}})}) {
    EXPECT_EQ(reply.status, 423);
    EXPECT_EQ(reply.json()["error"], kClockLocked);
  }
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM users"), 2);
  EXPECT_EQ(server_.scalar<std::string>("SELECT role FROM users WHERE id = ?1", emp.id), "employee");
}

// --- Roles -------------------------------------------------------------------------

using Roles = TeamAccounts;

TEST_F(Roles, ListShowsTheSeededRolesBesideTheCatalogue) {
  Manager manager = setup_manager();
  auto reply = get("/api/roles", manager);
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json answer = reply.json();
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"perms", "roles"}));
  // Both sides are dumped from parsed JSON, so line breaks in the literal do not matter but the
  // order inside arrays does. The manager's permissions follow the catalogue, from "write" to
  // "system", while the other roles list theirs alphabetically. The supervisor holds eight of the
  // ten; users.manage and system are missing, and many tests here add the first with grant().
  EXPECT_EQ(answer["roles"].dump(),
            Json::parse(R"([
      {"editable":false,"label":"مدير","perms":["write","debts.void","debts.adjust","sales.return","stock.manage",
        "people.manage","users.manage","backups","audit.view","system"],"role":"admin"},
      {"editable":true,"label":"مشرف","perms":["audit.view","backups","debts.adjust","debts.void","people.manage",
        "sales.return","stock.manage","write"],"role":"supervisor"},
      {"editable":true,"label":"موظف","perms":["write"],"role":"employee"},
      {"editable":true,"label":"مشاهد","perms":[],"role":"viewer"}])")
                .dump());
  ASSERT_EQ(answer["perms"].size(), 10u);
  EXPECT_EQ(answer["perms"][0].dump(), R"({"key":"write","label":"تسجيل الديون والدفعات والمبيعات والصندوق"})");
  EXPECT_EQ(answer["perms"][9].dump(), R"({"key":"system","label":"التاريخ وحالة النظام واسم المحل"})");

  Account sup = staff("sami", "supervisor");
  EXPECT_EQ(get("/api/roles", sup).status, 403);
  grant("supervisor", "users.manage");
  EXPECT_EQ(get("/api/roles", sup).status, 200);
}

// The list in the request replaces the stored one. "write" is sent twice and stored once, and the
// answer gives the keys in alphabetical order, not as sent. The numbers 2 and 3 in entity_id are
// the places of employee and viewer in the /api/roles answer, counted from zero.
TEST_F(Roles, RewriteStoresEachPermissionOnceAndAuditsTheRoleNumber) {
  Manager manager = setup_manager();
  auto reply = put("/api/roles/employee", manager, Json{{"perms", {"write", "backups", "write"}}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"perms":["backups","write"],"role":"employee"})");
  EXPECT_EQ(server_.rows("SELECT perm FROM role_permissions WHERE role = 'employee'"),
            Json::parse(R"([{"perm":"backups"},{"perm":"write"}])"));
  Json line = last_audit();
  EXPECT_EQ(line["action"], "role.update");
  EXPECT_EQ(line["entity"], "role");
  EXPECT_EQ(line["entity_id"], "2");
  EXPECT_EQ(line["before"], R"({"perms":["write"],"role":"employee"})");
  EXPECT_EQ(line["after"], R"({"perms":["backups","write"],"role":"employee"})");

  auto viewer = put("/api/roles/viewer", manager, Json{{"perms", {"audit.view"}}});
  ASSERT_EQ(viewer.status, 200);
  line = last_audit();
  EXPECT_EQ(line["entity_id"], "3");
  EXPECT_EQ(line["before"], R"({"perms":[],"role":"viewer"})");
  EXPECT_EQ(line["after"], R"({"perms":["audit.view"],"role":"viewer"})");
}

TEST_F(Roles, RemovedPermissionStopsWorkingOnTheNextRequestOfASignedInUser) {
  Manager manager = setup_manager();
  Account sup = staff("sami", "supervisor");
  EXPECT_EQ(post("/api/people", sup, Json{{"name", "حسن"}}).status, 200);

  // The new list holds "write" alone, so people.manage is gone without being named. The supervisor
  // does not sign in again: the permission is looked up for each request, and the same call that
  // worked above now gets 403.
  auto reply = put("/api/roles/supervisor", manager, Json{{"perms", {"write"}}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto refused = post("/api/people", sup, Json{{"name", "علي"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json()["error"], kForbidden);

  // An empty list leaves the role holding nothing; reading still works.
  EXPECT_EQ(put("/api/roles/supervisor", manager, Json{{"perms", Json::array()}}).body,
            R"({"perms":[],"role":"supervisor"})");
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM role_permissions WHERE role = 'supervisor'"), 0);
  EXPECT_EQ(post("/api/people", sup, Json{{"name", "علي"}}).status, 403);
  EXPECT_EQ(get("/api/people", sup).status, 200);
}

// One refused rewrite. The role goes into the path as it stands, so a row can try a spelling the
// server does not accept.
struct RoleRefusal {
  std::string name;
  bool by_supervisor;  // holding users.manage
  std::string role;
  Json body;
  long status;
  std::string error;  // the JSON "error", or the plain body when it starts "Failed"
};

class RolesRewriteRefusals : public TeamAccounts, public ::testing::WithParamInterface<RoleRefusal> {};

TEST_P(RolesRewriteRefusals, ChangeNothingAndWriteNoAuditLine) {
  const auto& c = GetParam();
  Manager manager = setup_manager();
  Account sup = staff("sami", "supervisor");
  grant("supervisor", "users.manage");
  // Read after the grant, so that the added users.manage row is part of the expected state and not
  // mistaken for a change.
  Json before = server_.rows("SELECT * FROM role_permissions");
  std::int64_t lines = server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log");

  auto reply = send("PUT", "/api/roles/" + c.role, c.by_supervisor ? sup : manager, c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  if (c.error.starts_with("Failed")) EXPECT_EQ(reply.body, c.error);
  else EXPECT_EQ(reply.json()["error"], c.error) << reply.body;
  EXPECT_EQ(server_.rows("SELECT * FROM role_permissions"), before);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), lines);
}

// The rows show which check answers first. users.manage opens the role list but not the rewrite,
// which stays with the manager. "cashier" with the unknown key "nope" gets 404, so the role is
// judged before the keys. Keys are matched with their letter case, and the error names the first
// unknown one: in "write", "Backups", "nope" that is "Backups".
INSTANTIATE_TEST_SUITE_P(
    Roles, RolesRewriteRefusals,
    ::testing::Values(
        RoleRefusal{"SupervisorHoldingUsersManage", true, "employee", {{"perms", {"write"}}}, 403, kForbidden},
        RoleRefusal{"ManagerRole", false, "admin", {{"perms", {"write"}}}, 422, "صلاحيات المدير كاملة دائمًا ولا تُعدَّل"},
        RoleRefusal{"RoleInOtherCase", false, "Employee", {{"perms", {"write"}}}, 404, kNotFound},
        RoleRefusal{"UnknownRole", false, "cashier", {{"perms", {"nope"}}}, 404, kNotFound},
        RoleRefusal{"UnknownKeyAmongKnownOnes", false, "employee", {{"perms", {"write", "Backups", "nope"}}}, 422,
                    "صلاحية غير معروفة: Backups"},
        RoleRefusal{"PermsMissing", false, "employee", Json::object(), 422,
                    "Failed to deserialize the JSON body into the target type: missing field `perms`"},
        RoleRefusal{"PermsNotAnArray", false, "employee", {{"perms", "write"}}, 422,
                    "Failed to deserialize the JSON body into the target type: perms: invalid type: a string, expected "
                    "a sequence"},
        RoleRefusal{"PermsHoldsANumber", false, "employee", {{"perms", {"write", 7}}}, 422,
                    "Failed to deserialize the JSON body into the target type: perms: invalid type: integer `7`, "
                    "expected a string"}),
    [](const auto& info) { return info.param.name; });

// --- People --------------------------------------------------------------------------

using People = TeamAccounts;

TEST_F(People, ListPutsInactivePeopleAfterActiveOnesEachByName) {
  Account emp = staff("sara", "employee");
  // staff() adds nobody to the people table, so the list holds exactly these four. They are
  // inserted out of order: the active Bob and Zed must come first, and then Aaron and Adam,
  // although those two would lead a purely alphabetical list.
  server_.exec("INSERT INTO people (name, active) VALUES ('Adam', 0), ('Zed', 1), ('Bob', 1), ('Aaron', 0)");
  Json list = get("/api/people", emp).json();
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Zed", "Aaron", "Adam"}));
  EXPECT_EQ(list[0].dump(), fmt::format(R"({{"active":1,"id":{},"name":"Bob","version":1}})", list[0]["id"].get<int>()));
}

TEST_F(People, AddTrimsTheNameAndAlwaysMakesAnActivePersonAtVersionOne) {
  Account sup = staff("sami", "supervisor");
  // The body asks for an inactive person at version 7. Both fields are ignored on creation, which
  // yields active 1 and version 1; only the name is used, after trimming.
  auto reply = post("/api/people", sup, Json{{"name", "  حسن  "}, {"active", false}, {"version", 7}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json person = reply.json();
  EXPECT_EQ(person["name"], "حسن");
  EXPECT_EQ(person["active"], 1);
  EXPECT_EQ(person["version"], 1);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "person.create");
  EXPECT_EQ(line["entity"], "person");
  EXPECT_EQ(line["entity_id"], std::to_string(person["id"].get<std::int64_t>()));
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), person);

  // One refused request for a new person. Each case has its own caller, because the first is about
  // a missing permission and the others about the name.
  struct Case {
    std::string name;
    Account who;
    Json body;
    long status;
    std::string error;
  };
  Account emp = staff("sara", "employee");
  for (const auto& c : std::vector<Case>{
           {"without people.manage", emp, {{"name", "علي"}}, 403, kForbidden},
           {"blank name", sup, {{"name", " \n "}}, 422, "الاسم مطلوب"},
           {"name taken", sup, {{"name", "حسن"}}, 409, kTaken},
       }) {
    SCOPED_TRACE(c.name);
    auto refused = post("/api/people", c.who, c.body);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.json()["error"], c.error);
  }
  // Only the first request has added a person, and it alone has left an audit line; the three
  // refusals left neither.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM people"), 1);
  EXPECT_EQ(audit_lines("person.create"), 1);
  // Names differing only in letter case are two people.
  EXPECT_EQ(post("/api/people", sup, Json{{"name", "hasan"}}).status, 200);
  EXPECT_EQ(post("/api/people", sup, Json{{"name", "Hasan"}}).status, 200);
}

TEST_F(People, ChangeChecksTheVersionAndBringsThePersonBackWithoutActive) {
  Account sup = staff("sami", "supervisor");
  std::int64_t id = post("/api/people", sup, Json{{"name", "hasan"}}).json()["id"];
  // Exists so that a rename can run into a taken name later on. Its answer is not needed.
  post("/api/people", sup, Json{{"name", "Omar"}});
  std::string path = fmt::format("/api/people/{}", id);

  auto off = put(path, sup, Json{{"name", "hasan"}, {"active", false}, {"version", 1}});
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.json()["active"], 0);
  EXPECT_EQ(off.json()["version"], 2);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "person.update");
  EXPECT_EQ(Json::parse(line["before"].get<std::string>())["version"], 1);
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), off.json());

  // The previous save has raised the version to 2, so a request that still names 1 is refused. The
  // row below keeps its name, its inactive state and its version.
  auto stale = put(path, sup, Json{{"name", "other"}, {"version", 1}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.json()["error"], kStale);
  EXPECT_EQ(server_.rows("SELECT name, active, version FROM people WHERE id = ?1", id),
            Json::parse(R"([{"name":"hasan","active":0,"version":2}])"));

  // No `active`: active again; no `version`: saved over whatever is stored.
  auto back = put(path, sup, Json{{"name", "Hasan"}});
  EXPECT_EQ(back.json()["active"], 1);
  EXPECT_EQ(back.json()["version"], 3);
  EXPECT_EQ(back.json()["name"], "Hasan");

  // A refused rename must not use up a version number: the value checked below is still 3, the one
  // from the save before.
  auto taken = put(path, sup, Json{{"name", "Omar"}});
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.json()["error"], kTaken);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT version FROM people WHERE id = ?1", id), 3);

  EXPECT_EQ(put("/api/people/999999", sup, Json{{"name", "x"}}).status, 404);
  EXPECT_EQ(put(path, sup, Json{{"name", ""}}).json()["error"], "الاسم مطلوب");
  Account emp = staff("sara", "employee");
  EXPECT_EQ(put(path, emp, Json{{"name", "x"}}).status, 403);
}

// A shop with six active people: the manager's own entry and the five sample names. ids_[i] is the
// id of kDemoNames[i], and the tests use these positions to say which name they mean.
class PeopleSample : public TeamAccounts {
 protected:
  void SetUp() override {
    manager_ = setup_manager();  // adds the manager's own name as the first person
    for (const auto& name : kDemoNames) server_.exec("INSERT INTO people (name) VALUES (?1)", name);
    for (const auto& name : kDemoNames) ids_.push_back(server_.scalar<std::int64_t>("SELECT id FROM people WHERE name = ?1", name));
  }
  Json sample(const Account& who) { return get("/api/people/sample", who).json(); }
  // The answer lists the ids to hide. An empty array is a valid answer and means that all names
  // are kept.
  HttpReply answer(const Json& hide) { return post("/api/people/sample", manager_, Json{{"hide", hide}}); }
  Manager manager_;
  std::vector<std::int64_t> ids_;
};

TEST_F(PeopleSample, QuestionShowsOnlyToPeopleManagersWhileAllFiveNamesAreActive) {
  Json asked = sample(manager_);
  EXPECT_EQ(keys_of(asked), (std::vector<std::string>{"names", "show"}));
  EXPECT_EQ(asked["show"], true);
  ASSERT_EQ(asked["names"].size(), 5u);
  EXPECT_EQ(asked["names"][0].dump(),
            fmt::format(R"({{"id":{},"name":"{}","used":0}})", ids_[0], kDemoNames[0]));

  Account emp = staff("sara", "employee");
  Json not_asked = sample(emp);
  EXPECT_EQ(not_asked["show"], false);
  // The list of names does not depend on the caller; only the `show` flag does. An employee
  // therefore gets the same names with the question switched off.
  EXPECT_EQ(not_asked["names"], asked["names"]);

  // A name some record points at is marked used.
  server_.exec("INSERT INTO customers (name, created_at) VALUES ('c', 'x')");
  // Customer 1 is the row inserted just before, the first in a new database, and creator 1 is the
  // manager. The debt names ids_[2] as its giver, so exactly the third entry must change its
  // `used` from 0 to 1.
  server_.exec("INSERT INTO debts (customer_id, kind, total, down_payment, monthly, alert_day, due_day, first_year, "
       "first_month, giver_id, created_by, created_at) VALUES (1, 'k', 100, 0, 10, 1, 2, 2026, 1, ?1, 1, 'x')",
       ids_[2]);
  EXPECT_EQ(sample(manager_)["names"][2]["used"], 1);

  // One inactive sample name is enough to stop the question. The list itself shrinks to the active
  // ones, 4 of 5.
  server_.exec("UPDATE people SET active = 0 WHERE id = ?1", ids_[3]);
  Json four = sample(manager_);
  EXPECT_EQ(four["show"], false);
  EXPECT_EQ(four["names"].size(), 4u);
}

TEST_F(PeopleSample, KeepingAllClosesTheQuestionAndChangesNobody) {
  // All five names stay active here, so the `show` flag that turns false below depends on the
  // stored answer in meta and not on the names. The audit line has entity_id 0, as it concerns no
  // single person.
  auto kept = answer(Json::array());
  ASSERT_EQ(kept.status, 200) << kept.body;
  Json body = kept.json();
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"answer", "hidden", "names"}));
  EXPECT_EQ(body["answer"], "kept");
  EXPECT_EQ(body["hidden"], Json::array());
  EXPECT_EQ(body["names"].size(), 5u);
  EXPECT_EQ(server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'sample_staff'"), "kept");
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM people WHERE active = 1"), 6);
  EXPECT_EQ(sample(manager_)["show"], false);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "people.sample_staff");
  EXPECT_EQ(line["entity"], "person");
  EXPECT_EQ(line["entity_id"], "0");
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), body);
}

TEST_F(PeopleSample, HidingSwitchesOffOnlyListedNamesOrNothingAtAll) {
  std::int64_t manager_person = server_.scalar<std::int64_t>("SELECT id FROM people WHERE name = 'المدير'");
  // One valid sample id together with the manager's own entry. The whole request is refused: the
  // valid id is not hidden either, no answer is stored and no audit line is written.
  auto mixed = answer(Json{ids_[0], manager_person});
  EXPECT_EQ(mixed.status, 422);
  EXPECT_EQ(mixed.json()["error"], kNotSample);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM people WHERE active = 1"), 6);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM meta WHERE key = 'sample_staff'"), 0);
  EXPECT_EQ(audit_lines("people.sample_staff"), 0);

  // The same id is given twice. It is accepted, and the answer repeats the list as sent, while in
  // the table only two people are switched off.
  auto hidden = answer(Json{ids_[1], ids_[3], ids_[1]});
  ASSERT_EQ(hidden.status, 200) << hidden.body;
  EXPECT_EQ(hidden.json()["answer"], "hidden");
  EXPECT_EQ(hidden.json()["hidden"], (Json{ids_[1], ids_[3], ids_[1]}));
  EXPECT_EQ(hidden.json()["names"].size(), 5u);  // as they were before
  EXPECT_EQ(server_.rows("SELECT id FROM people WHERE active = 0 ORDER BY id"),
            (Json{{{"id", ids_[1]}}, {{"id", ids_[3]}}}));
  EXPECT_EQ(server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'sample_staff'"), "hidden");

  // After every demo name is off, only the empty answer is accepted.
  ASSERT_EQ(answer(Json{ids_[0], ids_[2], ids_[4]}).status, 200);
  // ids_[0] was hidden by the request just before. The accepted ids are those of sample names
  // still active, so naming it once more is refused, although it counted as a sample name a moment
  // ago.
  EXPECT_EQ(answer(Json{ids_[0]}).json()["error"], kNotSample);
  // A further answer is still accepted after the question has been closed, and it replaces the
  // stored one: meta goes from "hidden" to "kept". The names are empty because none of the five is
  // active any more.
  auto kept = answer(Json::array());
  EXPECT_EQ(kept.json()["names"], Json::array());
  EXPECT_EQ(server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'sample_staff'"), "kept");

  Account emp = staff("sara", "employee");
  EXPECT_EQ(post("/api/people/sample", emp, Json{{"hide", Json::array()}}).status, 403);
  auto not_ids = post("/api/people/sample", manager_, Json{{"hide", {"1"}}});
  EXPECT_EQ(not_ids.status, 422);
  EXPECT_EQ(not_ids.body,
            "Failed to deserialize the JSON body into the target type: hide: invalid type: a string, expected i64");
}

// Ties kDemoNames to what the seeding really writes. If a name or the order changed in one place
// only, the sample question would stop recognising the demo staff, and this comparison would fail.
TEST_F(People, SampleQuestionFindsTheNamesTheDemoSeedingWrites) {
  {
    // The inner block gives the connection back before the requests below need the database.
    auto c = server_.db();
    auto seeded = seed_demo(c, date::year_month_day{date::year{2026}, date::month{6}, date::day{15}});
    ASSERT_TRUE(seeded.has_value());
    ASSERT_TRUE(std::holds_alternative<DemoLoaded>(*seeded));
  }
  Account manager{1, open_session(1), "admin"};
  EXPECT_EQ(get("/api/people/sample", manager).json()["show"], false);  // the seeding answered it
  // The seeding records an answer of its own, which keeps the question closed. Removing it shows
  // that the five names by themselves are enough to bring the question up.
  server_.exec("DELETE FROM meta WHERE key = 'sample_staff'");
  Json asked = get("/api/people/sample", manager).json();
  EXPECT_EQ(asked["show"], true);
  std::vector<std::string> names;
  for (const auto& n : asked["names"]) names.push_back(n["name"]);
  EXPECT_EQ(names, kDemoNames);
}

// --- Recovery ------------------------------------------------------------------------

class Recovery : public TeamAccounts {
 protected:
  void SetUp() override { manager_ = setup_manager(); }

  // A reply with the time it took. The steady clock measures real elapsed time, so neither a
  // change of the system time nor the server's test clock affects it.
  struct Timed {
    HttpReply reply;
    std::chrono::steady_clock::duration took;
  };
  // Sends the same idempotency key with every call on purpose. If the route honoured it, a second
  // recovery could be answered with the stored reply of the first; the tests show that each call
  // is carried out and nothing is stored under the key.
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

// Turns the code as shown into the way a person might type it.
struct CodeForm {
  std::string name;
  std::function<std::string(const std::string&)> typed;
};

TEST_F(Recovery, ShownBareLowerCaseAndSpacedFormsOfTheCodeAllRecover) {
  const std::vector<CodeForm> forms = {
      {"shown", [](const std::string& c) { return c; }},
      {"without dashes", [](const std::string& c) { return std::regex_replace(c, std::regex("-"), ""); }},
      {"lower case", [](const std::string& c) {
         std::string s = c;
         // The cast is needed because std::tolower has undefined behaviour for negative values,
         // which a plain char can hold.
         for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
         return s;
       }},
      {"blanks between the groups", [](const std::string& c) { return std::regex_replace(c, std::regex("-"), " "); }},
  };
  // Each success retires the code and returns another, so the loop has to carry the new one into
  // the next round. The user name is sent in capitals with blanks around it and is still found.
  // From the second round on, the new password equals the current one, which recovery accepts,
  // unlike the own-password route.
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

TEST_F(Recovery, SuccessResetsTheManagerEndsOldSessionsAndReplacesTheCode) {
  // Must exist before the request, because the warning about the recovery is looked for in its
  // text below.
  LogCapture log;
  std::string other = open_session(manager_.id, "tablet");
  // Gives the account everything a recovery has to clear, and two fields it has to leave alone.
  // The pending change, the failed logins and the lock must go, while pin_hash and failed_pins
  // must come out as they went in.
  server_.exec("UPDATE users SET must_change_password = 1, failed_logins = 3, locked_until = ?1, pin_hash = 'pin-hash', "
       "failed_pins = 2 WHERE id = ?2",
       at(600s), manager_.id);
  // Recovery works while the clock guard stops saving.
  lock_clock();
  server_.clock().advance(1s);

  // A device name made of blanks counts as not given. "unknown" then appears in the new session,
  // in the audit line and in the log.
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
  // Three sessions' worth of history ends in a single row: the manager's first session and the
  // tablet are deleted, and the one that recovery opened remains.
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

// One recovery that has to fail. The cases differ in what is wrong, but the expected status and
// text are the same for all of them; the difference is visible only in the audit line.
struct RecoveryFailure {
  std::string name;
  std::string username;  // as typed
  std::string actor;     // as trimmed
  std::string prepare;   // SQL run first, if any
  bool right_code;
  Named audited;  // whose id the failure line names
};

class RecoveryFailures : public Recovery, public ::testing::WithParamInterface<RecoveryFailure> {};

TEST_P(RecoveryFailures, AnswerTheCommonTextAfterOneSecondAndChangeNothing) {
  const auto& c = GetParam();
  std::int64_t employee = staff("sara", "employee").id;
  if (!c.prepare.empty()) server_.exec(c.prepare);
  std::string typed = manager_.recovery_code;
  // Replaces the first symbol by another from the code's own alphabet. The result always differs
  // from the real code yet keeps its form, so it fails by comparison and not because it is
  // unreadable.
  if (!c.right_code) typed[0] = typed[0] == 'A' ? 'B' : 'A';
  // Taken after the preparation, so the rows compared later include its effect. As all user
  // columns are compared, a failed recovery may not raise the failed login counter or the version
  // either.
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
  // 0 stands for no account. The switched-off manager also falls under it: the user name exists,
  // but the failure line does not name the account.
  std::int64_t named = c.audited == Named::Manager ? manager_.id : c.audited == Named::Employee ? employee : 0;
  EXPECT_EQ(line["entity_id"], std::to_string(named));
  EXPECT_TRUE(line["after"].is_null());
  EXPECT_EQ(audit_lines("user.recover_failed"), 1);
  EXPECT_EQ(server_.rows("SELECT * FROM users ORDER BY id"), users_before);
  EXPECT_EQ(server_.rows("SELECT * FROM meta WHERE key = 'recovery_hash'"), meta_before);
  EXPECT_EQ(server_.rows("SELECT * FROM sessions ORDER BY rowid"), sessions_before);
}

// The code is right in four of the five cases, so each of them fails for another reason: an
// unknown name, an inactive account, an account that is not a manager's, or no stored hash to
// compare with. In the last case the snapshot of recovery_hash is empty both before and after.
INSTANTIATE_TEST_SUITE_P(
    Recovery, RecoveryFailures,
    ::testing::Values(
        RecoveryFailure{"OneSymbolChanged", "manager", "manager", "", false, Named::Manager},
        RecoveryFailure{"UnknownUserName", " nobody ", "nobody", "", true, Named::Nobody},
        RecoveryFailure{"InactiveManager", "Manager", "Manager", "UPDATE users SET active = 0 WHERE username = 'manager'",
                        true, Named::Nobody},
        RecoveryFailure{"EmployeeAccountWithTheRightCode", "sara", "sara", "", true, Named::Employee},
        RecoveryFailure{"NoStoredCode", "manager", "manager", "DELETE FROM meta WHERE key = 'recovery_hash'", true,
                        Named::Manager}),
    [](const auto& info) { return info.param.name; });

TEST_F(Recovery, WeakNewPasswordIsRefusedAtOnceAndLeavesTheCodeValid) {
  std::string hash = stored_code_hash();
  // The code is right, so only the password can be the reason. "manager123" is long enough but
  // built on the user name, "a1b2" is too short. Neither attempt uses up the code or writes a
  // failure line, and the last call recovers with that same code.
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

TEST_F(Recovery, ParallelWrongCodesGetNoMoreTriesThanOneAfterAnother) {
  constexpr int kTries = 3;
  auto started = std::chrono::steady_clock::now();
  // The user name alternates between two spellings, so the waiting has to hold across letter case.
  // The codes end in 2, 3 and 4, which are symbols of the alphabet; with more than eight tries the
  // number would reach 10 and change the form of the code.
  auto replies = in_parallel(kTries, [this](int i) {
    return recover(i % 2 == 0 ? "manager" : "MANAGER", "AAAAA-AAAAA-AAAAA-AAAA" + std::to_string(2 + i)).reply;
  });
  EXPECT_EQ(count_replies(replies), (ReplyCounts{{{422, kRecoveryRefused}, kTries}}));
  // Each failure holds the code's turn through its wait, so three parallel
  // tries cost what three sequential ones do (a lower bound only).
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(kTries));
  EXPECT_EQ(audit_lines("user.recover_failed"), kTries);
}

TEST_F(Recovery, ParallelUsesOfOneCodeRecoverOnlyOnce) {
  // All three send the right code at the same time. The first to be served replaces it, so the
  // other two compare against the new hash and get 422. The single session left is the winner's,
  // since recovery deletes the older ones.
  auto replies = in_parallel(3, [this](int) { return recover("manager", manager_.recovery_code).reply; });
  EXPECT_EQ(count_statuses(replies), (std::map<long, int>{{200, 1}, {422, 2}}));
  EXPECT_EQ(audit_lines("user.recover"), 1);
  EXPECT_EQ(sessions_of(manager_.id), 1);
}

TEST_F(Recovery, RotationNeedsTheManagerRoleAndItsPasswordAndRetiresTheOldCode) {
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
  // The count of 1 is the setup's line. Neither the refused supervisor nor the wrong password has
  // left an entry.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), 1);
  auto missing = post("/api/admin/recovery-code", manager_, Json::object());
  EXPECT_EQ(missing.body, "Failed to deserialize the JSON body into the target type: missing field `password`");

  // Rotation works while the clock guard stops saving; its key is ignored.
  lock_clock();
  // The current password is asked for although the manager is already signed in. The answer holds
  // the new code and nothing else, and no row in the idempotency table keeps a copy of it despite
  // the key that was sent.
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

  // Both codes are tried, the old one first: a successful recovery with the new code would itself
  // replace the stored hash, and the refusal of the old one would then prove nothing about the
  // rotation.
  EXPECT_EQ(recover("manager", manager_.recovery_code).reply.status, 422);
  EXPECT_EQ(recover("manager", fresh).reply.status, 200);
}

// --- Secrets -------------------------------------------------------------------------

using Accounts = TeamAccounts;

// Runs through the calls that handle a password, a token or a code and collects each such value in
// `secrets`. At the end it searches the log and four tables for them as plain text. The values
// contain no quotes or backslashes, so JSON escaping cannot change them and hide a match.
TEST_F(Accounts, NoSecretReachesTheLogTheAuditChainOrAStoredAnswer) {
  LogCapture log;
  Manager manager = setup_manager();
  std::vector<std::string> secrets = {kManagerPassword, manager.token, manager.recovery_code};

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
  // Refused input counts as well: a wrong guess at the current password, the new password sent
  // with it and a wrong recovery code must not turn up anywhere either.
  secrets.push_back("a-wrong-current-guess");
  post("/api/me/password", sara_account, Json{{"current", "a-wrong-current-guess"}, {"new", "whatever-new-77"}});
  secrets.push_back("whatever-new-77");

  auto rotated = post("/api/admin/recovery-code", manager, Json{{"password", kManagerPassword}});
  std::string code = rotated.json()["recovery_code"];
  secrets.push_back(code);
  std::string wrong_code = "ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ";
  secrets.push_back(wrong_code);
  post("/api/recover", Account{}, Json{{"username", "manager"}, {"code", wrong_code}, {"new_password", "x-y-z-123-q"}});
  std::string recovered_password = "granite-meadow-71";
  secrets.push_back(recovered_password);
  auto recovered =
      post("/api/recover", Account{}, Json{{"username", "manager"}, {"code", code}, {"new_password", recovered_password}});
  ASSERT_EQ(recovered.status, 200) << recovered.body;
  secrets.push_back(recovered.json()["token"]);
  secrets.push_back(recovered.json()["recovery_code"]);
  // Recovery has ended the manager's earlier sessions, so this logout uses the token it returned.
  // The key makes the server store the answer to a logout too.
  post("/api/logout", Account{0, recovered.json()["token"], ""}, std::nullopt, {"idempotency-key: logout-form-1"});

  std::vector<std::string> all = secrets;
  for (const auto& s : secrets) {
    // A code could also be written somewhere without its dashes, so that form is searched for as
    // well. The length of 23 filters the list before the pattern is applied: 20 symbols and 3
    // dashes.
    if (s.size() == 23 && std::regex_match(s, kShownCode)) all.push_back(std::regex_replace(s, std::regex("-"), ""));
  }
  std::string everything = log.text();
  for (const auto& r : server_.rows("SELECT * FROM audit_log")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM idempotency")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM sessions")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM meta")) everything += r.dump();
  // Guards against a search through an empty table. The requests for the new account, the password
  // change and the logout were sent with keys, so at least three stored answers have to be there
  // to look through.
  EXPECT_GE(server_.scalar<std::int64_t>("SELECT count(*) FROM idempotency"), 3);
  for (const auto& s : all) EXPECT_EQ(everything.find(s), std::string::npos) << "found " << s;
  // The column name itself must not appear, which would happen if a whole user row were written
  // into the log, an audit line or a stored answer.
  EXPECT_EQ(everything.find("password_hash"), std::string::npos);
}

}  // namespace
}  // namespace dremo::testing
