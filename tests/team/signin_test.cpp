// Sign-in over real HTTP: first-run setup, password sign-in and its lockout,
// the session check with its lifetimes, the request gates, idempotency keys
// on session routes, and that no secret is ever logged or stored.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <future>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <fmt/format.h>

#include <regex>

#include "log_capture.h"
#include "platform/audit.h"
#include "platform/crypto.h"
#include "platform/route.h"
#include "parallel.h"
#include "team/team.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The manager's password goes through the real setup route, so it has to satisfy the password
// rules. The staff password is hashed straight into the table by add_staff and never meets them.
const std::string kManagerPassword = "orange-tiger-47";
const std::string kStaffPassword = "silver-camel-82";

const std::string kUnauthorized = "انتهت الجلسة، سجّل الدخول من جديد";
const std::string kForbidden = "ليست لديك صلاحية لهذه العملية؛ اطلب من المدير";
const std::string kChangePassword = "اختر كلمة مرور جديدة خاصة بك أولًا";
const std::string kWrongCredentials = "اسم المستخدم أو كلمة المرور غير صحيحة";
// Answer to the attempt that sets the lock. Later attempts during the lock get still_locked, which
// names the minutes left.
const std::string kLockedNow = "أُقفل الحساب 15 دقيقة بعد 5 محاولات خاطئة؛ انتظر أو اطلب من المدير فتحه";
const std::string kBadKey = "مفتاح العملية (Idempotency-Key) غير صالح";

// The number is what remains of five attempts: the first wrong password gives 4, the fourth gives
// 1, and the fifth gives kLockedNow instead.
std::string attempts_left(int n) {
  return "اسم المستخدم أو كلمة المرور غير صحيحة (بقيت " + std::to_string(n) + " محاولات قبل القفل)";
}
// The expected minutes are the whole minutes left plus one: 30 s gives 1, 899.5 s gives 15, and a
// full 900 s gives 16.
std::string still_locked(int minutes) {
  return "الحساب مقفل بعد 5 محاولات خاطئة؛ حاول بعد " + std::to_string(minutes) + " دقيقة أو اطلب من المدير فتحه";
}

// Counts matches that do not overlap, because the search resumes behind each match: "aa" occurs
// twice in "aaaa". The needle must not be empty, or the position would never advance.
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

