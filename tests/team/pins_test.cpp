// PINs over real HTTP: the rules a new PIN must pass, PIN sign-in and the
// name list on the main computer only, the lockout after five wrong PINs,
// and manager approvals from the approver list to the one request that
// uses them up.
#include <utility>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

#include "platform/audit.h"
#include "platform/write.h"
#include "platform/crypto.h"
#include "platform/permission.h"
#include "platform/route.h"
#include "parallel.h"
#include "team/team.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kPassword = "quiet-harbour-59";
// The PIN that `staff` gives unless told otherwise. Both PINs pass the form rules, so a refusal in
// a test that uses them has another cause.
const std::string kPin = "246813";
const std::string kOtherPin = "592074";

// Answers a missing permission and also a request for the name list or PIN sign-in that does not
// come from this computer.
const std::string kForbidden = "ليست لديك صلاحية لهذه العملية؛ اطلب من المدير";
// One text for an unknown id, an inactive user, a user who owes a new password and one without a
// PIN, so the answer does not tell which it was.
const std::string kChooseName = "اختر الاسم من القائمة";
const std::string kPasswordLocked = "الحساب مقفل بعد محاولات خاطئة؛ حاول لاحقًا أو اطلب من المدير فتحه";
const std::string kWrongPin = "الرقم السري غير صحيح";
const std::string kPinBlocked = "أُدخل الرقم السري خطأً 5 مرات؛ الدخول بكلمة المرور يعيده";
const std::string kPinForm = "الرقم السري 6 أرقام بالضبط";
const std::string kPinRepeated = "الرقم السري سهل التخمين (أرقام مكررة)؛ اختر 6 أرقام مختلفة";
const std::string kPinSequential = "الرقم السري سهل التخمين (أرقام متسلسلة)؛ اختر 6 أرقام مختلفة";
const std::string kWrongPassword = "كلمة المرور الحالية غير صحيحة";
const std::string kNotApprovable = "هذه الصلاحية لا تُعطى بموافقة";
const std::string kSelfApproval = "لا يوافق أحد لنفسه؛ يكتب الرقم السري مدير أو مشرف آخر";
const std::string kChooseApprover = "اختر من يوافق من القائمة";
const std::string kApprovalUsed = "هذه الموافقة استُعملت؛ اطلب موافقة جديدة";
const std::string kApprovalExpired = "انتهت مهلة الموافقة (دقيقتان)؛ اطلب موافقة جديدة";
// Also expected when somebody other than its requester presents a valid token.
const std::string kApprovalUnknown = "رمز الموافقة غير صالح؛ اطلب موافقة جديدة";

const std::regex kHexToken("[0-9a-f]{64}");

// Argon2id hashes of the test PINs and password, made once per process.
const std::string& secret_hash(const std::string& secret) {
  // Argon2id is slow by design, so each secret is hashed once and the result is shared by the
  // tests of the process. Returning a reference is sound because `std::map` does not move its
  // elements when others are added.
  static std::map<std::string, std::string> made;
  auto it = made.find(secret);
  if (it == made.end()) it = made.emplace(secret, *hash_password(secret)).first;
  return it->second;
}

bool secret_matches(const std::string& secret, const std::string& stored) {
  // libsodium reads the salt and cost settings out of the stored string and returns 0 on a match.
  // It needs that string null-terminated, hence `c_str()`.
  return crypto_pwhash_str_verify(stored.c_str(), secret.data(), secret.size()) == 0;
}

// One request sent from a chosen local address, so the server sees that
// address as the connection's peer.
HttpReply send_from(const std::string& source, std::uint16_t port, const std::string& method, const std::string& path,
                    const std::optional<Json>& body = std::nullopt, const std::vector<std::string>& headers = {}) {
  // The calls on the socket are blocking, so the context never has to be run.
  asio::io_context io;
  tcp::socket socket(io);
  socket.open(tcp::v4());
  // Binding before connecting fixes the source address; port 0 lets the system choose a free port.
  // The socket must already be open for this.
  socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  std::string payload = body ? body->dump() : std::string();
  // `connection: close` is what ends the read below: without it the server could keep the
  // connection open and the read would wait.
  std::string text = method + " " + path + " HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n";
  for (const auto& h : headers) text += h + "\r\n";
  // The length counts bytes and not characters, which matters for Arabic text in UTF-8.
  if (body) text += "content-type: application/json\r\ncontent-length: " + std::to_string(payload.size()) + "\r\n";
  text += "\r\n" + payload;
  asio::write(socket, asio::buffer(text));
  std::string answer;
  boost::system::error_code ec;
  // The server's hanging up arrives as an end-of-file error. Taking it in `ec` keeps it from being
  // thrown; what was read until then stays in `answer`.
  asio::read(socket, asio::dynamic_buffer(answer), ec);  // until the server hangs up
  HttpReply reply;
  if (answer.size() < 12) throw std::runtime_error("no answer from the server");
  // In "HTTP/1.1 403 Forbidden" the version and the space take 9 characters, so the status is the
  // 3 characters from position 9. That is why fewer than 12 characters count as no answer.
  reply.status = std::stol(answer.substr(9, 3));
  auto end = answer.find("\r\n\r\n");
  // Skips the 4 characters of the blank line and takes the rest as it came; without a blank line
  // the body stays empty.
  if (end != std::string::npos) reply.body = answer.substr(end + 4);
  return reply;
}

// An address of this computer that is not a loopback one, as a computer of
// the shop network would appear; none on a host without one.
std::optional<std::string> lan_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  // Stops at the first match. `found` holds its own copy of the text, so the list can be freed
  // afterwards.
  for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    // An entry may have no address at all, so the null check must come before the family is read.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    // Also leaves out a 127.x address that sits on an interface not flagged as loopback.
    if (!std::string_view(text).starts_with("127.")) found = text;
  }
  freeifaddrs(list);
  return found;
}

// --- Shared fixture ------------------------------------------------------------------

