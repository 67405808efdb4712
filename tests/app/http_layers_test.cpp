// The request layers over real HTTP: routing answers, input refusals, gzip,
// the time limit, draining, and hostile clients.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <future>
#include <thread>

#include "log_capture.h"
#include "platform/body.h"
#include "raw_client.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Each test starts its own server with a few extra routes whose handlers expose one layer at a
// time: body and field reading, path and query numbers, answer size, delay and exceptions.
// Ordinary calls go through the HTTP client, while malformed, partial or pipelined bytes go
// through a raw socket. Several tests end with a plain health request, to show that the refusal or
// timeout before it did not harm the server. The pause here suspends only its coroutine, so a slow
// handler does not hold its thread.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// The readers return either a value or a finished error response, which the handlers pass on
// unchanged. That is how the refusal texts checked below reach the client.
Routes test_routes() {
  return {
      {"POST", "/test/echo",
       [](Request& r) -> asio::awaitable<Response> {
         auto body = json_body(r);
         if (!body) co_return body.error();
         // The size is that of the raw body, not of the parsed value: `{}` gives 2.
         co_return json_response(Json{{"size", r.body.size()}});
       }},
      // A record with one optional field, `a`.
      {"POST", "/test/record",
       [](Request& r) -> asio::awaitable<Response> {
         auto body = Body::read(r);
         if (!body) co_return body.error();
         FieldReader fields(*body);
         // Only `a` is asked for, so giving it twice is refused, while an unlisted key such as `b`
         // may repeat.
         auto a = fields.done(fields.opt_integer("a"));
         if (!a) co_return a.error();
         // -1 stands for a field that was not sent.
         co_return json_response(Json{{"a", a->value_or(-1)}});
       }},
      {"GET", "/test/things/{id}",
       [](Request& r) -> asio::awaitable<Response> {
         auto id = path_id(r);
         if (!id) co_return id.error();
         auto query = Query::parse(r.query);
         auto limit = query->integer("limit");
         if (!limit) co_return limit.error();
         co_return json_response(Json{{"id", *id}, {"limit", limit->value_or(-1)}});
       }},
      {"GET", "/test/sized",
       [](Request& r) -> asio::awaitable<Response> {
         auto n = Query::parse(r.query)->integer("n");
         Response response;
         response.headers.emplace_back("content-type", "application/json");
         // The body is exactly n spaces, which lets a test sit right at the compression threshold.
         response.body = std::string(static_cast<std::size_t>(n->value_or(0)), ' ');
         co_return response;
       }},
      {"GET", "/test/slow",
       [](Request& r) -> asio::awaitable<Response> {
         auto ms = Query::parse(r.query)->integer("ms");
         co_await sleep_for(std::chrono::milliseconds(ms->value_or(1000)));
         co_return json_response(Json{{"slept", true}});
       }},
      {"GET", "/test/throws",
       [](Request&) -> asio::awaitable<Response> {
         // The co_return after the throw is never reached, but it makes the lambda a coroutine.
         // Without it the exception would leave the plain call instead of the awaited handler.
         throw std::runtime_error("secret detail from deep inside");
         co_return empty_response(200);
       }},
  };
}

TestServer::Options with_test_routes(std::chrono::milliseconds limit = 30'000ms) {
  TestServer::Options options;
  options.extra_routes = test_routes();
  options.http.time_limit = limit;
  return options;
}