const std::regex kHexToken("[0-9a-f]{64}");
const std::regex kShownCode("[A-HJ-NP-Z2-9]{5}(-[A-HJ-NP-Z2-9]{5}){3}");
// The cost settings are part of the pattern, so a hash made with other settings fails the match.
// Unpadded base64 of 22 and 43 characters stands for a 16-byte salt and a 32-byte hash.
const std::regex kPhc(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");

// What a session route sees of its user, beyond user_json: the permissions
// exactly as loaded, the session and the approval in force.
Json seen_user(const CurrentUser& u) {
  Json j = user_json(u);
  Json held = Json::array();
  // Kept apart from the perms of user_json because the two can differ: a manager has ten perms but
  // an empty held list, and held keeps the loaded order.
  for (Permission p : u.perms) held.push_back(perm_key(p));
  j["held"] = held;
  j["session_id"] = u.session_id;
  j["device"] = u.device;
  j["approved_by"] = u.active_approval ? Json(u.active_approval->approved_by) : Json(nullptr);
  return j;
}

// Test-only session routes. /api/sessions-probe lies under a path the
// password-change and write gates let through.
Routes probe_routes(const std::shared_ptr<std::atomic<int>>& runs) {
  // One handler serves both GET and POST, so a different answer between the two methods comes from
  // the gates in front of it.
  SessionHandler whoami = [](Request&, CurrentUser& u) -> asio::awaitable<Response> {
    co_return json_response(seen_user(u));
  };
  // The lambda holds its own shared pointer, so the counter lives as long as the route does. The
  // test reads the same counter to learn how often the handler really ran.
  SessionHandler count = [runs](Request& r, CurrentUser& u) -> asio::awaitable<Response> {
    // This returns before the counter is raised, so a request that fails on purpose does not count
    // as a run.
    if (r.query == "fail=1") co_return into_response(ApiError::bad_request("فشل مقصود"));
    // Requests can arrive in parallel, so the number is taken from the atomic increment itself and
    // not read again afterwards.
    int n = ++*runs;
    co_return json_response(Json{{"run", n}, {"user", u.id}});
  };
  // The two count paths share a handler and a counter, so a run under either path shows up in the
  // same number.
  return {session_route("GET", "/test/whoami", whoami),        session_route("POST", "/test/whoami", whoami),
          session_route("GET", "/api/sessions-probe", whoami), session_route("POST", "/api/sessions-probe", whoami),
          session_route("POST", "/test/count", count),         session_route("POST", "/test/count-other", count)};
}

TestServer::Options with_probes(const std::shared_ptr<std::atomic<int>>& runs) {
  TestServer::Options options;
  options.extra_routes = probe_routes(runs);
  return options;
}

class SignIn : public ::testing::Test {
 protected:
  SignIn() : runs_(std::make_shared<std::atomic<int>>(0)), server_(with_probes(runs_)) {}

  // The time comes from the server's own clock, which tests can move. Expected values built from
  // it therefore match what the server stores, without any tolerance.
  LocalTime now() const { return server_.state().clock->now(); }
  // A positive argument lies in the future and a negative one in the past; at(900s) is the end of
  // a lock set right now.
  std::string at(std::chrono::seconds from_now) const { return now().plus(from_now).rfc3339(); }

  // A JSON request without an account.
  HttpReply post(const std::string& path, const Json& body, std::vector<std::string> headers = {}) {
    return server_.send("POST", path, {}, body, std::move(headers));
  }
  // A request as the holder of `token`, without a body or a content type
  // (the server's `send` always adds one).
  HttpReply call_as(const std::string& token, const std::string& method, const std::string& path,
                    std::vector<std::string> headers = {}) {
    headers.push_back("authorization: Bearer " + token);
    return server_.call({.method = method, .path = path, .headers = std::move(headers)});
  }
  HttpReply whoami(const std::string& token) { return call_as(token, "GET", "/test/whoami"); }
  HttpReply login(const std::string& username, const std::string& password, std::vector<std::string> headers = {}) {
    return post("/api/login", {{"username", username}, {"password", password}}, std::move(headers));
  }

  Json audit_rows() {
    // Ordered by seq so that tests can address lines by index in the order they were written. The
    // after column is JSON text or null.
    return server_.rows("SELECT action, actor, device, entity_id, after FROM audit_log ORDER BY seq");
  }

  struct Manager {
    std::string token;
    std::string recovery_code;
    std::int64_t id = 0;
  };
  // Runs the real setup route, so it leaves one user, one session and one audit line behind, which
  // tests that count rows must include. It works on a database without accounts; a second call
  // would get 409 and throw.
  Manager setup_manager(const std::string& username = "manager") {
    auto reply = post("/api/setup", {{"username", username}, {"display_name", "المدير"}, {"password", kManagerPassword}});
    // Throws instead of using ASSERT, which needs a function returning void. gtest reports the
    // exception as a failure of the test.
    if (reply.status != 200) throw std::runtime_error("setup: " + reply.body);
    auto j = reply.json();
    return {j["token"], j["recovery_code"], j["user"]["id"]};
  }

  // Inserts the row directly, past the API and its password rules. The default hash "-" is not an
  // Argon2 text, so such an account cannot sign in with a password and needs a session row from
  // open_session or fresh_session.
  std::int64_t add_user(const std::string& username, const std::string& role, const std::string& password_hash = "-",
                        int must_change = 0) {
    auto c = server_.db();
    auto done = c->execute(
        "INSERT INTO users (username, display_name, role, password_hash, created_at, must_change_password)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        username, "اسم " + username, role, password_hash, now().rfc3339(), must_change);
    if (!done) throw std::runtime_error(done.error().describe());
    // SQLite keeps the last row id per connection, so it has to be read from the same connection
    // that did the insert.
    return c->last_insert_rowid();
  }
  std::int64_t add_staff(const std::string& username, const std::string& role = "employee") {
    // A real hash is made here so that password sign-in works. Tests that merely need a session
    // use add_user and spare themselves the slow hashing.
    return add_user(username, role, *hash_password(kStaffPassword));
  }

  // A session row written directly, for its times; gives its token.
  std::string open_session(std::int64_t user, const std::string& created_at, const std::string& last_seen,
                           const std::string& device = "pc-1") {
    // The table receives just the SHA-256 of the token, so the returned text is the one usable
    // copy.
    std::string token = *new_token();
    server_.exec("INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen) VALUES (?1, ?2, ?3, ?4, ?5)",
         sha256_hex(token), user, device, created_at, last_seen);
    return token;
  }
  std::string fresh_session(std::int64_t user) { return open_session(user, now().rfc3339(), now().rfc3339()); }

  // Must stay declared before server_. Members are initialised in declaration order, and the
  // server's probe routes copy this pointer while the server is being built.
  std::shared_ptr<std::atomic<int>> runs_;
  TestServer server_;
};

// --- First-run setup -----------------------------------------------------------

using TeamSetupRoute = SignIn;

TEST_F(TeamSetupRoute, GetNeedsSetupOnlyWhileNoAccountAtAllExists) {
  EXPECT_EQ(server_.get("/api/setup").body, R"({"needs_setup":true})");
  std::int64_t id = add_user("old", "employee");
  // Even a deactivated employee counts as an account, so setup stays closed although nobody could
  // sign in.
  server_.exec("UPDATE users SET active = 0 WHERE id = ?1", id);
  EXPECT_EQ(server_.get("/api/setup").body, R"({"needs_setup":false})");
}

// One refused setup. The name becomes the gtest parameter name and must be unique; text is
// compared in full.
struct SetupRefusal {
  std::string name;
  Json body;
  long status;
  std::string text;  // the "error" of a JSON answer, or the plain-text body
};

class TeamSetupRefusals : public SignIn, public ::testing::WithParamInterface<SetupRefusal> {};

TEST_P(TeamSetupRefusals, AnswerTheFirstFailingCheckAndWriteNothing) {
  const auto& c = GetParam();
  auto reply = post("/api/setup", c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  // The content type tells the two kinds of refusal apart: the route's own checks answer with
  // JSON, the body reader with plain text.
  if (reply.header("content-type") == "application/json") {
    EXPECT_EQ(reply.json()["error"], c.text);
  } else {
    EXPECT_EQ(reply.body, c.text);
  }
  // These are the traces a successful setup leaves: an account, an audit line, the recovery hash
  // and a first person. A refusal must leave none of them.
  EXPECT_EQ(server_.count("users"), 0);
  EXPECT_EQ(server_.count("audit_log"), 0);
  EXPECT_EQ(server_.count("meta", "key = 'recovery_hash'"), 0);
  EXPECT_EQ(server_.count("people"), 0);
}

// Bodies carry later mistakes too, which fixes the order of checks: with a blank user name, a
// blank display name and a short password, the user name is reported. U+3000 counts as blank,
// abc1234 is one character short of eight, and zubayrqx12 is long enough but too close to its user
// name.
INSTANTIATE_TEST_SUITE_P(
    Team, TeamSetupRefusals,
    ::testing::Values(
        SetupRefusal{"MissingPasswordIsTheReadersRefusal",
                     {{"username", "m"}, {"display_name", "م"}},
                     422,
                     "Failed to deserialize the JSON body into the target type: missing field `password`"},
        SetupRefusal{"BlankUserNameComesFirst",
                     {{"username", " \t"}, {"display_name", " "}, {"password", "short"}},
                     422,
                     "اسم المستخدم مطلوب"},
        SetupRefusal{"BlankDisplayNameBeforeThePassword",
                     {{"username", "manager"}, {"display_name", "\u3000"}, {"password", "short"}},
                     422,
                     "الاسم مطلوب"},
        SetupRefusal{"ShortPassword",
                     {{"username", "manager"}, {"display_name", "المدير"}, {"password", "abc1234"}},
                     422,
                     "كلمة المرور 8 أحرف على الأقل"},
        SetupRefusal{"PasswordMadeOfTheUserName",
                     {{"username", "zubayrqx"}, {"display_name", "زبير"}, {"password", "zubayrqx12"}},
                     422,
                     "كلمة المرور سهلة التخمين (شائعة أو تشبه الاسم)؛ اجمع كلمتين أو أكثر مع أرقام، مثل: شمس-بحر-47"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TeamSetupRoute, LockedClockRefusesAndLeavesNoAccount) {
  // A last-seen time one hour ahead makes the clock look as if it had been turned back. Setup must
  // then answer 423 without leaving a half-made account.
  server_.exec("INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1)", at(3600s));
  auto reply = post("/api/setup", {{"username", "manager"}, {"display_name", "المدير"}, {"password", kManagerPassword}});
  EXPECT_EQ(reply.status, 423);
  EXPECT_EQ(server_.count("users"), 0);
}

TEST_F(TeamSetupRoute, CreatesTheManagerSignsInAndShowsTheRecoveryCodeOnlyOnce) {
  // An older name is stored first, so the later check shows that a name given in the request
  // replaces it.
  server_.exec("INSERT INTO meta (key, value) VALUES ('shop_name', 'قديم')");
  // The values carry surrounding blanks to show that they are trimmed, while the inner spelling
  // Manager is kept. A device of blanks alone is recorded as "unknown".
  auto reply = post("/api/setup", {{"shop_name", "  محل النور  "},
                                   {"username", "  Manager "},
                                   {"display_name", " علي "},
                                   {"password", kManagerPassword},
                                   {"device", "   "}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json answer = reply.json();
  std::vector<std::string> keys;
  for (auto& [k, v] : answer.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"recovery_code", "token", "user"}));

  std::string token = answer["token"];
  std::string code = answer["recovery_code"];
  EXPECT_TRUE(std::regex_match(token, kHexToken)) << token;
  EXPECT_TRUE(std::regex_match(code, kShownCode)) << code;
  Json user = answer["user"];
  EXPECT_EQ(user["username"], "Manager");
  EXPECT_EQ(user["display_name"], "علي");
  EXPECT_EQ(user["role"], "admin");
  EXPECT_EQ(user["role_label"], "مدير");
  EXPECT_EQ(user["must_change_password"], false);
  EXPECT_EQ(user["perms"].size(), 10u);

  // The code is kept only as its Argon2id hash, of the symbols without dashes.
  std::string stored = server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'recovery_hash'");
  EXPECT_TRUE(std::regex_match(stored, kPhc)) << stored;
  std::string bare = std::regex_replace(code, std::regex("-"), "");
  // libsodium returns 0 for a match. The 20 symbols without dashes are what was hashed; the code
  // as displayed, with its dashes, is a different input.
  EXPECT_EQ(crypto_pwhash_str_verify(stored.c_str(), bare.data(), bare.size()), 0);
  // Searches the values of the meta table for both spellings of the code, with and without dashes.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM meta WHERE instr(value, ?1) > 0 OR instr(value, ?2) > 0",
                                 code, bare),
            0);

  EXPECT_EQ(server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'shop_name'"), "محل النور");
  // With no people stored yet, setup adds one under the manager's trimmed display name. The next
  // test covers a table that already has someone.
  EXPECT_EQ(server_.rows("SELECT name FROM people"), Json::parse(R"([{"name":"علي"}])"));
  EXPECT_TRUE(std::regex_match(server_.scalar<std::string>("SELECT password_hash FROM users"), kPhc));

  Json session = server_.rows("SELECT token_hash, device, created_at, last_seen FROM sessions")[0];
  EXPECT_EQ(session["token_hash"], sha256_hex(token));
  EXPECT_EQ(session["device"], "unknown");
  // Equal texts show that a new session starts with both times taken from the same moment.
  EXPECT_EQ(session["created_at"], session["last_seen"]);

  Json audit = audit_rows();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "system.setup");
  EXPECT_EQ(audit[0]["actor"], "Manager");
  EXPECT_EQ(audit[0]["device"], "unknown");
  EXPECT_EQ(audit[0]["entity_id"], std::to_string(user["id"].get<std::int64_t>()));
  // The audit line holds exactly the user object of the answer, so neither the token nor the
  // recovery code has slipped into it.
  EXPECT_EQ(Json::parse(audit[0]["after"].get<std::string>()), user);

  // The token from setup works at once, without a separate sign-in.
  EXPECT_EQ(whoami(token).json()["username"], "Manager");
  EXPECT_EQ(server_.get("/api/setup").body, R"({"needs_setup":false})");
}

TEST_F(TeamSetupRoute, KeepsStoredShopNameAndExistingPeople) {
  server_.exec("INSERT INTO meta (key, value) VALUES ('shop_name', 'محل قديم')");
  server_.exec("INSERT INTO people (name) VALUES ('حسن')");
  // A null shop name counts as not given, so the stored one stays. Because a person exists
  // already, the manager is not added to the list.
  auto reply = post("/api/setup", {{"shop_name", nullptr},
                                   {"username", "manager"},
                                   {"display_name", "المدير"},
                                   {"password", kManagerPassword}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'shop_name'"), "محل قديم");
  EXPECT_EQ(server_.rows("SELECT name FROM people"), Json::parse(R"([{"name":"حسن"}])"));
}

TEST_F(TeamSetupRoute, SecondSetupIsAConflictButBadInputIsRefusedFirst) {
  setup_manager();
  auto again = post("/api/setup", {{"username", "other"}, {"display_name", "آخر"}, {"password", kManagerPassword}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["error"], "تم إعداد النظام مسبقًا");
  // Input is checked before the question whether setup was done: the blank user name gets 422
  // here, although a valid body gets 409.
  auto blank = post("/api/setup", {{"username", ""}, {"display_name", "آخر"}, {"password", kManagerPassword}});
  EXPECT_EQ(blank.status, 422);
  EXPECT_EQ(blank.json()["error"], "اسم المستخدم مطلوب");
  EXPECT_EQ(server_.count("users"), 1);
  EXPECT_EQ(server_.count("sessions"), 1);
}

TEST_F(TeamSetupRoute, ConcurrentSetupsCreateExactlyOneManager) {
  auto replies = in_parallel(4, [this](int i) {
    // Each request uses a different user name, so a unique name cannot be what stops the losers.
    // Checking that no account exists and inserting the manager must hold together as one step.
    return post("/api/setup",
                {{"username", "manager" + std::to_string(i)}, {"display_name", "المدير"}, {"password", kManagerPassword}});
  });
  EXPECT_EQ(count_statuses(replies), (std::map<long, int>{{200, 1}, {409, 3}}));
  EXPECT_EQ(server_.count("users"), 1);
  EXPECT_EQ(server_.count("sessions"), 1);
  EXPECT_EQ(server_.count("audit_log"), 1);
}

// --- Password sign-in -----------------------------------------------------------

using TeamLogin = SignIn;

TEST_F(TeamLogin, TrimmedNameInOtherCaseSignsInAndClearsEveryCounter) {
  LogCapture log;
  std::int64_t id = add_staff("Sara");
  // Starts from awkward values: a lock time that cannot be read must not lock the account, and a
  // must_change_password of 7 must count as true like any non-zero number.
  server_.exec("UPDATE users SET failed_logins = 2, failed_pins = 3, locked_until = 'not a time', must_change_password = 7 "
       "WHERE id = ?1",
       id);
  // Blanks around the name and its letter case are ignored for the lookup. The answer and the
  // audit line still use the stored spelling, Sara.
  auto reply = post("/api/login", {{"username", "  sARA\t"}, {"password", kStaffPassword}, {"device", " \n"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json answer = reply.json();
  EXPECT_TRUE(std::regex_match(answer["token"].get<std::string>(), kHexToken));
  EXPECT_EQ(answer["user"]["username"], "Sara");
  EXPECT_EQ(answer["user"]["must_change_password"], true);
  EXPECT_EQ(answer["user"]["perms"], Json::parse(R"(["write"])"));

  EXPECT_EQ(server_.rows("SELECT failed_logins, failed_pins, locked_until FROM users WHERE id = ?1", id),
            Json::parse(R"([{"failed_logins":0,"failed_pins":0,"locked_until":null}])"));
  Json audit = audit_rows();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "user.login");
  EXPECT_EQ(audit[0]["actor"], "Sara");
  EXPECT_EQ(audit[0]["device"], "unknown");
  // The 2 comes from failed_logins; the three failed PINs are cleared as well but are not reported
  // here.
  EXPECT_EQ(audit[0]["after"], R"({"failed_before":2})");
  EXPECT_EQ(server_.rows("SELECT device FROM sessions"), Json::parse(R"([{"device":"unknown"}])"));
  // The log line names the account by number and not by its user name, with the device in quotes.
  EXPECT_TRUE(log.contains(fmt::format(" INFO dremo_team::auth: login user={} device=\"unknown\"\n", id))) << log.text();

  // No earlier failures: no after value.
  auto second = post("/api/login", {{"username", "sara"}, {"password", kStaffPassword}, {"device", "pc-2"}});
  ASSERT_EQ(second.status, 200);
  EXPECT_TRUE(audit_rows()[1]["after"].is_null());
  EXPECT_NE(second.json()["token"], answer["token"]);
}

TEST_F(TeamLogin, LockoutSequenceWithItsTextsAndFifteenMinutes) {
  LogCapture log;
  std::int64_t id = add_staff("sara");
  // Each wrong password raises the counter by one, and the text gives what is left: n = 1 leaves
  // 4, n = 4 leaves 1.
  for (int n = 1; n <= 4; ++n) {
    auto reply = login("sara", "wrong-password");
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.json()["error"], attempts_left(5 - n));
    EXPECT_EQ(server_.scalar<std::int64_t>("SELECT failed_logins FROM users WHERE id = ?1", id), n);
  }
  // The fifth failure sets the lock and answers 429 instead of 422. The counter goes back to 0 at
  // the same time, so counting starts afresh after the lock.
  auto locking = login("sara", "wrong-password");
  EXPECT_EQ(locking.status, 429);
  EXPECT_EQ(locking.json()["error"], kLockedNow);
  EXPECT_EQ(server_.rows("SELECT failed_logins, locked_until FROM users WHERE id = ?1", id),
            Json::array({{{"failed_logins", 0}, {"locked_until", at(900s)}}}));

  // Kept as the base for later clock settings, so the times below are measured from the moment of
  // locking and not from the previous step.
  LocalTime locked_at = now();
  server_.clock().advance(500ms);
  // Even the right password is refused during the lock. With 899.5 s left the text says 15
  // minutes; at 870 s into the lock 30 s remain and it says 1.
  auto right_but_locked = login("sara", kStaffPassword);
  EXPECT_EQ(right_but_locked.status, 429);
  EXPECT_EQ(right_but_locked.json()["error"], still_locked(15));
  server_.clock().set(locked_at.plus(870s));
  EXPECT_EQ(login("sara", kStaffPassword).json()["error"], still_locked(1));

  Json audit = audit_rows();
  std::vector<std::string> actions;
  for (auto& row : audit) actions.push_back(row["action"]);
  // The attempt that locks writes user.locked in place of a fifth user.login_failed, and attempts
  // during the lock have an action of their own.
  EXPECT_EQ(actions, (std::vector<std::string>{"user.login_failed", "user.login_failed", "user.login_failed",
                                               "user.login_failed", "user.locked", "user.login_locked",
                                               "user.login_locked"}));
  EXPECT_EQ(audit[0]["after"], R"({"failed":1})");
  EXPECT_EQ(audit[3]["after"], R"({"failed":4})");
  EXPECT_EQ(audit[4]["after"], R"({"failed":5})");
  EXPECT_TRUE(audit[5]["after"].is_null());
  EXPECT_EQ(audit[5]["entity_id"], std::to_string(id));
  // Refused attempts on a locked account are not "failed login" lines.
  EXPECT_EQ(occurrences(log.text(), " WARN dremo_team::auth: failed login device=\"unknown\"\n"), 5) << log.text();

  // Once the lock has run out the count starts again; success clears it.
  server_.clock().set(locked_at.plus(900s));
  auto after_lock = login("sara", "wrong-password");
  EXPECT_EQ(after_lock.json()["error"], attempts_left(4));
  ASSERT_EQ(login("sara", kStaffPassword).status, 200);
  EXPECT_EQ(audit_rows().back()["after"], R"({"failed_before":1})");
  EXPECT_EQ(server_.rows("SELECT failed_logins, locked_until FROM users WHERE id = ?1", id),
            Json::parse(R"([{"failed_logins":0,"locked_until":null}])"));
  // The successful sign-in cleared the earlier failure, so this one counts as the first again and
  // leaves four.
  EXPECT_EQ(login("sara", "wrong-password").json()["error"], attempts_left(4));
}

TEST_F(TeamLogin, UnknownOrInactiveNameCountsNothingAndAuditsAccountZero) {
  std::int64_t id = add_staff("gone");
  server_.exec("UPDATE users SET active = 0 WHERE id = ?1", id);
  // The second name belongs to a deactivated account and comes with its right password. Both names
  // must get the same text, without a number of attempts left, so the answer does not tell whether
  // the account exists.
  for (std::string name : {" nobody ", "gone"}) {
    auto reply = login(name, kStaffPassword);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.json()["error"], kWrongCredentials);
  }
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT failed_logins FROM users WHERE id = ?1", id), 0);
  // Account 0 stands for no matching account. The name typed is recorded trimmed, so " nobody "
  // becomes nobody.
  EXPECT_EQ(audit_rows(), Json::parse(R"([
    {"action":"user.login_failed","actor":"nobody","device":"unknown","entity_id":"0","after":null},
    {"action":"user.login_failed","actor":"gone","device":"unknown","entity_id":"0","after":null}])"));
  EXPECT_EQ(server_.count("sessions"), 0);
}

TEST_F(TeamLogin, BodyWithoutPasswordIsRefusedByTheReader) {
  // No account named sara exists in this test, yet the answer concerns the missing field: the body
  // is read before any account is looked up.
  auto reply = post("/api/login", {{"username", "sara"}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, "Failed to deserialize the JSON body into the target type: missing field `password`");
}

TEST_F(TeamLogin, ParallelWrongPasswordsGetNoMoreGuessesThanSequentialOnes) {
  std::int64_t id = add_staff("sara");
  // Replies are grouped by status and text, since parallel requests finish in no fixed order. The
  // counts must add up to 20: four failures, one that locks and fifteen refused while locked.
  auto answers = count_replies(in_parallel(20, [this](int) { return login("SARA", "wrong-password"); }));
  // Exactly what twenty attempts one after another get (the test clock
  // stands still, so a lock just set has 900 s, "16 minutes", left).
  ReplyCounts sequential = {
      {{422, attempts_left(4)}, 1}, {{422, attempts_left(3)}, 1}, {{422, attempts_left(2)}, 1},
      {{422, attempts_left(1)}, 1}, {{429, kLockedNow}, 1},       {{429, still_locked(16)}, 15}};
  EXPECT_EQ(answers, sequential);
  EXPECT_EQ(server_.rows("SELECT failed_logins, locked_until FROM users WHERE id = ?1", id),
            Json::array({{{"failed_logins", 0}, {"locked_until", at(900s)}}}));
  // The audit totals have to agree with the replies, so no parallel attempt is lost or recorded
  // twice.
  EXPECT_EQ(server_.rows("SELECT action, count(*) AS n FROM audit_log GROUP BY action ORDER BY action"),
            Json::parse(R"([{"action":"user.locked","n":1},{"action":"user.login_failed","n":4},
                            {"action":"user.login_locked","n":15}])"));
}

TEST_F(TeamLogin, SignInAnswersAreNeverStoredUnderAnIdempotencyKey) {
  setup_manager();
  // Sign-in replies contain a token in plain text, and storing them for replay would keep it in
  // the database. The same key sent twice must therefore give two separate sign-ins with different
  // tokens.
  auto a = login("manager", kManagerPassword, {"idempotency-key: login-form-1"});
  auto b = login("manager", kManagerPassword, {"idempotency-key: login-form-1"});
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(b.status, 200);
  EXPECT_FALSE(b.header("idempotent-replay"));
  EXPECT_NE(a.json()["token"], b.json()["token"]);
  auto setup = post("/api/setup", {{"username", "x"}, {"display_name", "x"}, {"password", kManagerPassword}},
                    {"idempotency-key: setup-form-1"});
  EXPECT_EQ(setup.status, 409);
  EXPECT_EQ(server_.count("idempotency"), 0);
}

// --- The session check -----------------------------------------------------------

using TeamSession = SignIn;

// One session with chosen ages and the outcome expected from the check. Touched has a meaning just
// for accepted sessions, since a refused one is deleted.
struct LifetimeCase {
  std::string name;
  std::optional<std::chrono::seconds> created_ago;  // none: an unreadable text
  std::optional<std::chrono::seconds> seen_ago;
  bool in_utc;  // stored with "Z" instead of the local offset
  bool accepted;
  bool touched;  // last_seen rewritten with now
};

class TeamSessionLifetimes : public SignIn, public ::testing::WithParamInterface<LifetimeCase> {};

TEST_P(TeamSessionLifetimes, HoldOnTheirExactBoundaries) {
  const auto& c = GetParam();
  std::int64_t id = add_user("sara", "employee");
  // Turns an age into stored text. Without an age it gives "yesterday", which is no valid
  // timestamp; a negative age, as in SeenInTheFutureIsKeptUnwritten, gives a moment still to come.
  auto written = [&](const std::optional<std::chrono::seconds>& ago) -> std::string {
    if (!ago) return "yesterday";
    LocalTime t = now().plus(-*ago);
    // This changes how the moment is written, not which moment is meant. A check that compared the
    // texts and ignored the offset would misjudge the age.
    if (c.in_utc) t.offset = std::chrono::seconds(0);
    return t.rfc3339();
  };
  // Kept as text so that an untouched session can be compared with exactly what was stored.
  std::string seen = written(c.seen_ago);
  std::string token = open_session(id, written(c.created_ago), seen);
  auto reply = whoami(token);
  // Read right after the answer: what the check wrote is stored before it.
  Json left = server_.rows("SELECT last_seen FROM sessions");
  if (c.accepted) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["last_seen"], c.touched ? now().rfc3339() : seen);
  } else {
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.json()["error"], kUnauthorized);
    EXPECT_EQ(left.size(), 0u) << "an expired session is deleted";
  }
}

// The limits themselves already count. Idle for 43,200 s (12 hours) expires while 43,199 s is
// kept; an age of 604,800 s (7 days) expires even if seen 10 s ago; last_seen is rewritten from
// 300 s on but not at 299 s, which spares a write on most requests.
INSTANTIATE_TEST_SUITE_P(
    Team, TeamSessionLifetimes,
    ::testing::Values(LifetimeCase{"IdleTwelveHoursExpires", 43'200s, 43'200s, false, false, false},
                      LifetimeCase{"IdleOneSecondLessIsKeptAndTouched", 43'199s, 43'199s, false, true, true},
                      LifetimeCase{"IdleLimitCountsTheOffset", 43'200s, 43'200s, true, false, false},
                      LifetimeCase{"SevenDaysOldExpiresThoughRecentlySeen", 604'800s, 10s, false, false, false},
                      LifetimeCase{"SevenDaysLessOneSecondIsKept", 604'799s, 10s, false, true, false},
                      LifetimeCase{"SeenFourMinutesFiftyNineAgoIsNotWritten", 600s, 299s, false, true, false},
                      LifetimeCase{"SeenFiveMinutesAgoIsTouched", 600s, 300s, true, true, true},
                      LifetimeCase{"SeenInTheFutureIsKeptUnwritten", 600s, -3'600s, false, true, false},
                      LifetimeCase{"UnreadableLastSeenExpires", 600s, std::nullopt, false, false, false},
                      LifetimeCase{"UnreadableCreatedAtExpires", std::nullopt, 10s, false, false, false}),
    [](const auto& info) { return info.param.name; });

// The 401 for an idle session goes out only once its row is deleted, also
// while the writer is busy with someone else's save.
TEST_F(TeamSession, IdleSessionIsDeletedBeforeIts401) {
  std::int64_t id = add_user("sara", "employee");
  // The session is 43,300 s old, far below seven days, so the idle limit is what ends it.
  std::string token = open_session(id, now().plus(-43'300s).rfc3339(), now().plus(-43'200s).rfc3339());
  // Holding the writer makes the deletion wait. If the 401 arrived in the meantime, it would have
  // been sent before the row was gone.
  auto hold = server_.hold_writer();
  // The request has to run on another thread, because it cannot finish until this one lets the
  // writer go.
  auto reply = std::async(std::launch::async, [&] { return whoami(token); });
  EXPECT_EQ(reply.wait_for(300ms), std::future_status::timeout) << "answered before the session was deleted";
  // Must come before reply.get(), or both sides would wait for each other: get for the answer, and
  // the request for the writer.
  hold.let_go();
  EXPECT_EQ(reply.get().status, 401);
  EXPECT_EQ(server_.count("sessions"), 0);
}

TEST_F(TeamSession, DeactivatedAccountIsHiddenAndDeletedSessionIsGone) {
  std::int64_t id = add_user("sara", "employee");
  std::string token = fresh_session(id);
  ASSERT_EQ(whoami(token).status, 200);
  // Deactivation hides the session without deleting it, unlike expiry. That is why the same token
  // works again once the account is active.
  server_.exec("UPDATE users SET active = 0 WHERE id = ?1", id);
  EXPECT_EQ(whoami(token).status, 401);
  EXPECT_EQ(server_.count("sessions"), 1) << "a hidden session is kept";
  server_.exec("UPDATE users SET active = 1 WHERE id = ?1", id);
  EXPECT_EQ(whoami(token).status, 200);
  server_.exec("DELETE FROM sessions");
  EXPECT_EQ(whoami(token).status, 401);
}

TEST_F(TeamSession, AnyTokenWithoutASessionGets401AndWritesNothing) {
  std::int64_t id = add_user("sara", "employee");
  std::string token = fresh_session(id);
  // Covers an empty token, a short one, one of the right shape and near misses one character
  // shorter or longer. The hash of a live token is included because the value stored in the table
  // must not work as a token itself.
  for (std::string other : {std::string(""), std::string("x"), std::string(64, 'a'), sha256_hex(token),
                            token.substr(0, 63), token + "0"}) {
    EXPECT_EQ(whoami(other).status, 401) << other;
  }
  // The live session must survive these refusals, since none of them may delete a row that belongs
  // to someone else.
  EXPECT_EQ(server_.count("sessions"), 1);
}

TEST_F(TeamSession, PermissionsAreReadFromTheTableOnEveryRequest) {
  Manager m = setup_manager();
  std::int64_t sup = add_user("sup", "supervisor");
  std::string token = fresh_session(sup);
  EXPECT_EQ(whoami(token).json()["held"], Json::parse(R"(["audit.view","backups","debts.adjust","debts.void",
      "people.manage","sales.return","stock.manage","write"])"));
  // The table is changed directly while the session stays open, so the next answer can differ only
  // if permissions are read again.
  server_.exec("DELETE FROM role_permissions WHERE role = 'supervisor' AND perm <> 'write'");
  // The key no.such is not in the catalogue and must be skipped without failing the request.
  server_.exec(
      "INSERT INTO role_permissions (role, perm) VALUES ('supervisor', 'no.such'), ('supervisor', 'system')");
  Json after = whoami(token).json();
  // The two lists differ in order: held is sorted by key, so system comes first, while perms
  // follows the catalogue, where write is first.
  EXPECT_EQ(after["held"], Json::parse(R"(["system","write"])"));
  EXPECT_EQ(after["perms"], Json::parse(R"(["write","system"])"));

  // The manager holds everything by the role alone.
  Json admin = whoami(m.token).json();
  // Nothing is loaded from role_permissions for the manager, so emptying that table cannot lock
  // the manager out.
  EXPECT_EQ(admin["held"], Json::array());
  EXPECT_EQ(admin["perms"].size(), 10u);
}

TEST_F(TeamSession, SignInsMakeDistinctTokensStoredOnlyAsTheirHashes) {
  add_staff("sara");
  std::vector<std::string> tokens;
  for (int i = 0; i < 2; ++i) {
    auto reply = post("/api/login", {{"username", "sara"}, {"password", kStaffPassword}, {"device", "pc-" + std::to_string(i)}});
    ASSERT_EQ(reply.status, 200);
    tokens.push_back(reply.json()["token"]);
  }
  EXPECT_NE(tokens[0], tokens[1]);
  // Row order follows the order of sign-in, so stored[i] belongs to tokens[i]. SQLite answers the
  // comparison of the two times with 1 when they are equal.
  Json stored =
      server_.rows("SELECT token_hash, device, created_at = last_seen AS fresh FROM sessions ORDER BY rowid");
  ASSERT_EQ(stored.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(stored[i]["token_hash"], sha256_hex(tokens[i]));
    EXPECT_EQ(stored[i]["fresh"], 1);
    Json seen = whoami(tokens[i]).json();
    EXPECT_EQ(seen["device"], "pc-" + std::to_string(i));
  }
  // Looks for the plain tokens in the hash column, where finding one would mean it was stored
  // unhashed.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM sessions WHERE token_hash IN (?1, ?2)", tokens[0], tokens[1]), 0);
}

// --- The gates of a session route ---------------------------------------------------

class TeamAuth : public SignIn {
 protected:
  // The changer is a viewer who must also choose a new password, so it fails two gates at once and
  // shows which answers first. The token of nobody has the right shape but no session.
  void SetUp() override {
    manager_ = setup_manager();
    employee_ = add_user("emp", "employee");
    viewer_ = add_user("viewer", "viewer");
    std::int64_t changer = add_user("changer", "viewer", "-", 1);
    tokens_ = {{"manager", manager_.token},
               {"employee", fresh_session(employee_)},
               {"viewer", fresh_session(viewer_)},
               {"changer", fresh_session(changer)},
               {"nobody", std::string(64, 'f')}};
  }
  Manager manager_;
  std::int64_t employee_ = 0;
  std::int64_t viewer_ = 0;
  std::map<std::string, std::string> tokens_;
};

// One request and its expected answer. A set authorization is sent as it stands and wins over who;
// if both are empty, the header is left out.
struct GateCase {
  std::string who;  // a key of tokens_, or "" for no authorization header
  std::string authorization;  // used instead of the token when set
  std::string method;
  std::string path;
  long status;
  std::string error;
};

TEST_F(TeamAuth, GatesAnswerInTheirOrder) {
  // The rows fix the order of the gates: session, then password change, then write permission. The
  // lower-case "bearer" row carries a live token, so its 401 is due to the scheme's spelling
  // alone. The sessions-probe path passes both later gates, as the changer and viewer rows show.
  const std::vector<GateCase> cases = {
      {"", "", "GET", "/test/whoami", 401, kUnauthorized},
      {"", "Basic bWFuYWdlcg==", "GET", "/test/whoami", 401, kUnauthorized},
      {"", "bearer " + manager_.token, "GET", "/test/whoami", 401, kUnauthorized},
      {"nobody", "", "GET", "/test/whoami", 401, kUnauthorized},
      {"changer", "", "GET", "/test/whoami", 403, kChangePassword},
      // The password change comes before the write permission.
      {"changer", "", "POST", "/test/whoami", 403, kChangePassword},
      {"changer", "", "GET", "/api/sessions-probe", 200, ""},
      {"changer", "", "POST", "/api/sessions-probe", 200, ""},
      {"viewer", "", "GET", "/test/whoami", 200, ""},
      {"viewer", "", "POST", "/test/whoami", 403, kForbidden},
      {"viewer", "", "POST", "/api/sessions-probe", 200, ""},
      {"employee", "", "POST", "/test/whoami", 200, ""},
      {"manager", "", "POST", "/test/whoami", 200, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers;
    if (!c.authorization.empty()) headers.push_back("authorization: " + c.authorization);
    else if (!c.who.empty()) headers.push_back("authorization: Bearer " + tokens_.at(c.who));
    auto reply = server_.call({.method = c.method, .path = c.path, .headers = headers});
    SCOPED_TRACE(c.who + " " + c.method + " " + c.path);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status != 200) {
      EXPECT_EQ(reply.json()["error"], c.error);
    }
  }
}

TEST_F(TeamAuth, ApprovalHeaderIsCheckedForItsRequesterUseAndExpiry) {
  // Writes an approval for debts.void directly, storing the hash of its token. A used one gets
  // both its time and the request that used it, an unused one gets null in both.
  auto approval = [&](std::int64_t requester, const std::string& expires_at, bool used) {
    std::string token = random_hex(32);
    server_.exec("INSERT INTO approvals (token_hash, perm, approver_id, requester_id, created_at, expires_at, used_at, used_by)\n"
         "VALUES (?1, 'debts.void', ?2, ?3, ?4, ?5, ?6, ?7)",
         sha256_hex(token), manager_.id, requester, now().rfc3339(), expires_at,
         used ? std::optional<std::string>(now().rfc3339()) : std::nullopt,
         used ? std::optional<std::string>("earlier-request") : std::nullopt);
    return token;
  };
  struct Case {
    std::string name;
    std::string token;
    long status;
    std::string error;
  };
  // An approval that expires at the present moment, at(0s), is already expired. The fourth one was
  // issued to the viewer but is sent by the employee, and it gets the same text as an unknown
  // token.
  const std::vector<Case> cases = {
      {"valid", approval(employee_, at(120s), false), 200, ""},
      {"used", approval(employee_, at(120s), true), 422, "هذه الموافقة استُعملت؛ اطلب موافقة جديدة"},
      {"expired", approval(employee_, at(0s), false), 422, "انتهت مهلة الموافقة (دقيقتان)؛ اطلب موافقة جديدة"},
      {"another user's", approval(viewer_, at(120s), false), 422, "رمز الموافقة غير صالح؛ اطلب موافقة جديدة"},
      {"unknown", random_hex(32), 422, "رمز الموافقة غير صالح؛ اطلب موافقة جديدة"},
  };
  for (const auto& c : cases) {
    auto reply = call_as(tokens_.at("employee"), "POST", "/test/whoami", {"x-approval: " + c.token});
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 200) {
      // The employee's role grants write alone, so debts.void comes from the approval, and just
      // for this request.
      EXPECT_EQ(reply.json()["held"], Json::parse(R"(["write","debts.void"])"));
      EXPECT_EQ(reply.json()["approved_by"], "manager");
    } else {
      EXPECT_EQ(reply.json()["error"], c.error);
    }
  }
  // The write gate comes before the approval.
  auto viewer = call_as(tokens_.at("viewer"), "POST", "/test/whoami", {"x-approval: " + random_hex(32)});
  EXPECT_EQ(viewer.status, 403);
  EXPECT_EQ(viewer.json()["error"], kForbidden);
}

// --- Idempotency keys on session routes ---------------------------------------------

class Idempotency : public SignIn {
 protected:
  // Two signed-in users are needed: the key tests use the manager, and the second user shows that
  // keys are kept apart.
  void SetUp() override {
    manager_ = setup_manager();
    other_ = fresh_session(add_user("emp", "employee"));
  }
  HttpReply count(const std::string& token, const std::string& key, const std::string& path = "/test/count") {
    return call_as(token, "POST", path, {"idempotency-key: " + key});
  }
  Manager manager_;
  std::string other_;
};

TEST_F(Idempotency, KeyMustBeEightToHundredVisibleBytes) {
  struct Case {
    std::string key;
    long status;
  };
  // The length limits are inclusive: 8 and 100 pass, 7 and 101 do not. A tab or a blank inside the
  // key is accepted.
  const std::vector<Case> cases = {{std::string(7, 'k'), 422},   {std::string(8, 'k'), 200},
                                   {std::string(100, 'k'), 200}, {std::string(101, 'k'), 422},
                                   {"abcd\tefgh", 200},          {"abcd efgh", 200}};
  for (const auto& c : cases) {
    auto reply = count(manager_.token, c.key);
    SCOPED_TRACE(c.key);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 422) {
      EXPECT_EQ(reply.json()["error"], kBadKey);
    }
  }
  // Four of the six keys are accepted, and all four differ, so each one runs the handler and none
  // is a replay.
  EXPECT_EQ(runs_->load(), 4);
  // The key is well formed here, so the refusal is due to the GET method, although the text is the
  // same as for a bad key.
  auto on_get = call_as(manager_.token, "GET", "/test/whoami", {"idempotency-key: a-good-key"});
  EXPECT_EQ(on_get.status, 422);
  EXPECT_EQ(on_get.json()["error"], kBadKey);
}

TEST_F(Idempotency, ReplayAnswersTheStoredBodyAndRunsNothingTwice) {
  auto first = count(manager_.token, "sale-form-1");
  ASSERT_EQ(first.status, 200);
  EXPECT_FALSE(first.header("idempotent-replay"));
  auto again = count(manager_.token, "sale-form-1");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.header("idempotent-replay"), "true");
  // The body contains the run number, so a second execution would show itself as run 2 even if the
  // counter were not checked.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(runs_->load(), 1);
}

TEST_F(Idempotency, FailedFirstRequestFreesItsKey) {
  // The failure happens inside the handler, after the key was accepted. If the key stayed taken, a
  // user could not correct the form and send it again.
  auto failed = count(manager_.token, "sale-form-1", "/test/count?fail=1");
  EXPECT_EQ(failed.status, 422);
  auto retried = count(manager_.token, "sale-form-1");
  EXPECT_EQ(retried.status, 200);
  EXPECT_FALSE(retried.header("idempotent-replay"));
  // The failed request never reached the counter, so the retry is run 1.
  EXPECT_EQ(runs_->load(), 1);
}

TEST_F(Idempotency, SameKeyOnAnotherPathIsRefused) {
  ASSERT_EQ(count(manager_.token, "sale-form-1").status, 200);
  // This path has the same handler and counter, so a wrongly executed request would raise the
  // count to 2.
  auto other = count(manager_.token, "sale-form-1", "/test/count-other");
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(other.json()["error"], "مفتاح العملية استُعمل لعملية أخرى؛ أعد فتح النموذج وحاول من جديد");
  EXPECT_EQ(runs_->load(), 1);
}

TEST_F(Idempotency, KeyIsReplayedOnlyToTheUserWhoMadeIt) {
  auto mine = count(manager_.token, "shared-key-1");
  // The same key text from another user starts a run of its own. Its body differs in both the run
  // number and the user id, and the first user's stored answer stays as it was.
  auto theirs = count(other_, "shared-key-1");
  EXPECT_EQ(theirs.status, 200);
  EXPECT_FALSE(theirs.header("idempotent-replay"));
  EXPECT_NE(theirs.body, mine.body);
  EXPECT_EQ(runs_->load(), 2);
  auto mine_again = count(manager_.token, "shared-key-1");
  EXPECT_EQ(mine_again.header("idempotent-replay"), "true");
  EXPECT_EQ(mine_again.body, mine.body);
}

// --- Security events and secrets -----------------------------------------------------

using TeamSignin = SignIn;

TEST_F(TeamSignin, SecurityEventsStayInTheChainWhenTheRequestFails) {
  add_staff("sara");
  // Both requests end in an error, yet their audit lines must remain; undoing the request's writes
  // as a whole would lose them.
  EXPECT_EQ(login("sara", "wrong-password").status, 422);
  EXPECT_EQ(login("nobody", "wrong-password").status, 422);
  EXPECT_EQ(server_.count("audit_log", "action = 'user.login_failed'"), 2);
  auto c = server_.db();
  // On success the check returns the hash at the end of the chain, which must be that of the
  // newest row. This shows that the lines are properly linked and not merely present.
  auto head = verify_audit(*c);
  ASSERT_TRUE(head.has_value()) << head.error().text();
  EXPECT_EQ(*head, server_.scalar<std::string>("SELECT hash FROM audit_log ORDER BY seq DESC LIMIT 1"));

  // They are written even while the clock guard stops saving.
  server_.exec("INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1)", at(3600s));
  EXPECT_EQ(login("sara", "wrong-password").status, 422);
  EXPECT_EQ(server_.count("audit_log", "action = 'user.login_failed'"), 3);
}

TEST_F(TeamSignin, NoSecretReachesTheLogTheAuditChainOrAStoredAnswer) {
  // Created before the first request so that the setup, which handles the password and the
  // recovery code, is captured as well.
  LogCapture log;
  auto setup = post("/api/setup", {{"username", "manager"},
                                   {"display_name", "المدير"},
                                   {"password", kManagerPassword},
                                   {"device", "front\ndesk \x1b[31m"}});
  ASSERT_EQ(setup.status, 200);
  std::vector<std::string> secrets = {kManagerPassword, kStaffPassword, setup.json()["token"],
                                      setup.json()["recovery_code"]};
  // The code is searched for without its dashes too, since that is the form that gets hashed.
  secrets.push_back(std::regex_replace(secrets[3], std::regex("-"), ""));
  add_staff("sara");
  // Wrong guesses count as secrets because they are often near misses or passwords used elsewhere.
  // Two failures stay below the lock, so the later sign-in still works.
  for (std::string wrong : {"first-wrong-guess", "second-wrong-guess"}) {
    secrets.push_back(wrong);
    login("sara", wrong);
  }
  secrets.push_back("guess-for-nobody");
  login("nobody", "guess-for-nobody");
  auto signed_in = post("/api/login", {{"username", "sara"}, {"password", kStaffPassword}, {"device", "pc\r\nfake"}});
  ASSERT_EQ(signed_in.status, 200);
  std::string token = signed_in.json()["token"];
  secrets.push_back(token);
  std::string approval = random_hex(32);
  secrets.push_back(approval);
  // This approval matches no row, so the request is refused. It is sent to see whether a refused
  // token leaves a trace; the status does not matter.
  call_as(token, "POST", "/test/count", {"idempotency-key: form-key-1", "x-approval: " + approval});
  // This request has to succeed, so that the idempotency table has a stored answer to search.
  ASSERT_EQ(call_as(token, "POST", "/test/count", {"idempotency-key: form-key-2"}).status, 200);
  call_as(std::string(64, 'e'), "GET", "/test/whoami");

  // Joins the log and the full rows of four tables into one text, so that a single search per
  // secret covers them.
  std::string everything = log.text();
  for (const auto& r : server_.rows("SELECT * FROM audit_log")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM idempotency")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM sessions")) everything += r.dump();
  for (const auto& r : server_.rows("SELECT * FROM meta")) everything += r.dump();
  for (const auto& s : secrets) EXPECT_EQ(everything.find(s), std::string::npos) << "found " << s;

  // Client text reaches the log escaped: one event stays one line.
  EXPECT_EQ(log.text().find("\nfake"), std::string::npos);
  EXPECT_EQ(log.text().find("\x1b"), std::string::npos);
  // The raw string expects a backslash followed by a letter, not real line breaks. A device name
  // therefore cannot start a log line of its own.
  EXPECT_TRUE(log.contains(R"(device="pc\r\nfake")")) << log.text();
}

}  // namespace
}  // namespace dremo::testing