// Test-only session routes: one that needs `debts.void` and writes one
// audit line, and one that needs it and writes nothing.
Routes approval_probes(const std::shared_ptr<ServerState>& state) {
  // The permission is checked first, and an approval token can stand in for a role that lacks it.
  // The job then writes its audit line inside the write transaction, which is the point at which
  // the token is used up.
  SessionHandler void_debt = [state](Request& request, CurrentUser& user) -> asio::awaitable<Response> {
    if (auto allowed = require_perm(user, Permission::DebtsVoid); !allowed) co_return into_response(allowed.error());
    auto job = [&](WriteTx& tx) -> Result<Json> {
      // The entity id 7 is a fixed value that the tests look for; no debt with that id is needed.
      if (auto logged = audit(tx.db, tx.state.clock->now(), user, "debt.void", "debt", 7, std::nullopt, Json{{"probe", true}});
          !logged) {
        return std::unexpected(logged.error());
      }
      return Json{{"ok", true}};
    };
    // Awaiting here keeps this coroutine's frame alive until the write is done, which the job
    // needs because it captures by reference.
    co_return co_await in_write(*state, request, job);
  };
  // Makes the same permission check but writes no audit line, so an approval presented here stays
  // open.
  SessionHandler check_only = [](Request&, CurrentUser& user) -> asio::awaitable<Response> {
    if (auto allowed = require_perm(user, Permission::DebtsVoid); !allowed) co_return into_response(allowed.error());
    co_return json_response(Json{{"ok", true}});
  };
  return {session_route("POST", "/test/void-debt", void_debt), session_route("POST", "/test/void-check", check_only)};
}

TestServer::Options with_probes(const std::shared_ptr<ServerState>& state) {
  TestServer::Options options;
  options.extra_routes = approval_probes(state);
  return options;
}

// Runs a real server with the two probe routes and gives the tests two ways in: the request
// helpers go through HTTP, while `staff`, `set` and `set_pin_hash` write to the users table
// directly. Direct writes leave no audit line and do not raise the version by themselves, so what
// a test counts afterwards comes from its requests.
class PinBase : public ::testing::Test {
 protected:
  // The probe routes must be handed over before the server exists, yet they need its state. They
  // therefore share an empty state object, which is filled from the running server in the
  // constructor body, before any test sends a request.
  PinBase() : state_(std::make_shared<ServerState>()), server(with_probes(state_)) { *state_ = server.state(); }

  // A user with a real password and, when given, a PIN; `display` names it.
  TestServer::Account staff(const std::string& role, const std::string& username, const std::string& display,
                            const std::optional<std::string>& pin = kPin) {
    auto account = server.account(role, username);
    // The text is joined into the statement unescaped, so names passed here must not contain a
    // single quote.
    server.exec("UPDATE users SET display_name = '" + display + "', password_hash = '" + secret_hash(kPassword) +
                "' WHERE id = " + std::to_string(account.id));
    if (pin) set_pin_hash(account.id, secret_hash(*pin));
    return account;
  }
  void set_pin_hash(std::int64_t id, const std::string& hash) {
    server.exec("UPDATE users SET pin_hash = '" + hash + "' WHERE id = " + std::to_string(id));
  }
  // Takes a ready SQL assignment such as "failed_pins = 3", to put a user into a state that would
  // need many requests to reach.
  void set(std::int64_t id, const std::string& assignment) {
    server.exec("UPDATE users SET " + assignment + " WHERE id = " + std::to_string(id));
  }
  Json user_row(std::int64_t id, const std::string& columns) {
    return server.rows("SELECT " + columns + " FROM users WHERE id = " + std::to_string(id))[0];
  }
  std::int64_t failed_pins(std::int64_t id) { return user_row(id, "failed_pins")["failed_pins"].get<std::int64_t>(); }

  HttpReply pin_login(std::int64_t id, const std::string& pin, const std::optional<std::string>& device = {}) {
    Json body{{"user_id", id}, {"pin", pin}};
    // Without a device the field is left out altogether, which is a different body from one
    // holding a blank device.
    if (device) body["device"] = *device;
    return server.send("POST", "/api/login/pin", {}, body);
  }
  HttpReply set_own_pin(const TestServer::Account& who, const Json& body) {
    return server.send("PUT", "/api/me/pin", who, body);
  }
  HttpReply approve(const TestServer::Account& requester, const std::string& perm, std::int64_t approver,
                    const std::string& pin) {
    return server.send("POST", "/api/approvals", requester, Json{{"perm", perm}, {"approver_id", approver}, {"pin", pin}});
  }
  HttpReply void_debt(const TestServer::Account& who, const std::string& token, const std::string& path = "/test/void-debt") {
    return server.send("POST", path, who, std::nullopt, {"x-approval: " + token});
  }
  // Ordered by `seq`, so tests can compare the lines with the order of their own requests.
  Json audit_lines(const std::string& action) {
    return server.rows("SELECT actor, device, entity_id, after FROM audit_log WHERE action = '" + action +
                       "' ORDER BY seq");
  }

  // Must stay declared above `server`: members are built in declaration order, and the server's
  // options already need this pointer.
  std::shared_ptr<ServerState> state_;
  TestServer server;
};

// --- Own PIN -----------------------------------------------------------------------

struct PinRuleCase {
  std::string sent;
  std::string refusal;  // empty: accepted
  std::string stored;   // the PIN that then signs in
};

using TeamPinRules = PinBase;

