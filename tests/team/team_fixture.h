// The team scenarios' server: accounts with real passwords and sessions made
// straight in the database, the manager made by first-run setup, and the
// texts the answers are compared with.
#pragma once

#include <utility>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "team/team.h"
#include "test_server.h"

namespace dremo::testing {

using Account = TestServer::Account;

// Password that setup_manager sends at first run, so later requests asking for the manager's
// password must repeat it.
inline const std::string kManagerPassword = "orange-tiger-47";
inline const std::string kStaffPassword = "silver-camel-82";
inline const std::string kFreshPassword = "copper-lantern-58";
// This and the texts below are compared for exact equality with the JSON "error" of an answer, so
// changing one character of the server's wording breaks the tests that use it.
inline const std::string kForbidden = "ليست لديك صلاحية لهذه العملية؛ اطلب من المدير";
inline const std::string kChangePassword = "اختر كلمة مرور جديدة خاصة بك أولًا";
inline const std::string kNotFound = "غير موجود";
inline const std::string kTaken = "القيمة مسجّلة مسبقًا";
inline const std::string kStale = "حفظ جهاز آخر تعديلًا على هذا السجل للتو؛ أعد فتحه لترى التعديل ثم احفظ من جديد";
inline const std::string kTooShort = "كلمة المرور 8 أحرف على الأقل";
inline const std::string kWeak =
    "كلمة المرور سهلة التخمين (شائعة أو تشبه الاسم)؛ اجمع كلمتين أو أكثر مع أرقام، مثل: شمس-بحر-47";
inline const std::string kClockLocked = "تاريخ الحاسبة الرئيسية غير موثوق؛ الحفظ متوقف حتى يؤكد المدير التاريخ";
inline const std::regex kShownCode("[A-HJ-NP-Z2-9]{5}(-[A-HJ-NP-Z2-9]{5}){3}");

// Passes wherever a request takes an Account; the recovery code comes along because setup_manager
// reads it from the setup answer.
struct Manager : Account {
  std::string recovery_code;
};

// Keeps the object's own iteration order, so comparing with a fixed list checks that no key is
// missing or extra.
inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// Googletest builds a new fixture, and so a new server_, for each test. Requests pass through
// send() or server_.call() as HTTP, while staff, open_session, grant and lock_clock write rows
// directly and leave no answer to check.
class TeamFixture : public ::testing::Test {
 protected:
  // Reads the server's clock rather than the machine's, so expected times follow
  // server_.clock().advance().
  LocalTime now() const { return server_.state().clock->now(); }
  // A time relative to the server's present, in the text form the tables store; a negative span
  // gives a past time.
  std::string at(std::chrono::seconds from_now) const { return now().plus(from_now).rfc3339(); }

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
  // Asks the server instead of looking in the sessions table. Only the token matters, hence the
  // zero id and empty name; any status other than 200 counts as signed out.
  bool signed_in(const std::string& token) { return get("/api/me", Account{0, token, ""}).status == 200; }

  // Matches the whole action: "user.update" does not count lines of "user.update+password".
  std::int64_t audit_lines(const std::string& action) {
    return server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log WHERE action = ?1", action);
  }
  // The newest line by seq; at least one must exist. Its before and after are JSON text or null,
  // so callers parse them before comparing.
  Json last_audit() {
    return server_.rows("SELECT action, actor, device, entity, entity_id, before, after FROM audit_log ORDER BY seq DESC "
                "LIMIT 1")[0];
  }
  std::int64_t sessions_of(std::int64_t user) {
    return server_.scalar<std::int64_t>("SELECT count(*) FROM sessions WHERE user_id = ?1", user);
  }
  // The latest time seen lies an hour ahead: the clock guard stops saving.
  void lock_clock() {
    // An upsert, because the key may already be there from earlier activity of the server.
    server_.exec("INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1)\n"
         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
         at(std::chrono::hours{1}));
  }
  // The right belongs to the role, so it reaches every account holding that role, including ones
  // already signed in.
  void grant(const std::string& role, const std::string& perm) {
    server_.exec("INSERT INTO role_permissions (role, perm) VALUES (?1, ?2)", role, perm);
  }

  Manager setup_manager(const std::string& username = "manager") {
    auto reply = server_.call({.method = "POST",
                               .path = "/api/setup",
                               .headers = {"content-type: application/json"},
                               .body = Json{{"username", username},
                                            {"display_name", "المدير"},
                                            {"password", kManagerPassword},
                                            {"device", "office"}}
                                           .dump()});
    // Throws because googletest's ASSERT macros cannot be used in a function that returns a value.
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
    // The insert and last_insert_rowid() must share this connection, since SQLite keeps the last
    // row id per connection.
    auto c = server_.db();
    auto made = c->execute(
        "INSERT INTO users (username, display_name, role, password_hash, created_at, must_change_password)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        username, "اسم " + username, role, *hash_password(password), now().rfc3339(), must_change);
    if (!made) throw std::runtime_error(made.error().describe());
    std::int64_t id = c->last_insert_rowid();
    // The default must_change of 0 leaves this session free to use the other routes at once.
    return Account{id, open_session(id), username};
  }

  // A further session of the user, written directly; gives its token.
  std::string open_session(std::int64_t user, const std::string& device = "counter",
                           std::optional<std::string> last_seen = std::nullopt) {
    std::string token = random_hex(32);
    std::string created = now().rfc3339();
    // Only the hash of the token is stored; the token itself exists just in the returned value.
    // Without a given last_seen the session counts as last used when it was created.
    server_.exec("INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen) VALUES (?1, ?2, ?3, ?4, ?5)",
         sha256_hex(token), user, device, created, last_seen.value_or(created));
    return token;
  }
  // Finds the row by hashing the token the same way open_session does.
  std::int64_t session_id(const std::string& token) {
    return server_.scalar<std::int64_t>("SELECT rowid FROM sessions WHERE token_hash = ?1", sha256_hex(token));
  }

  HttpReply login(const std::string& username, const std::string& password) {
    return server_.call({.method = "POST",
                         .path = "/api/login",
                         .headers = {"content-type: application/json"},
                         .body = Json{{"username", username}, {"password", password}}.dump()});
  }

  TestServer server_;
};

}  // namespace dremo::testing