std::string gunzip(const std::string& data) {
  z_stream zs{};
  // 15 is zlib's largest window and the added 16 makes it expect a gzip header and trailer, not
  // the zlib ones.
  inflateInit2(&zs, 15 + 16);
  // The unpacked text must fit in these 64 KiB, as there is no loop to fetch more. A damaged
  // stream shows up as wrong text in the caller's comparison.
  std::string out(64 * 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

TEST(RouterAnswers, NotFoundAndMethodNotAllowedHaveEmptyBodies) {
  TestServer server(with_test_routes());
  auto missing = server.get("/api/nothing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.empty());
  auto options = server.call({.method = "OPTIONS", .path = "/api/health"});
  EXPECT_EQ(options.status, 405);
  EXPECT_EQ(options.header("allow"), "GET,HEAD");
  EXPECT_TRUE(options.body.empty());
  EXPECT_EQ(server.call({.method = "POST", .path = "/api/health"}).status, 405);
}

// Only the start of the body is compared, since parser details may follow it. GoogleTest finds
// PrintTo through the type and prints the case name instead of its raw bytes.
struct InputCase {
  std::string name;
  HttpCall call;
  long status;
  std::string body_prefix;
  friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
};

class InputRefusals : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputRefusals, AnswerWithTheirPlainText) {
  TestServer server(with_test_routes());
  auto reply = server.call(GetParam().call);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_TRUE(reply.body.starts_with(GetParam().body_prefix)) << reply.body;
  // The accepted cases in the same table answer with JSON, so the content type is checked for
  // refusals only.
  if (reply.status >= 400) {
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
  }
}

const std::string kJson = "content-type: application/json";

// 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and `%32` decodes to
// the digit 2. The nested body is 200,000 bytes, well under the size limit, so its depth is what
// gets refused. The names become test names and must be unique, with only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layers, InputRefusals,
    ::testing::Values(
        InputCase{"letters_for_id", {.path = "/test/things/abc"}, 400, "Invalid URL: "},
        InputCase{"id_beyond_int64", {.path = "/test/things/9223372036854775808"}, 400, "Invalid URL: "},
        InputCase{"negative_id_is_fine", {.path = "/test/things/-5"}, 200, R"({"id":-5,"limit":-1})"},
        InputCase{"query_number_with_letters", {.path = "/test/things/1?limit=ten"}, 400,
                  "Failed to deserialize query string: "},
        InputCase{"unknown_query_fields_ignored", {.path = "/test/things/1?x=1&limit=%32"}, 200,
                  R"({"id":1,"limit":2})"},
        InputCase{"text_plain_body",
                  {.method = "POST", .path = "/test/echo", .headers = {"content-type: text/plain"}, .body = "{}"},
                  415, "Expected request with `Content-Type: application/json`"},
        InputCase{"no_content_type", {.method = "POST", .path = "/test/echo", .body = "{}"}, 415, "Expected request"},
        InputCase{"json_with_charset",
                  {.method = "POST",
                   .path = "/test/echo",
                   .headers = {"content-type: application/json; charset=utf-8"},
                   .body = "{}"},
                  200, R"({"size":2})"},
        InputCase{"vendor_json",
                  {.method = "POST", .path = "/test/echo", .headers = {"content-type: application/x.dremo+json"},
                   .body = "[]"},
                  200, R"({"size":2})"},
        InputCase{"malformed_json",
                  {.method = "POST", .path = "/test/echo", .headers = {kJson}, .body = "{\"a\":"}, 400,
                  "Failed to parse the request body as JSON: "},
        InputCase{"listed_key_twice",
                  {.method = "POST", .path = "/test/record", .headers = {kJson}, .body = R"({"a":1,"a":2})"}, 422,
                  "Failed to deserialize the JSON body into the target type: duplicate field `a`"},
        InputCase{"unlisted_key_three_times",
                  {.method = "POST", .path = "/test/record", .headers = {kJson}, .body = R"({"b":1,"b":2,"b":[],"a":4})"},
                  200, R"({"a":4})"},
        InputCase{"deep_nesting",
                  {.method = "POST", .path = "/test/echo", .headers = {kJson},
                   .body = std::string(100'000, '[') + std::string(100'000, ']')},
                  400, "Failed to parse the request body as JSON: "}),
    [](const auto& info) { return info.param.name; });

TEST(BodyLimit, ExactlyTwoMebibytesIsReadAndOneMoreByteIsRefused) {
  TestServer server(with_test_routes());
  // The two quotes count too: 2,097,150 letters plus 2 make 2,097,152 bytes of valid JSON.
  std::string at_limit = "\"" + std::string(kBodyLimit - 2, 'x') + "\"";
  ASSERT_EQ(at_limit.size(), kBodyLimit);
  auto ok = server.call({.method = "POST", .path = "/test/echo", .headers = {kJson}, .body = at_limit});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"size":2097152})");

  // A trailing space is legal JSON, so the length is the only ground for refusal.
  auto over = server.call({.method = "POST", .path = "/test/echo", .headers = {kJson}, .body = at_limit + " "});
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(server.get("/api/health").status, 200);
}