// All cases run on one account. A refused PIN must leave hash and version alone; an accepted one
// must be stored, match its trimmed form and open a session.
TEST_F(TeamPinRules, FormAndEasyPatternsAreRefusedBeforeAnythingIsStored) {
  auto sara = staff("employee", "sara", "سارة", std::nullopt);
  // The refused repeats cover units of one, two and three digits: 777777, 121212 and 123123. The
  // refused runs go up or down by one at every step, so 123457 passes because its last step is 2.
  const std::vector<PinRuleCase> cases = {
      {"24681", kPinForm, ""},
      {"2468135", kPinForm, ""},
      {"٢٤٦٨١٣", kPinForm, ""},  // Arabic-Indic digits
      {"24681a", kPinForm, ""},
      {"+24681", kPinForm, ""},
      {"2468 13", kPinForm, ""},
      {"777777", kPinRepeated, ""},
      {"121212", kPinRepeated, ""},
      {"  909090 ", kPinRepeated, ""},
      {"123123", kPinRepeated, ""},
      {"123456", kPinSequential, ""},
      {"012345", kPinSequential, ""},
      {"456789", kPinSequential, ""},
      {"654321", kPinSequential, ""},
      {"987654", kPinSequential, ""},
      {"543210", kPinSequential, ""},
      // No wrap-around between 9 and 0.
      {"567890", "", "567890"},
      {"890123", "", "890123"},
      {"109876", "", "109876"},
      // One step out of the run or the repeat is enough.
      {"123457", "", "123457"},
      {"654320", "", "654320"},
      {"121213", "", "121213"},
      {"123124", "", "123124"},
      {"112233", "", "112233"},
      // Blanks around the digits are trimmed before the rules and the hash.
      {" 246813 ", "", "246813"},
      {"\t592074\n", "", "592074"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pin '" + c.sent + "'");
    // Read again for every case, because each accepted PIN before it has changed the row.
    auto before = user_row(sara.id, "pin_hash, version");
    auto reply = set_own_pin(sara, {{"pin", c.sent}, {"password", kPassword}});
    if (!c.refusal.empty()) {
      EXPECT_EQ(reply.status, 422) << reply.body;
      EXPECT_EQ(reply.json()["error"], c.refusal);
      EXPECT_EQ(user_row(sara.id, "pin_hash, version"), before);
      continue;
    }
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), Json::parse(R"({"ok":true,"pin":true})"));
    auto stored = user_row(sara.id, "pin_hash")["pin_hash"].get<std::string>();
    EXPECT_TRUE(secret_matches(c.stored, stored));
    EXPECT_EQ(pin_login(sara.id, c.stored).status, 200);
  }
  // One line for each accepted case: three that would wrap around, five that are one step off or
  // merely paired, and two with blanks.
  EXPECT_EQ(server.count("audit_log", "action = 'user.pin'"), 10);
}

using TeamPinOwn = PinBase;

TEST_F(TeamPinOwn, FormIsJudgedBeforeThePasswordAndAWrongPasswordChangesNothing) {
  auto sara = staff("employee", "sara", "سارة");
  // Both fields are wrong. The answer about the repeated digits shows that the form is judged
  // before the password.
  auto bad_pin = set_own_pin(sara, {{"pin", "111111"}, {"password", "not-the-password"}});
  EXPECT_EQ(bad_pin.status, 422);
  EXPECT_EQ(bad_pin.json()["error"], kPinRepeated);

  set(sara.id, "failed_pins = 3");
  auto before = user_row(sara.id, "pin_hash, failed_pins, failed_logins, locked_until, version");
  // The second body has no PIN, so it asks for removal, which needs the right password as well.
  // The added blank shows that the password is compared untrimmed.
  for (const Json& body : {Json{{"pin", kOtherPin}, {"password", "not-the-password"}},
                           Json{{"password", kPassword + " "}}}) {
    auto reply = set_own_pin(sara, body);
    EXPECT_EQ(reply.status, 422) << body;
    EXPECT_EQ(reply.json()["error"], kWrongPassword);
  }
  // Not counted against the password lockout either.
  EXPECT_EQ(user_row(sara.id, "pin_hash, failed_pins, failed_logins, locked_until, version"), before);
  EXPECT_EQ(server.count("audit_log"), 0);

  auto missing = set_own_pin(sara, {{"pin", kOtherPin}});
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body, "Failed to deserialize the JSON body into the target type: missing field `password`");
}

