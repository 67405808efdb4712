// Routes served to this computer only: the table refuses every other peer,
// judged by the connection's address whatever the headers claim, and at its
// place among the other refusals. Requests go through the server's own
// answer path with the peer address set as the listener would set it.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <set>

#include "app/routes.h"
#include "platform/body.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

namespace asio = boost::asio;

const std::string kForbiddenBody = R"({"error":"ليست لديك صلاحية لهذه العملية؛ اطلب من المدير"})";
const std::string kJson = "application/json";

// Headers a client elsewhere on the network might send to pass for this
// computer.
const std::vector<std::pair<std::string, std::string>> kLoopbackClaims = {
    {"host", "127.0.0.1"},
    {"x-forwarded-for", "127.0.0.1"},
    {"x-real-ip", "127.0.0.1"},
    {"forwarded", "for=127.0.0.1"},
};

Input<std::int64_t> read_n(const Request& request) {
  auto body = Body::read(request);
  if (!body) return std::unexpected(std::move(body.error()));
  return body->integer("n");
}

// Test routes without a peer check of their own: whatever they refuse, the
// table refused.
Routes peer_probes() {
  Handler served = [](Request&) -> asio::awaitable<Response> { co_return json_response(Json{{"served", true}}); };
  SessionHandler served_user = [](Request&, CurrentUser& user) -> asio::awaitable<Response> {
    co_return json_response(Json{{"served", user.username}});
  };
  return {
      loopback_only(open_route("GET", "/test/here", served)),
      open_route("GET", "/test/anywhere", served),
      loopback_only(session_route("POST", "/test/here/session", served_user)),
      loopback_only(without_idempotency(open_route("POST", "/test/here/record", served)), refusals_of(read_n)),
  };
}

class RouterPeer : public ::testing::Test {
 protected:
  RouterPeer() : router_(build_router(server_.state(), peer_probes())) {}

  // The answer to one request from `peer`, which carries the loopback claims
  // besides `headers`.
  Response ask(const std::string& peer, const std::string& method, const std::string& path,
               std::vector<std::pair<std::string, std::string>> headers = {},
               const std::optional<std::string>& body = std::nullopt) {
    Request request;
    request.method = method;
    request.path = path;
    request.headers = kLoopbackClaims;
    for (auto& h : headers) request.headers.push_back(std::move(h));
    if (body) request.body = *body;
    if (!peer.empty()) request.peer_address = asio::ip::make_address(peer);
    HttpSettings settings;
    asio::io_context io;
    auto answered = asio::co_spawn(io, answer(*router_, request, settings), asio::use_future);
    io.run();
    return answered.get();
  }

  TestServer server_;
  std::shared_ptr<const Router> router_;
};

struct PeerCase {
  std::string peer;  // empty: the peer could not be read
  bool admitted;
};

const std::vector<PeerCase> kPeers = {
    {"127.0.0.1", true},      {"127.0.0.2", true},       {"::1", true},
    {"192.0.2.2", false},     {"10.0.0.7", false},       {"::ffff:127.0.0.1", false},
    {"fe80::1", false},       {"", false},
};

TEST_F(RouterPeer, FlaggedRouteRefusesEveryOtherPeerWhateverItsHeadersSayAndAnUnflaggedOneServesIt) {
  for (const auto& c : kPeers) {
    SCOPED_TRACE("peer '" + c.peer + "'");
    auto here = ask(c.peer, "GET", "/test/here");
    auto names = ask(c.peer, "GET", "/api/login/names");
    if (c.admitted) {
      EXPECT_EQ(here.status, 200u);
      EXPECT_EQ(here.body, R"({"served":true})");
      EXPECT_EQ(names.status, 200u);
      EXPECT_EQ(names.body, "[]");
    } else {
      EXPECT_EQ(here.status, 403u);
      EXPECT_EQ(here.body, kForbiddenBody);
      EXPECT_EQ(here.header("content-type"), kJson);
      // The very answer the name list gives such a peer.
      EXPECT_EQ(here.body, names.body);
      EXPECT_EQ(here.status, names.status);
      EXPECT_EQ(here.headers, names.headers);
    }
    auto anywhere = ask(c.peer, "GET", "/test/anywhere");
    EXPECT_EQ(anywhere.status, 200u);
    EXPECT_EQ(anywhere.body, R"({"served":true})");
  }
}