TEST(Gzip, OnlyAnswersOfThirtyTwoBytesOrMoreAreCompressed) {
  TestServer server(with_test_routes());
  // 31 bytes is one below the threshold, so the answer stays plain although the client accepts
  // gzip.
  auto small = server.call({.path = "/test/sized?n=31", .headers = {"accept-encoding: gzip"}});
  EXPECT_FALSE(small.header("content-encoding"));
  EXPECT_EQ(small.body.size(), 31u);

  auto large = server.call({.path = "/test/sized?n=300", .headers = {"accept-encoding: gzip"}});
  EXPECT_EQ(large.header("content-encoding"), "gzip");
  EXPECT_EQ(gunzip(large.body), std::string(300, ' '));

  // `gzip;q=0` rules gzip out, and the server answers uncompressed even though `br` is offered.
  auto not_accepted = server.call({.path = "/test/sized?n=300", .headers = {"accept-encoding: br, gzip;q=0"}});
  EXPECT_FALSE(not_accepted.header("content-encoding"));
  auto plain = server.get("/test/sized?n=300");
  EXPECT_FALSE(plain.header("content-encoding"));
}

TEST(TimeLimit, SlowHandlerGets503WithEmptyBodyAndIsLogged) {
  LogCapture log;
  // The limit is a tenth of the 3000 ms the handler sleeps, and well above the 10 ms of the second
  // call.
  TestServer server(with_test_routes(300ms));
  auto reply = server.get("/test/slow?ms=3000");
  EXPECT_EQ(reply.status, 503);
  EXPECT_TRUE(reply.body.empty());
  EXPECT_TRUE(log.contains("ERROR dremo_server::http: response failed classification=Status code: 503"))
      << log.text();
  // The server goes on serving.
  EXPECT_EQ(server.get("/test/slow?ms=10").status, 200);
}

TEST(Failures, ExceptionTextNeverReachesTheClient) {
  LogCapture log;
  TestServer server(with_test_routes());
  auto reply = server.get("/test/throws");
  EXPECT_EQ(reply.status, 500);
  // The client gets a fixed text; the exception's own words are found only in the log.
  EXPECT_EQ(reply.body, R"({"error":"خطأ داخلي في الخادم؛ راجع السجل"})");
  EXPECT_TRUE(log.contains("secret detail from deep inside"));
}

TEST(Drain, RunningRequestIsAnsweredBeforeTheServerStops) {
  // The drain starts only once the handler is known to be running, however
  // slowly the request reaches the server.
  auto entered = std::make_shared<std::promise<void>>();
  TestServer::Options options = with_test_routes();
  // The route shares ownership of the promise, so it outlives whichever side finishes first. A
  // promise can be set only once, so this route serves a single request.
  options.extra_routes.push_back({"GET", "/test/entered-then-slow", [entered](Request&) -> asio::awaitable<Response> {
                                    entered->set_value();
                                    co_await sleep_for(700ms);
                                    co_return json_response(Json{{"slept", true}});
                                  }});
  TestServer server(std::move(options));
  auto pending = std::async(std::launch::async, [&] { return server.get("/test/entered-then-slow"); });
  // The 60 seconds only keep a broken run from hanging; normally the wait ends as soon as the
  // handler starts.
  ASSERT_EQ(entered->get_future().wait_for(60s), std::future_status::ready);
  server.drain();
  auto reply = pending.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"slept":true})");
  // A new connection now fails, which the client reports as an exception, not a status.
  EXPECT_THROW(server.get("/api/health"), std::runtime_error);  // no longer accepting
}