// Seven failures are past the limit of five, so the account is blocked. The version 99 in the body
// must have no effect: the stored version goes up by one.
TEST_F(TeamPinOwn, NewPinClearsTheBlockRaisesTheVersionAndIsAudited) {
  auto sara = staff("employee", "sara", "سارة");
  set(sara.id, "failed_pins = 7");
  auto version = user_row(sara.id, "version")["version"].get<std::int64_t>();
  auto reply = set_own_pin(sara, {{"pin", kOtherPin}, {"password", kPassword}, {"version", 99}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(user_row(sara.id, "failed_pins, version"),
            (Json{{"failed_pins", 0}, {"version", version + 1}}));
  EXPECT_EQ(audit_lines("user.pin"),
            Json::array({{{"actor", "sara"}, {"device", "counter"}, {"entity_id", std::to_string(sara.id)},
                          {"after", R"({"pin":true})"}}}));
  EXPECT_EQ(pin_login(sara.id, kOtherPin).status, 200);
  EXPECT_EQ(pin_login(sara.id, kPin).json()["error"], kWrongPin);
}

// A null PIN counts as none given and removes the stored one. The user then drops out of the name
// list and is answered like somebody who was never on it.
TEST_F(TeamPinOwn, BodyWithOnlyThePasswordRemovesThePinEverywhere) {
  auto sara = staff("employee", "sara", "سارة");
  auto reply = set_own_pin(sara, {{"password", kPassword}, {"pin", nullptr}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json(), Json::parse(R"({"ok":true,"pin":false})"));
  EXPECT_TRUE(user_row(sara.id, "pin_hash")["pin_hash"].is_null());
  EXPECT_EQ(audit_lines("user.pin")[0]["after"], R"({"pin":false})");
  EXPECT_EQ(server.get("/api/login/names").json(), Json::array());
  auto login = pin_login(sara.id, kPin);
  EXPECT_EQ(login.status, 422);
  EXPECT_EQ(login.json()["error"], kChooseName);
  // Without a PIN there is nothing to compare, so the attempt is not counted.
  EXPECT_EQ(failed_pins(sara.id), 0);

  // A blank PIN removes it too.
  set_pin_hash(sara.id, secret_hash(kPin));
  EXPECT_EQ(set_own_pin(sara, {{"pin", "  \t "}, {"password", kPassword}}).json()["pin"], false);
}

// The role does not stand in the way, but a pending password change does, and the PIN set before
// it must survive the refused request.
TEST_F(TeamPinOwn, ViewerMaySetItsPinButNotWhileItOwesANewPassword) {
  auto viewer = staff("viewer", "rana", "رنا", std::nullopt);
  EXPECT_EQ(set_own_pin(viewer, {{"pin", kPin}, {"password", kPassword}}).status, 200);
  set(viewer.id, "must_change_password = 1");
  auto reply = set_own_pin(viewer, {{"pin", kOtherPin}, {"password", kPassword}});
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.json()["error"], "اختر كلمة مرور جديدة خاصة بك أولًا");
  EXPECT_TRUE(secret_matches(kPin, user_row(viewer.id, "pin_hash")["pin_hash"].get<std::string>()));
}

TEST_F(TeamPinOwn, PinsWorkWhileTheClockGuardStopsSaving) {
  auto sara = staff("employee", "sara", "سارة", std::nullopt);
  auto boss = staff("admin", "boss", "المدير");
  // A last-seen time one hour ahead of the clock looks as if the clock had been set back, which is
  // what turns the guard on.
  server.exec("INSERT INTO meta (key, value) VALUES ('clock_last_seen', '" + server.clock().now().plus(1h).rfc3339() +
              "')");
  ASSERT_EQ(server.send("POST", "/test/void-debt", boss).status, 423);  // the guard is on: ordinary writes stop
  EXPECT_EQ(set_own_pin(sara, {{"pin", kOtherPin}, {"password", kPassword}}).status, 200);
  EXPECT_EQ(pin_login(sara.id, kOtherPin).status, 200);
  EXPECT_EQ(approve(sara, "debts.void", boss.id, kPin).status, 200);
}

// --- The name list and PIN sign-in ----------------------------------------------------

using TeamNamesList = PinBase;

// The three people left out each miss one condition: no PIN, not active, or a password change
// pending.
TEST_F(TeamNamesList, HoldsOnlyActivePinHoldersWithoutPendingChangeByName) {
  EXPECT_EQ(server.get("/api/login/names").body, "[]");
  auto zaid = staff("employee", "zaid", "زيد");
  auto ali = staff("admin", "ali", "علي");
  staff("employee", "nopin", "بلا رقم", std::nullopt);
  set(staff("employee", "gone", "باسم").id, "active = 0");
  set(staff("supervisor", "newbie", "أحمد").id, "must_change_password = 1");
  auto reply = server.get("/api/login/names");
  ASSERT_EQ(reply.status, 200);
  // The admin comes second: this list goes by name and pays no regard to the role, unlike the list
  // of approvers.
  EXPECT_EQ(reply.json(), Json::array({{{"display_name", "زيد"}, {"id", zaid.id}},
                                       {{"display_name", "علي"}, {"id", ali.id}}}));
}

TEST_F(TeamNamesList, AnyLoopbackSourceIsServedButALanPeerIsRefusedWhateverItsHeadersSay) {
  auto zaid = staff("employee", "zaid", "زيد");
  auto from_second_loopback = send_from("127.0.0.2", server.port(), "GET", "/api/login/names");
  EXPECT_EQ(from_second_loopback.status, 200);
  EXPECT_EQ(from_second_loopback.body, R"([{"display_name":"زيد","id":)" + std::to_string(zaid.id) + "}]");
  auto login = send_from("127.0.0.2", server.port(), "POST", "/api/login/pin", Json{{"user_id", zaid.id}, {"pin", kPin}});
  EXPECT_EQ(login.status, 200) << login.body;

  auto lan = lan_address();
  // Skips only the rest: the loopback checks above have already run on hosts without a network
  // address.
  if (!lan) GTEST_SKIP() << "this computer has no non-loopback IPv4 address";
  const std::vector<std::string> claims = {"x-forwarded-for: 127.0.0.1", "x-real-ip: 127.0.0.1", "forwarded: for=127.0.0.1"};
  HttpReply names;
  try {
    names = send_from(*lan, server.port(), "GET", "/api/login/names", std::nullopt, claims);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot reach the loopback listener from " << *lan << ": " << e.what();
  }
  EXPECT_EQ(names.status, 403);
  EXPECT_EQ(Json::parse(names.body)["error"], kForbidden);
  // Counted after the loopback sign-in, which added a session and an audit line of its own.
  auto sessions = server.count("sessions");
  auto audited = server.count("audit_log");
  for (const std::string& pin : {kPin, std::string("000000")}) {
    auto refused =
        send_from(*lan, server.port(), "POST", "/api/login/pin", Json{{"user_id", zaid.id}, {"pin", pin}}, claims);
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(Json::parse(refused.body)["error"], kForbidden);
  }
  // Neither verified nor counted.
  EXPECT_EQ(failed_pins(zaid.id), 0);
  EXPECT_EQ(server.count("sessions"), sessions);
  EXPECT_EQ(server.count("audit_log"), audited);
}

using TeamPinSignIn = PinBase;

// Starts one failure below the limit, so the right PIN must clear the count rather than merely
// pass. The blank device name is recorded as "unknown", in the session and in the audit line
// alike.
TEST_F(TeamPinSignIn, RightPinOpensASessionClearsTheCountAndAuditsThePinMethod) {
  auto zaid = staff("supervisor", "zaid", "زيد");
  set(zaid.id, "failed_pins = 4");
  auto reply = pin_login(zaid.id, kPin, "   ");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto answer = reply.json();
  std::string token = answer["token"];
  EXPECT_TRUE(std::regex_match(token, kHexToken));
  EXPECT_EQ(answer["user"]["id"], zaid.id);
  EXPECT_EQ(answer["user"]["username"], "zaid");
  EXPECT_EQ(answer["user"]["display_name"], "زيد");
  EXPECT_EQ(answer["user"]["role"], "supervisor");
  EXPECT_EQ(answer["user"]["must_change_password"], false);
  EXPECT_EQ(answer["user"]["perms"].size(), 8u);
  EXPECT_EQ(failed_pins(zaid.id), 0);
  // The table holds the SHA-256 of the token, so the session is found by hashing the token from
  // the reply.
  EXPECT_EQ(server.rows("SELECT device FROM sessions WHERE token_hash = '" + sha256_hex(token) + "'"),
            Json::parse(R"([{"device":"unknown"}])"));
  EXPECT_EQ(audit_lines("user.login"),
            Json::array({{{"actor", "zaid"}, {"device", "unknown"}, {"entity_id", std::to_string(zaid.id)},
                          {"after", R"({"by":"pin"})"}}}));
  // The new session is an ordinary one.
  EXPECT_EQ(server.send("GET", "/api/approvers?perm=debts.void", {zaid.id, token, "zaid"}).status, 200);
}

// The inactive user and the one who owes a password send their true PIN, so the refusal comes from
// their state. The id 9999 belongs to nobody and gets the same answer.
TEST_F(TeamPinSignIn, NoCandidateIsAskedToChooseANameAndNothingIsCounted) {
  auto gone = staff("employee", "gone", "باسم");
  set(gone.id, "active = 0");
  auto newbie = staff("employee", "newbie", "أحمد");
  set(newbie.id, "must_change_password = 1");
  for (std::int64_t id : {gone.id, newbie.id, std::int64_t{9999}}) {
    auto reply = pin_login(id, kPin);
    EXPECT_EQ(reply.status, 422) << id;
    EXPECT_EQ(reply.json()["error"], kChooseName);
  }
  EXPECT_EQ(failed_pins(gone.id) + failed_pins(newbie.id), 0);
  EXPECT_EQ(server.count("sessions", "user_id IN (" + std::to_string(gone.id) + "," + std::to_string(newbie.id) + ")"),
            2);  // only the fixture's own sessions
  EXPECT_EQ(server.count("audit_log"), 0);

  auto missing = server.send("POST", "/api/login/pin", {}, Json{{"user_id", gone.id}});
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body, "Failed to deserialize the JSON body into the target type: missing field `pin`");
}

// Sign-in does not trim, although blanks are trimmed when a PIN is set. The PIN with a blank
// behind it is a wrong PIN and counts as one.
TEST_F(TeamPinSignIn, PinIsComparedExactlyAsSent) {
  auto zaid = staff("employee", "zaid", "زيد");
  auto reply = pin_login(zaid.id, kPin + " ", "front-desk");
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.json()["error"], kWrongPin);
  EXPECT_EQ(audit_lines("user.pin_failed"),
            Json::array({{{"actor", "zaid"}, {"device", "front-desk"}, {"entity_id", std::to_string(zaid.id)},
                          {"after", R"({"failed":1})"}}}));
}