struct OrderCase {
  std::string name;
  std::string peer;
  std::string method;
  std::string path;
  bool signed_in;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  unsigned status;
  std::string answer;  // the whole body; "{user}" stands for the account's name
};

TEST_F(RouterPeer, PeerIsJudgedAfterTheSessionTheKeyAndTheBodyAndBeforeTheHandler) {
  auto boss = server_.account("admin", "boss");
  const std::string lan = "192.0.2.2";
  const std::pair<std::string, std::string> json_type{"content-type", kJson};
  const std::pair<std::string, std::string> key{"idempotency-key", "peer-order-0001"};
  const std::string missing_n = "Failed to deserialize the JSON body into the target type: missing field `n`";
  // Rows run in order: the keyed pair shows that the refused request left
  // its key free for the next one.
  const std::vector<OrderCase> cases = {
      {"no session", lan, "POST", "/test/here/session", false, {}, std::nullopt, 401,
       R"({"error":"انتهت الجلسة، سجّل الدخول من جديد"})"},
      {"session", lan, "POST", "/test/here/session", true, {}, std::nullopt, 403, kForbiddenBody},
      {"session with key", lan, "POST", "/test/here/session", true, {key}, std::nullopt, 403, kForbiddenBody},
      {"same key from here", "127.0.0.1", "POST", "/test/here/session", true, {key}, std::nullopt, 200,
       R"({"served":"{user}"})"},
      {"key on a GET", lan, "GET", "/api/login/names", false, {{"idempotency-key", "peer-order-0002"}}, std::nullopt,
       422, R"({"error":"مفتاح العملية (Idempotency-Key) غير صالح"})"},
      {"body not JSON", lan, "POST", "/test/here/record", false, {}, "{}", 415,
       "Expected request with `Content-Type: application/json`"},
      {"body missing a field", lan, "POST", "/test/here/record", false, {json_type}, "{}", 422, missing_n},
      {"body that fits", lan, "POST", "/test/here/record", false, {json_type}, R"({"n":1})", 403, kForbiddenBody},
      {"body that fits from here", "::1", "POST", "/test/here/record", false, {json_type}, R"({"n":1})", 200,
       R"({"served":true})"},
      {"PIN without its PIN", lan, "POST", "/api/login/pin", false, {json_type}, R"({"user_id":1})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `pin`"},
      {"PIN that fits", lan, "POST", "/api/login/pin", false, {json_type}, R"({"user_id":1,"pin":"000000"})", 403,
       kForbiddenBody},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto headers = c.headers;
    if (c.signed_in) headers.emplace_back("authorization", "Bearer " + boss.token);
    auto reply = ask(c.peer, c.method, c.path, headers, c.body);
    EXPECT_EQ(reply.status, c.status);
    std::string expected = c.answer;
    if (auto at = expected.find("{user}"); at != std::string::npos) expected.replace(at, 6, boss.username);
    EXPECT_EQ(reply.body, expected);
  }
  EXPECT_EQ(server_.count("audit_log"), 0);
  EXPECT_EQ(server_.count("sessions"), 1);  // the fixture's own
}

TEST_F(RouterPeer, OnlyTheNameListAndPinSignInAreServedToThisComputerAlone) {
  std::set<std::string> flagged;
  for (const auto& route : all_routes(server_.state())) {
    if (route.loopback_only) flagged.insert(route.method + " " + route.pattern);
  }
  EXPECT_EQ(flagged, (std::set<std::string>{"GET /api/login/names", "POST /api/login/pin"}));
}

}  // namespace
}  // namespace dremo::testing