TEST(HostileClients, GarbageAndOversizedHeadersAreRefusedAndOthersStillServed) {
  TestServer server(with_test_routes());
  {
    RawClient garbage(server.port());
    // The length is passed because the text contains zero bytes; without it the string would end
    // after the first three.
    garbage.send(std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03 not http at all\r\n\r\n", 32));
    EXPECT_TRUE(garbage.read_all().starts_with("HTTP/1.1 400"));
  }
  {
    RawClient huge(server.port());
    huge.send("GET /api/health HTTP/1.1\r\nx-filler: " + std::string(100'000, 'a') + "\r\n\r\n");
    EXPECT_TRUE(huge.read_all().starts_with("HTTP/1.1 431"));
  }
  {
    RawClient cut(server.port());
    // Announces 100 bytes, sends 5 and hangs up, leaving the server waiting for a body that never
    // comes.
    cut.send("POST /test/echo HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\ncontent-length: 100\r\n\r\n{\"a\":");
    cut.close();
  }
  EXPECT_EQ(server.get("/api/health").status, 200);
}

// The server answers a refused request before reading what follows it;
// the client, still sending, must get that answer rather than a reset.
// HTTP/1.1 needs a Host header; HTTP/1.0 does not.
TEST(HostileClients, Http11RequestWithoutHostIsRefused) {
  TestServer server(with_test_routes());
  struct Case {
    const char* name;
    std::string bytes;
    const char* status_line;
  };
  // The 1.1 cases ask for the connection to be closed and 1.0 closes by default, so reading to the
  // end finishes. The 1.0 request is still answered with a 1.1 status line.
  for (const Case& c : {Case{"1.1 without host", "GET /api/health HTTP/1.1\r\nconnection: close\r\n\r\n", "HTTP/1.1 400"},
                        Case{"1.1 with host", "GET /api/health HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n",
                             "HTTP/1.1 200"},
                        Case{"1.0 without host", "GET /api/health HTTP/1.0\r\n\r\n", "HTTP/1.1 200"}}) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    client.send(c.bytes);
    EXPECT_TRUE(client.read_all().starts_with(c.status_line));
  }
}

TEST(HostileClients, ClientStillSendingARefusedRequestGetsItsAnswer) {
  TestServer server(with_test_routes());
  // One and a half times the body limit, 3 MiB. The same filler serves as a body and as a header
  // value, and is long enough that the server hangs up before it is all sent.
  const std::string body(3 * kBodyLimit / 2, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    const char* status_line;
  };
  for (const Case& c : {Case{"declared length past the limit",
                             "POST /test/echo HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\ncontent-length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body,
                             "HTTP/1.1 413"},
                        Case{"header past its limit", "GET /api/health HTTP/1.1\r\nx-filler: " + body + "\r\n\r\n",
                             "HTTP/1.1 431"}}) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    // The send is expected to fail partway, as the server stops taking bytes after refusing.
    EXPECT_FALSE(client.try_send(c.bytes));
    // By now the server has answered and hung up; a reset would drop the
    // answer waiting in this end's buffer.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(client.read_all().starts_with(c.status_line));
  }
  EXPECT_EQ(server.get("/api/health").status, 200);
}

TEST(HostileClients, SilentClientDoesNotStallOthers) {
  TestServer server(with_test_routes());
  std::vector<std::unique_ptr<RawClient>> silent;
  // The vector keeps all 50 connections open, silent, until the test ends; letting them go inside
  // the loop would leave nothing to stall on.
  for (int i = 0; i < 50; ++i) silent.push_back(std::make_unique<RawClient>(server.port()));
  RawClient half(server.port());
  half.send("GET /api/health HTTP/1.1\r\nhost: x\r\n");  // header never finished
  for (int i = 0; i < 20; ++i) EXPECT_EQ(server.get("/api/health").status, 200);
}

TEST(HostileClients, PipelinedRequestsAreAnsweredInOrder) {
  TestServer server(with_test_routes());
  RawClient client(server.port());
  // Both requests leave in one send. The first keeps the connection open, as HTTP/1.1 does by
  // default, and the second closes it, so read_all() returns both answers.
  client.send(
      "GET /api/nothing HTTP/1.1\r\nhost: x\r\n\r\n"
      "GET /test/things/7 HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n");
  std::string all = client.read_all();
  auto first = all.find("HTTP/1.1 404");
  auto second = all.find("HTTP/1.1 200");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // The answers have different statuses, so their positions in the stream show the order: the 404
  // for the first request must precede the 200 for the second.
  EXPECT_LT(first, second);
  EXPECT_NE(all.find(R"({"id":7,"limit":-1})"), std::string::npos);
}

}  // namespace
}  // namespace dremo::testing