// With a replayed answer both requests would give the same token. Two different tokens and an
// empty table show that the key had no effect.
TEST_F(TeamPinSignIn, IdempotencyKeyIsIgnoredAndTheTokenNeverStored) {
  auto zaid = staff("employee", "zaid", "زيد");
  std::vector<std::string> key = {"idempotency-key: pin-login-0001"};
  auto first = server.send("POST", "/api/login/pin", {}, Json{{"user_id", zaid.id}, {"pin", kPin}}, key);
  auto second = server.send("POST", "/api/login/pin", {}, Json{{"user_id", zaid.id}, {"pin", kPin}}, key);
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(second.status, 200);
  EXPECT_NE(first.json()["token"], second.json()["token"]);
  EXPECT_EQ(server.count("idempotency"), 0);
}

// --- The PIN lockout -------------------------------------------------------------------

using TeamPinLockout = PinBase;

// Goes through the whole lockout: four wrong PINs get 422, the fifth gets 429 and is still
// counted, and from then on nothing is compared or counted until a password sign-in sets the count
// back to 0.
TEST_F(TeamPinLockout, FifthWrongPinBlocksEvenTheRightOneUntilAPasswordSignIn) {
  auto zaid = staff("employee", "zaid", "زيد");
  for (int n = 1; n <= 4; ++n) {
    auto reply = pin_login(zaid.id, "000000");
    EXPECT_EQ(reply.status, 422) << n;
    EXPECT_EQ(reply.json()["error"], kWrongPin);
  }
  auto fifth = pin_login(zaid.id, "000000");
  EXPECT_EQ(fifth.status, 429);
  EXPECT_EQ(fifth.json()["error"], kPinBlocked);
  // Builds the expected audit texts, from {"failed":1} to {"failed":5}, so a skipped or doubled
  // count shows.
  Json counted = Json::array();
  for (int n = 1; n <= 5; ++n) counted.push_back(fmt::format(R"({{"failed":{}}})", n));
  Json seen = Json::array();
  for (const auto& line : audit_lines("user.pin_failed")) seen.push_back(line["after"]);
  EXPECT_EQ(seen, counted);

  // Blocked: the right PIN is refused at once, uncounted and unaudited.
  auto audited = server.count("audit_log");
  auto right = pin_login(zaid.id, kPin);
  EXPECT_EQ(right.status, 429);
  EXPECT_EQ(right.json()["error"], kPinBlocked);
  EXPECT_EQ(failed_pins(zaid.id), 5);
  EXPECT_EQ(server.count("audit_log"), audited);
  // The clock does not lift it.
  server.clock().advance(24h * 30);
  EXPECT_EQ(pin_login(zaid.id, kPin).status, 429);

  // The PIN block does not touch password sign-in, which is the way out of it.
  auto password = server.send("POST", "/api/login", {}, Json{{"username", "zaid"}, {"password", kPassword}});
  ASSERT_EQ(password.status, 200) << password.body;
  EXPECT_EQ(failed_pins(zaid.id), 0);
  EXPECT_EQ(pin_login(zaid.id, kPin).status, 200);
}

