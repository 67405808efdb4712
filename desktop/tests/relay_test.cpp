/*
 * Checks the relay that carries the page's calls to the server: which calls it refuses, what goes
 * over the wire, and how answers and failures come back. Most tests follow one path: a StubServer
 * with a scripted answer, one relay_api call through the shared client, then a comparison of the
 * reply with what the stub received. A reply with any HTTP status is a success for relay_api;
 * errors are for refused, unsendable or broken exchanges. The last tests run the same calls
 * against the real server program, started anew for each test.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/relay.h"
#include "process.h"
#include "stub_server.h"
#include "temp_dir.h"

namespace dremo::desktop {
namespace {

using testing::Received;
using testing::Scripted;
using testing::StubServer;

const HttpClient& shell_client() {
  // Built on first use and shared by the tests. Its 15 second limit is the one that
  // FifteenSecondsCoverTheWholeAnswer measures.
  static const HttpClient client(std::chrono::milliseconds(15'000));
  return client;
}

// The port was free a moment ago and nobody listens on it, so connecting is refused at once
// instead of running into the time limit.
std::string no_such_server() { return "http://127.0.0.1:" + std::to_string(dremo::testing::free_port()); }

struct TargetCase {
  std::string name;
  std::string method;
  std::string path;
  // The target exactly as it must stand in the request line, after encoding.
  std::optional<std::string> wire_target;  // nothing: refused, nothing sent
};

class DesktopRelayTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DesktopRelayTargets, PathAndMethodChecks) {
  const TargetCase& c = GetParam();
  // Captures nothing and gives the default answer: these cases are about the request alone.
  StubServer stub([](const Received&) { return Scripted{}; });
  auto reply = relay_api(shell_client(), stub.url(), {.method = c.method, .path = c.path});
  if (!c.wire_target) {
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), kRefused);
    // The refusal must come before any connection; an error after sending would be too late for a
    // call that changes data.
    EXPECT_TRUE(stub.received().empty());
    return;
  }
  ASSERT_TRUE(reply) << reply.error();
  auto got = stub.received();
  // Checked before the first element is read, and it also shows that the relay sends a call once.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, c.method);
  EXPECT_EQ(got[0].target, *c.wire_target);
  // Nothing of the path ever becomes a header of its own.
  for (const auto& [name, value] : got[0].headers) EXPECT_NE(name, "x-injected");
}

// The prefix is the five characters "/api/" in lower case, and the methods are GET, POST, PUT and
// DELETE in capitals. Two points in a row are refused anywhere, even in the query, but their
// encoded form only as a whole path segment, so a%2eb and q=%2e%2e pass unchanged. Blanks, control
// and non-ASCII bytes are encoded one by one: CR LF becomes %0D%0A, and the letter ع, bytes D8 B9,
// becomes %D8%B9. The ControlBytes text gives its length, 12, because a plain C string would end
// before the final zero byte.
INSTANTIATE_TEST_SUITE_P(
    Calls, DesktopRelayTargets,
    ::testing::Values(
        TargetCase{"BarePrefix", "GET", "/api/", "/api/"},
        TargetCase{"FourCharacters", "GET", "/api", std::nullopt},
        TargetCase{"NotUnderApi", "GET", "/admin/x", std::nullopt},
        TargetCase{"NoLeadingSlash", "GET", "api/items", std::nullopt},
        TargetCase{"CapitalPrefix", "GET", "/API/items", std::nullopt},
        TargetCase{"TwoPointsInQuery", "GET", "/api/customers?q=a..b", std::nullopt},
        TargetCase{"Fragment", "GET", "/api/items#x", std::nullopt},
        TargetCase{"DotSegment", "GET", "/api/./items", std::nullopt},
        TargetCase{"EncodedDotDot", "GET", "/api/%2e%2e/admin", std::nullopt},
        TargetCase{"EncodedDotDotCapitals", "GET", "/api/x/%2E%2E", std::nullopt},
        TargetCase{"HalfEncodedDotDot", "GET", "/api/.%2e/admin", std::nullopt},
        TargetCase{"EncodedDot", "GET", "/api/%2e/items", std::nullopt},
        TargetCase{"EncodedPointsInQueryText", "GET", "/api/customers?q=%2e%2e", "/api/customers?q=%2e%2e"},
        TargetCase{"EncodedPointInsideName", "GET", "/api/a%2eb", "/api/a%2eb"},
        TargetCase{"Post", "POST", "/api/sales", "/api/sales"},
        TargetCase{"Put", "PUT", "/api/shop", "/api/shop"},
        TargetCase{"Delete", "DELETE", "/api/sessions/3", "/api/sessions/3"},
        TargetCase{"LowerCaseMethod", "get", "/api/items", std::nullopt},
        TargetCase{"Patch", "PATCH", "/api/items", std::nullopt},
        TargetCase{"Head", "HEAD", "/api/items", std::nullopt},
        TargetCase{"MethodWithBlank", "GET ", "/api/items", std::nullopt},
        TargetCase{"Space", "GET", "/api/customers?q=a b", "/api/customers?q=a%20b"},
        TargetCase{"LineBreaks", "GET", "/api/x?q=a\r\nX-Injected: 1", "/api/x?q=a%0D%0AX-Injected:%201"},
        TargetCase{"ControlBytes", "GET", std::string("/api/x\t\x7f?q=\0", 12), "/api/x%09%7F?q=%00"},
        TargetCase{"Arabic", "GET", "/api/customers?q=علي", "/api/customers?q=%D8%B9%D9%84%D9%8A"},
        TargetCase{"ArabicInPath", "GET", "/api/ع", "/api/%D8%B9"}),
    [](const auto& info) { return info.param.name; });

TEST(DesktopRelay, SendsOnlyTheHeadersGiven) {
  struct Case {
    std::string name;
    std::optional<std::string> token, key, approval;
    // The three headers in the order they must arrive: authorization, idempotency-key, x-approval.
    std::vector<std::pair<std::string, std::string>> sent;
  };
  // An empty text counts as absent for each of the three, so no bare "Bearer " goes out. The relay
  // adds that word itself; callers pass the plain token. The key does not depend on the method.
  const Case cases[] = {
      {"all three", "tok", "key-1", "appr",
       {{"authorization", "Bearer tok"}, {"idempotency-key", "key-1"}, {"x-approval", "appr"}}},
      {"empty texts send nothing", "", "", "", {}},
      {"absent sends nothing", std::nullopt, std::nullopt, std::nullopt, {}},
      {"only the token", "tok", std::nullopt, "", {{"authorization", "Bearer tok"}}},
      {"a key on a GET is still sent", std::nullopt, "key-2", std::nullopt, {{"idempotency-key", "key-2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubServer stub([](const Received&) { return Scripted{}; });
    ASSERT_TRUE(relay_api(shell_client(), stub.url(),
                          {.method = "GET", .path = "/api/me", .token = c.token, .idempotency_key = c.key,
                           .approval = c.approval}));
    auto got = stub.received().at(0);
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& h : got.headers) {
      // The HTTP library adds headers of its own, such as host, so the comparison is limited to
      // these three.
      if (h.first == "authorization" || h.first == "idempotency-key" || h.first == "x-approval") ours.push_back(h);
    }
    EXPECT_EQ(ours, c.sent);  // in this order
    // These calls have no body, and a content type without one would announce JSON that is not
    // there.
    EXPECT_FALSE(got.has_header("content-type"));
  }
}

TEST(DesktopRelay, BodyAndContentType) {
  struct Case {
    std::string name;
    std::string method;
    // Absent and JSON null are two different values here, yet both must send no body.
    std::optional<Json> body;
    std::optional<std::string> sent;  // nothing: no body, no content-type
  };
  // An empty object is still a body, unlike null. Json keeps its keys sorted, so "n" comes out
  // before "name" although the input has them the other way round, and the blanks of the input are
  // gone. GET and DELETE carry a body too when one is given.
  const Case cases[] = {
      {"absent", "POST", std::nullopt, std::nullopt},
      {"null", "POST", Json(nullptr), std::nullopt},
      {"empty object is two bytes", "POST", Json::object(), "{}"},
      {"compact UTF-8", "PUT", Json::parse(R"({ "name" : "محل", "n" : [1, 2.5, true] })"),
       R"({"n":[1,2.5,true],"name":"محل"})"},
      {"a GET with a body", "GET", Json::parse(R"({"a":1})"), R"({"a":1})"},
      {"a DELETE with a body", "DELETE", Json::parse(R"([])"), "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubServer stub([](const Received&) { return Scripted{}; });
    ASSERT_TRUE(relay_api(shell_client(), stub.url(), {.method = c.method, .path = "/api/x", .body = c.body}));
    auto got = stub.received().at(0);
    if (c.sent) {
      EXPECT_EQ(got.body, *c.sent);
      // The length is in bytes, not letters: the compact UTF-8 row has 31 characters but 34 bytes,
      // because each of the three Arabic letters takes two.
      EXPECT_EQ(got.header("content-length"), std::to_string(c.sent->size()));
      EXPECT_EQ(got.header("content-type"), "application/json");
    } else {
      EXPECT_EQ(got.body, "");
      EXPECT_FALSE(got.has_header("content-type"));
      // Both forms are valid for an empty request, and which one goes out depends on the method
      // and the library.
      EXPECT_TRUE(!got.has_header("content-length") || got.header("content-length") == "0");
    }
  }
}

TEST(DesktopRelay, HandsBackEveryStatusWithItsBody) {
  struct Case {
    std::string name;
    Scripted answer;
    long status;
    Json body;
  };
  // A body that is not JSON becomes null while its status is kept, so the page can still tell a
  // 422 from a 500. Invalid UTF-8 is repaired before parsing: the byte FF turns into EF BF BD, the
  // replacement character, and the rest of the object survives. The literals are split before "b"
  // because a hex escape would otherwise take that letter as one more digit.
  const Case cases[] = {
      {"no content", {.status = 204, .headers = {}, .body = ""}, 204, nullptr},
      {"an HTML error page", {.status = 500, .headers = {{"content-type", "text/html"}}, .body = "<h1>oops</h1>"}, 500,
       nullptr},
      {"plain text refusal", {.status = 422, .headers = {{"content-type", "text/plain"}}, .body = "missing field"}, 422,
       nullptr},
      {"approval needed", {.status = 403, .body = R"({"error":"يحتاج موافقة","perm":"debts.void"})"}, 403,
       Json::parse(R"({"error":"يحتاج موافقة","perm":"debts.void"})")},
      {"invalid UTF-8 replaced", {.status = 200, .body = "{\"name\":\"a\xFF" "b\"}"}, 200,
       Json::parse("{\"name\":\"a\xEF\xBF\xBD" "b\"}")},
      {"a JSON number", {.status = 200, .body = " 42 "}, 200, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubServer stub([&](const Received&) { return c.answer; });
    auto reply = relay_api(shell_client(), stub.url(), {.method = "GET", .path = "/api/x"});
    // True for the 4xx and 5xx rows as well: an error status is an answer, and judging it is left
    // to the caller.
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }
}

TEST(DesktopRelay, UnusableRequestsFailBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    // A row with its own address tests the address; an empty one sends to the stub, so that the
    // header value is the only thing wrong.
    std::string base;  // empty: the stub
    ApiCall call;
    std::string text;
  };
  const Case cases[] = {
      {"line break in the token", "", {.method = "GET", .path = "/api/me", .token = "abc\r\nx-evil: 1"},
       "خطأ في الاتصال: builder error"},
      {"non-ASCII approval", "", {.method = "GET", .path = "/api/me", .approval = "موافقة"},
       "خطأ في الاتصال: builder error"},
      {"a file address", "file:///etc", {.method = "GET", .path = "/api/passwd"},
       "خطأ في الاتصال: builder error for url (file:///etc/api/passwd)"},
      {"another scheme", "ftp://127.0.0.1:21", {.method = "GET", .path = "/api/x"},
       "خطأ في الاتصال: builder error for url (ftp://127.0.0.1:21/api/x)"},
      {"not an address", "192.168.1.10:8787", {.method = "GET", .path = "/api/x"}, "خطأ في الاتصال: builder error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubServer stub([](const Received&) { return Scripted{}; });
    auto reply = relay_api(shell_client(), c.base.empty() ? stub.url() : c.base, c.call);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.text);
    EXPECT_TRUE(stub.received().empty());
  }
}

TEST(DesktopRelay, RedirectsStayOnHttp) {
  // Declared before to_http, whose answer uses it by reference, so it is destroyed after it.
  // Status 201 makes its answer distinct from the 302.
  StubServer target([](const Received&) { return Scripted{.status = 201, .body = R"({"moved":true})"}; });
  StubServer to_file([](const Received&) {
    return Scripted{.status = 302, .headers = {{"location", "file:///etc/passwd"}}, .body = ""};
  });
  auto refused = relay_api(shell_client(), to_file.url(), {.method = "GET", .path = "/api/x"});
  ASSERT_FALSE(refused);
  // Following this redirect would hand a local file to the page as a server's answer. Just the
  // start is compared, since the address after it is not the point here.
  EXPECT_TRUE(refused.error().starts_with("خطأ في الاتصال: error following redirect")) << refused.error();

  StubServer to_http([&](const Received&) {
    return Scripted{.status = 302, .headers = {{"location", target.url() + "/api/y"}}, .body = ""};
  });
  auto followed = relay_api(shell_client(), to_http.url(), {.method = "GET", .path = "/api/x"});
  ASSERT_TRUE(followed) << followed.error();
  // The caller sees the final answer and not the 302; another port on plain HTTP is an allowed
  // goal.
  EXPECT_EQ(followed->status, 201);
  EXPECT_EQ(target.received().at(0).target, "/api/y");
}

TEST(DesktopRelay, NoServerMeansNoConnection) {
  auto reply = relay_api(shell_client(), no_such_server(), {.method = "GET", .path = "/api/health"});
  ASSERT_FALSE(reply);
  // A refused connection gives the fixed text without an address, the same one a timeout gives.
  EXPECT_EQ(reply.error(), kNoConnection);
}

TEST(DesktopRelay, AnswerCutShortIsABodyError) {
  // Announces 100 bytes but sends the 5 of {"a": and stops. The shortfall has to be an error:
  // taken as a complete answer, this text would not parse and would look like an ordinary reply
  // with a null body.
  StubServer stub([](const Received&) { return Scripted{.announced_length = 100, .body = "{\"a\":"}; });
  auto reply = relay_api(shell_client(), stub.url(), {.method = "GET", .path = "/api/x"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "خطأ في الاتصال: request or response body error for url (" + stub.url() + "/api/x)");
}

TEST(DesktopRelay, FifteenSecondsCoverTheWholeAnswer) {
  using namespace std::chrono;
  struct Case {
    std::string name;
    Scripted answer;
  };
  // Both delays are 20 seconds, well past the limit. In the second row the head arrives at once,
  // which must not restart the clock or turn the failure into a body error.
  const Case cases[] = {
      {"no answer at all", {.delay = seconds(20)}},
      {"head at once, body too late", {.body_pause = seconds(20)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubServer stub([&](const Received&) { return c.answer; });
    // A steady clock, so a change of the system time during the wait cannot bend the result.
    auto start = steady_clock::now();
    auto reply = relay_api(shell_client(), stub.url(), {.method = "GET", .path = "/api/slow"});
    auto waited = steady_clock::now() - start;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), kNoConnection);
    EXPECT_GE(waited, seconds(14));
    // Below the stub's 20 seconds, so it was the client's limit that ended the wait and not a late
    // answer. The lower bound of 14 rules out an early failure with the same text.
    EXPECT_LT(waited, seconds(19));
  }
}

TEST(DesktopRelay, ErrorTexts) {
  struct Case {
    HttpFailure failure;
    std::string text;
  };
  // Connect and timeout share one short text and drop the address; the other kinds keep the
  // technical reason. With an empty address the " for url" part is left out whole, as in the
  // builder row.
  const Case cases[] = {
      {{HttpFailureKind::connect, "http://x/api/a"}, "لا يوجد اتصال بالخادم"},
      {{HttpFailureKind::timeout, "http://x/api/a"}, "لا يوجد اتصال بالخادم"},
      {{HttpFailureKind::request, "http://x/api/a"}, "خطأ في الاتصال: error sending request for url (http://x/api/a)"},
      {{HttpFailureKind::body, "http://x/api/a"},
       "خطأ في الاتصال: request or response body error for url (http://x/api/a)"},
      {{HttpFailureKind::decode, "http://x/api/a"}, "خطأ في الاتصال: error decoding response body for url (http://x/api/a)"},
      {{HttpFailureKind::redirect, "http://x/api/a"}, "خطأ في الاتصال: error following redirect for url (http://x/api/a)"},
      {{HttpFailureKind::builder, ""}, "خطأ في الاتصال: builder error"},
  };
  for (const Case& c : cases) EXPECT_EQ(request_error_text(c.failure), c.text);

  // 4xx reads "client" and 5xx "server". A number without a standard reason phrase, such as 499,
  // stands alone in the brackets.
  EXPECT_EQ(status_error_text(404, "http://x/api/a"), "HTTP status client error (404 Not Found) for url (http://x/api/a)");
  EXPECT_EQ(status_error_text(503, "http://x/b"), "HTTP status server error (503 Service Unavailable) for url (http://x/b)");
  EXPECT_EQ(status_error_text(499, ""), "HTTP status client error (499)");
}

// The relay against the real server program.
class DesktopRelayRealServer : public ::testing::Test {
 protected:
  // Runs before each test, so each one gets a fresh server with an empty data folder, which is why
  // the first call below finds that setup is still needed.
  void SetUp() override {
    port_ = dremo::testing::free_port();
    server_ = std::make_unique<dremo::testing::Child>(
        DREMO_SERVER_BIN, std::vector<std::string>{},
        std::map<std::string, std::string>{{"DREMO_DATA_DIR", data_.path().string()},
                                           {"DREMO_BIND", "127.0.0.1:" + std::to_string(port_)}},
        data_.path());
    // Nothing may call the server before it reports that it listens; a call made earlier would
    // fail as no connection. Its error output is shown if it does not get there within 20 seconds.
    ASSERT_TRUE(server_->wait_for_stdout("listening", std::chrono::seconds(20))) << server_->err();
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }
  ApiReply call(ApiCall c) {
    auto reply = relay_api(shell_client(), base_, c);
    EXPECT_TRUE(reply) << reply.error();
    // A failed call is recorded above and then yields an empty reply, so the test goes on to its
    // own checks instead of reading a value that is not there.
    return reply.value_or(ApiReply{});
  }
  // Declared before server_, so it is destroyed after it and the folder outlives the process that
  // writes there.
  dremo::testing::TempDir data_;
  std::uint16_t port_ = 0;
  // Held by pointer so that a test can stop the server in the middle with reset.
  std::unique_ptr<dremo::testing::Child> server_;
  std::string base_;
};

TEST_F(DesktopRelayRealServer, CarriesCallsAndAnswers) {
  auto health = call({.method = "GET", .path = "/api/health"});
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body["status"], "ok");
  EXPECT_EQ(health.body["needs_setup"], true);

  // Plain-text refusals of the server's body reader reach the page as null.
  EXPECT_EQ(call({.method = "POST", .path = "/api/setup"}).status, 415);
  auto unknown = call({.method = "GET", .path = "/api/no-such-route"});
  EXPECT_EQ(unknown.status, 404);
  // The relay adds no error text of its own for an unknown route; the status is all the page gets.
  EXPECT_TRUE(unknown.body.is_null());
  EXPECT_EQ(call({.method = "DELETE", .path = "/api/health"}).status, 405);

  // Setup creates the first account and returns its token, which the calls below need. The 415
  // above did not count as a setup, so this one still succeeds.
  auto setup = call({.method = "POST",
                     .path = "/api/setup",
                     .body = Json{{"username", "manager"},
                                  {"display_name", "المدير"},
                                  {"password", "Shop-Till-2026!vault"},
                                  {"shop_name", "محل الاختبار"}},
                     .idempotency_key = "setup-key-0001"});
  // Stops here on failure, because the next line reads a token that would be missing.
  ASSERT_EQ(setup.status, 200) << setup.body.dump();
  std::string token = setup.body["token"].get<std::string>();

  // The same call without and with the token, so the 401 can only come from the missing header.
  auto without = call({.method = "GET", .path = "/api/approvers?perm=debts.void"});
  EXPECT_EQ(without.status, 401);
  EXPECT_TRUE(without.body.contains("error"));
  auto with = call({.method = "GET", .path = "/api/approvers?perm=debts.void", .token = token});
  EXPECT_EQ(with.status, 200) << with.body.dump();
  EXPECT_TRUE(with.body.is_array());
  // An empty token is not sent: the same as none.
  EXPECT_EQ(call({.method = "GET", .path = "/api/approvers?perm=debts.void", .token = ""}).status, 401);
  // Blanks and line breaks arrive encoded, as one query value the handler
  // reads (and refuses with its own message).
  auto odd = call({.method = "GET", .path = "/api/approvers?perm=debts void\r\n", .token = token});
  EXPECT_TRUE(odd.status >= 400 && odd.status < 500) << odd.status;
  // The error field shows that the handler itself answered with JSON; a plain-text refusal would
  // have reached this test as null.
  EXPECT_TRUE(odd.body.contains("error")) << odd.body.dump();
}

TEST_F(DesktopRelayRealServer, StoppedServerMeansNoConnection) {
  // Ends the process and so closes its port, while base_ still names it: the case of a server that
  // goes away during use.
  server_.reset();
  auto reply = relay_api(shell_client(), base_, {.method = "GET", .path = "/api/health"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kNoConnection);
}

}  // namespace
}  // namespace dremo::desktop