// The lock holds while `locked_until` is later than now: one second ahead refuses, and exactly now
// already lets the user in. Text that is not a time counts as no lock.
TEST_F(TeamPinLockout, PasswordLockInForceRefusesTheRightPinButAnEndedOrUnreadableOneDoesNot) {
  auto zaid = staff("employee", "zaid", "زيد");
  const auto now = server.clock().now();
  set(zaid.id, "locked_until = '" + now.plus(1s).rfc3339() + "'");
  auto locked = pin_login(zaid.id, kPin);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.json()["error"], kPasswordLocked);
  // Under the lock a wrong PIN gets the same answer as the right one, so the answer gives nothing
  // away, and the count stays at 0.
  EXPECT_EQ(pin_login(zaid.id, "000000").json()["error"], kPasswordLocked);
  EXPECT_EQ(failed_pins(zaid.id), 0);

  for (const std::string& until : {now.rfc3339(), now.plus(-1h).rfc3339(), std::string("soon"), std::string("")}) {
    set(zaid.id, "locked_until = '" + until + "'");
    EXPECT_EQ(pin_login(zaid.id, kPin).status, 200) << until;
  }
}

// Attempts in parallel get exactly the answers and counts of the same
// attempts one after another: four wrong, the fifth blocks, the rest blocked.
TEST_F(TeamPinLockout, ParallelWrongPinsCountExactlyAsSequentialOnes) {
  auto zaid = staff("employee", "zaid", "زيد");
  auto boss = staff("admin", "boss", "المدير");
  // Has no PIN and only asks for the approval; the failures must be counted on the approver.
  auto clerk = staff("employee", "clerk", "كاتب", std::nullopt);

  // One way of entering a wrong PIN, with the user whose count it raises and the two texts it is
  // refused with.
  struct Attempt {
    std::string name;
    std::int64_t target;
    std::function<HttpReply()> wrong;
    std::string wrong_text;
    std::string blocked_text;
  };
  const std::vector<Attempt> routes = {
      {"sign-in", zaid.id, [&] { return pin_login(zaid.id, "000000"); }, kWrongPin, kPinBlocked},
      {"approval", boss.id, [&] { return approve(clerk, "sales.return", boss.id, "000000"); },
       "رقم المدير غير صحيح", "أُدخل رقم المدير خطأً 5 مرات؛ الدخول بكلمة المرور يعيده"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    // Nine attempts give four of 422 and five of 429: the one that reaches the limit and the four
    // behind it. Reading the count and raising it in separate steps would let more than four
    // through as merely wrong.
    auto answers = count_replies(in_parallel(9, [&](int) { return route.wrong(); }));
    ReplyCounts sequential = {{{422, route.wrong_text}, 4}, {{429, route.blocked_text}, 5}};
    EXPECT_EQ(answers, sequential);
    EXPECT_EQ(failed_pins(route.target), 5);
    // A set, because the order in which parallel attempts are recorded does not matter here. Two
    // attempts that read the same count would leave one of the five values out.
    std::set<std::string> counts;
    for (const auto& line : server.rows("SELECT after FROM audit_log WHERE action = 'user.pin_failed' AND entity_id = '" +
                                        std::to_string(route.target) + "'")) {
      counts.insert(line["after"].get<std::string>());
    }
    EXPECT_EQ(counts, (std::set<std::string>{R"({"failed":1})", R"({"failed":2})", R"({"failed":3})",
                                             R"({"failed":4})", R"({"failed":5})"}));
  }
}

// --- Approvals -----------------------------------------------------------------------

class ApprovalBase : public PinBase {
 protected:
  // The base class is complete at this point, so the server is already running when the accounts
  // are made. The clerk has no PIN and asks; the boss and the chief can approve.
  ApprovalBase()
      : clerk(staff("employee", "clerk", "كاتب", std::nullopt)),
        boss(staff("admin", "boss", "المدير")),
        chief(staff("supervisor", "chief", "المشرف")) {}

  // A fresh approval of `debts.void` for the clerk; gives its token.
  std::string approved() {
    auto reply = approve(clerk, "debts.void", boss.id, kPin);
    EXPECT_EQ(reply.status, 200) << reply.body;
    // An ASSERT cannot be used in a function that returns a value. On a refusal the check above
    // reports it and the caller goes on with an empty token.
    return reply.status == 200 ? reply.json()["token"].get<std::string>() : std::string();
  }

  TestServer::Account clerk, boss, chief;
};

using TeamApprovalList = ApprovalBase;

// Admins come before supervisors, and within each group the names are sorted. The three extra
// admins each lack one condition, and the employee stays out while the role does not hold the
// permission.
TEST_F(TeamApprovalList, HoldsOthersWhoseRoleHoldsThePermissionAdminsFirst) {
  auto basim = staff("admin", "basim", "باسم");
  staff("admin", "nopin", "أيمن", std::nullopt);
  set(staff("admin", "gone", "آدم").id, "active = 0");
  set(staff("admin", "newbie", "أنور").id, "must_change_password = 1");
  staff("employee", "hadi", "هادي");
  auto other_chief = staff("supervisor", "deputy", "النائب");

  auto list = [&](const TestServer::Account& who, const std::string& perm) {
    return server.send("GET", "/api/approvers?perm=" + perm, who);
  };
  auto entry = [](const TestServer::Account& a, const std::string& name) {
    return Json{{"display_name", name}, {"id", a.id}};
  };
  EXPECT_EQ(list(clerk, "debts.void").json(),
            Json::array({entry(boss, "المدير"), entry(basim, "باسم"), entry(chief, "المشرف"),
                         entry(other_chief, "النائب")}));
  // Never the caller.
  EXPECT_EQ(list(chief, "sales.return").json(),
            Json::array({entry(boss, "المدير"), entry(basim, "باسم"), entry(other_chief, "النائب")}));
  // A supervisor only while the role holds the permission.
  server.exec("DELETE FROM role_permissions WHERE role = 'supervisor' AND perm = 'debts.adjust'");
  // Taking the permission from the supervisor role removes both supervisors at once, so the list
  // follows the stored role permissions and not the role's name.
  EXPECT_EQ(list(clerk, "debts.adjust").json(), Json::array({entry(boss, "المدير"), entry(basim, "باسم")}));
  server.exec("INSERT INTO role_permissions (role, perm) VALUES ('employee', 'debts.adjust')");
  // Giving it to employees adds hadi to the two admins. The clerk stays out, being the caller and
  // having no PIN.
  EXPECT_EQ(list(clerk, "debts.adjust").json().size(), 3u);

  // Real permissions that cannot be approved get the same answer as an unknown or an empty one.
  for (const std::string perm : {"write", "users.manage", "nonsense", ""}) {
    auto reply = list(clerk, perm);
    EXPECT_EQ(reply.status, 422) << perm;
    EXPECT_EQ(reply.json()["error"], kNotApprovable);
  }
  auto missing = server.send("GET", "/api/approvers", clerk);
  // A missing parameter is a malformed query, answered in plain text with 400, whereas an empty
  // one is read and refused with 422.
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `perm`");
}

// One request for approval and its expected refusal; `arrange` may be empty and otherwise changes
// the data just before the request.
struct RefusalStep {
  std::string name;
  std::function<void()> arrange;
  std::string perm;
  std::int64_t approver;
  std::string pin;
  long status;
  std::string error;
};

using TeamApprovalRefusals = ApprovalBase;

// Each case breaks the checks after the one it expects, so an answer from
// a later check than the first failing one shows.
TEST_F(TeamApprovalRefusals, AnswerTheFirstFailingCheckInOrder) {
  auto hadi = staff("employee", "hadi", "هادي");
  auto gone = staff("admin", "gone", "آدم");
  set(gone.id, "active = 0");
  auto newbie = staff("admin", "newbie", "أنور");
  set(newbie.id, "must_change_password = 1");
  auto nopin = staff("admin", "nopin", "أيمن", std::nullopt);
  auto locked = staff("supervisor", "locked", "مقفول");
  set(locked.id, "locked_until = '" + server.clock().now().plus(10min).rfc3339() + "'");
  set(boss.id, "failed_pins = 0");

  // Taken from the server's own label, so the expected sentence follows when the label is
  // reworded.
  const std::string label = std::string(perm_label(Permission::DebtsVoid));
  // The order of the checks shows in the doubled faults. The clerk asking for its own approval has
  // no PIN and lacks the permission too, yet hears about self-approval. The locked supervisor and
  // the blocked boss are given the right PIN, so their state alone refuses them.
  const std::vector<RefusalStep> steps = {
      {"not approvable", {}, "users.manage", clerk.id, "000000", 422, kNotApprovable},
      {"unknown key", {}, "debts.delete", clerk.id, "000000", 422, kNotApprovable},
      {"oneself", {}, "debts.void", clerk.id, "000000", 422, kSelfApproval},
      {"no such approver", {}, "debts.void", 9999, "000000", 422, kChooseApprover},
      {"inactive approver", {}, "debts.void", gone.id, "000000", 422, kChooseApprover},
      {"approver owes a new password", {}, "debts.void", newbie.id, "000000", 422, kChooseApprover},
      {"approver without a PIN", {}, "debts.void", nopin.id, "000000", 422, kChooseApprover},
      {"approver's role lacks it", {}, "debts.void", hadi.id, "000000", 422,
       "هادي لا يملك صلاحية «" + label + "»؛ اختر غيره"},
      {"approver password-locked", {}, "debts.void", locked.id, kPin, 429, kPasswordLocked},
      {"wrong PIN", {}, "debts.void", chief.id, "000000", 422, "رقم المشرف غير صحيح"},
      {"blocked PIN", [&] { set(boss.id, "failed_pins = 5"); }, "debts.void", boss.id, kPin, 429,
       "أُدخل رقم المدير خطأً 5 مرات؛ الدخول بكلمة المرور يعيده"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.arrange) step.arrange();
    auto reply = approve(clerk, step.perm, step.approver, step.pin);
    EXPECT_EQ(reply.status, step.status) << reply.body;
    EXPECT_EQ(reply.json()["error"], step.error);
  }
  // No refusal may leave an approval behind, not even an unused one.
  EXPECT_EQ(server.count("approvals"), 0);
  // Only the wrong PIN was counted, on the approver, with the requester's device.
  EXPECT_EQ(failed_pins(hadi.id) + failed_pins(locked.id), 0);
  EXPECT_EQ(failed_pins(chief.id), 1);
  EXPECT_EQ(audit_lines("user.pin_failed"),
            Json::array({{{"actor", "chief"}, {"device", "counter"}, {"entity_id", std::to_string(chief.id)},
                          {"after", R"({"failed":1})"}}}));

  // A viewer holds no `write`: the gate refuses it before the body.
  auto viewer = staff("viewer", "rana", "رنا");
  // Approver and PIN are both right, so the refusal can only come from the requester's role.
  auto refused = approve(viewer, "debts.void", boss.id, kPin);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json()["error"], kForbidden);
}

using TeamApprovalToken = ApprovalBase;

// The token leaves the server once, in the reply. The row keeps its SHA-256, and the test then
// looks for the token itself in the approvals and in the audit texts.
TEST_F(TeamApprovalToken, IsStoredOnlyAsItsHashAndResetsTheApproversCount) {
  set(boss.id, "failed_pins = 3");
  auto reply = approve(clerk, "debts.void", boss.id, kPin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto answer = reply.json();
  std::string token = answer["token"];
  EXPECT_TRUE(std::regex_match(token, kHexToken));
  EXPECT_EQ(answer["approver"], "المدير");
  auto now = server.clock().now();
  EXPECT_EQ(answer["expires_at"], now.plus(120s).rfc3339());
  // The whole row is compared: the expiry is 120 seconds after the creation, and both `used`
  // columns are null until a request uses the approval up.
  EXPECT_EQ(server.rows("SELECT token_hash, perm, approver_id, requester_id, created_at, expires_at, used_at, used_by "
                        "FROM approvals"),
            Json::array({{{"token_hash", sha256_hex(token)},
                          {"perm", "debts.void"},
                          {"approver_id", boss.id},
                          {"requester_id", clerk.id},
                          {"created_at", now.rfc3339()},
                          {"expires_at", now.plus(120s).rfc3339()},
                          {"used_at", nullptr},
                          {"used_by", nullptr}}}));
  EXPECT_EQ(failed_pins(boss.id), 0);
  // The audit line names the approver by user name, "boss", while the reply carries the display
  // name.
  EXPECT_EQ(server.rows("SELECT actor, entity, after FROM audit_log WHERE action = 'approval.create'"),
            Json::array({{{"actor", "clerk"}, {"entity", "approval"},
                          {"after", R"({"approver":"boss","perm":"debts.void"})"}}}));
  // The token itself is nowhere in the database.
  auto c = conn(server.state());
  ASSERT_TRUE(c);
  auto dump = (*c)->rows_json("SELECT * FROM approvals");
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->dump().find(token), std::string::npos);
  // Joins the `after` texts of all audit lines into one string, so a single search covers them.
  EXPECT_EQ(server.rows("SELECT group_concat(after) AS a FROM audit_log")[0]["a"].get<std::string>().find(token),
            std::string::npos);
  // A key sent with it is ignored: the answer is never kept for replay.
  auto again = server.send("POST", "/api/approvals", clerk,
                           Json{{"perm", "debts.void"}, {"approver_id", boss.id}, {"pin", kPin}},
                           {"idempotency-key: approval-key-01"});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(server.count("idempotency"), 0);
}

TEST_F(TeamApprovalToken, LastsExactlyTwoMinutes) {
  // Without a token the refusal names the permission that is missing, which a client needs in
  // order to ask for the right approval.
  auto needs = server.send("POST", "/test/void-debt", clerk);
  EXPECT_EQ(needs.status, 403);
  EXPECT_EQ(needs.json()["perm"], "debts.void");

  // Two approvals made at the same moment, because the first is used up by the successful request.
  // After 119 seconds one still works; at 120 the other is expired, so the moment of expiry itself
  // is already too late.
  std::string in_time = approved();
  std::string too_late = approved();
  server.clock().advance(119s);
  EXPECT_EQ(void_debt(clerk, in_time).status, 200);
  server.clock().advance(1s);
  auto expired = void_debt(clerk, too_late);
  EXPECT_EQ(expired.status, 422);
  EXPECT_EQ(expired.json()["error"], kApprovalExpired);
}

// The first request writes an audit line and thereby uses the token up; the later ones must be
// refused on both routes.
TEST_F(TeamApprovalToken, FirstAuditLineUsesItUpForEveryLaterRequest) {
  std::string token = approved();
  auto first = void_debt(clerk, token);
  ASSERT_EQ(first.status, 200) << first.body;
  // The handler passes only `probe`. The name of the approver is added to the line because the
  // request went through on an approval.
  EXPECT_EQ(audit_lines("debt.void"),
            Json::array({{{"actor", "clerk"}, {"device", "counter"}, {"entity_id", "7"},
                          {"after", R"({"approved_by":"boss","probe":true})"}}}));
  auto used = server.rows("SELECT used_at, used_by FROM approvals")[0];
  EXPECT_EQ(used["used_at"], server.clock().now().rfc3339());
  EXPECT_TRUE(std::regex_match(used["used_by"].get<std::string>(), std::regex("[0-9a-f]{32}")));

  // The checking route writes nothing, yet it refuses a used token as well, so the refusal comes
  // with the permission check and not with the write.
  for (const std::string path : {"/test/void-debt", "/test/void-check"}) {
    auto second = void_debt(clerk, token, path);
    EXPECT_EQ(second.status, 422) << path;
    EXPECT_EQ(second.json()["error"], kApprovalUsed);
  }
  EXPECT_EQ(server.count("audit_log", "action = 'debt.void'"), 1);
  // Only its requester can present it at all.
  auto other = staff("employee", "other", "آخر", std::nullopt);
  // A fresh, unused approval made for the clerk. Presented by somebody else it is answered as
  // unknown, and not as used or expired.
  EXPECT_EQ(void_debt(other, approved(), "/test/void-check").json()["error"], kApprovalUnknown);
}

// A token may be presented repeatedly as long as no audit line is written; the first request that
// writes one closes it.
TEST_F(TeamApprovalToken, RequestWithoutAnAuditLineLeavesItOpen) {
  std::string token = approved();
  EXPECT_EQ(void_debt(clerk, token, "/test/void-check").status, 200);
  EXPECT_EQ(void_debt(clerk, token, "/test/void-check").status, 200);
  EXPECT_EQ(server.count("approvals", "used_at IS NULL AND used_by IS NULL"), 1);
  EXPECT_EQ(void_debt(clerk, token).status, 200);
  EXPECT_EQ(server.count("approvals", "used_at IS NULL"), 0);
}

TEST_F(TeamApprovalToken, ParallelRequestsWithOneTokenSucceedExactlyOnce) {
  for (int round = 0; round < 3; ++round) {
    std::string token = approved();
    // Four requests race for one token. Looking the token up and marking it used must happen as
    // one step, or two of them could find it open.
    auto answers = count_replies(in_parallel(4, [&](int) { return void_debt(clerk, token); }));
    EXPECT_EQ(answers, (ReplyCounts{{{200, ""}, 1}, {{422, kApprovalUsed}, 3}}));
  }
  // Three rounds with one success each, so a second line for any token would show here even if its
  // reply looked like a refusal.
  EXPECT_EQ(server.count("audit_log", "action = 'debt.void'"), 3);
}

}  // namespace
}  // namespace dremo::testing
