// GET /api/health over real HTTP: the fixed answer, the clock states and
// the first-run flag.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "app/health.h"
#include "app/schema.h"
#include "log_capture.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

TEST(Health, FreshDatabaseAnswersByteForByte) {
  TestServer server;
  auto reply = server.get("/api/health");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-type"), "application/json");
  // The version and schema are this build's own; the rest is fixed.
  EXPECT_EQ(reply.body, fmt::format(R"({{"status":"ok","version":"{}","schema":{},"clock":{{"state":"ok"}},)"
                                    R"("server_time":"2026-06-15T12:00:00+03:00","needs_setup":true}})",
                                    kVersion, KNOWN_SCHEMA_VERSION));
}

TEST(Health, ServerTimeShowsOnlyAnExactFraction) {
  TestServer server;
  server.clock().advance(250ms);
  EXPECT_NE(server.get("/api/health").body.find(R"("server_time":"2026-06-15T12:00:00.250+03:00")"),
            std::string::npos);
}

TEST(Health, ClockSetBackIsReportedAndNotStored) {
  LogCapture log;
  TestServer server;
  ASSERT_EQ(server.get("/api/health").status, 200);  // has 12:00 stored
  server.settle_writes();
  server.clock().advance(-(10min + 59s));
  auto reply = server.get("/api/health");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find(R"("clock":{"state":"backward","minutes":10})"), std::string::npos) << reply.body;
  EXPECT_TRUE(log.contains(" WARN dremo_server: server clock looks wrong clock=Backward { minutes: 10 }\n"))
      << log.text();

  auto c = conn(server.state());
  ASSERT_TRUE(c);
  EXPECT_EQ(*meta_get(**c, "clock_last_seen"), "2026-06-15T12:00:00+03:00");
}

// A health check that finds the latest time seen due to move on answers
// only once the new time is stored; it stores the time it judged on, even
// when the writer's turn comes only after the clock was set back.
TEST(Health, AnswersOnlyOnceTheTimeItJudgedIsStored) {
  TestServer server;
  auto hold = server.hold_writer();
  auto first = std::async(std::launch::async, [&] { return server.get("/api/health"); });  // 12:00 due
  EXPECT_EQ(first.wait_for(300ms), std::future_status::timeout) << "answered before its write was stored";
  server.clock().advance(-20min);
  hold.let_go();
  auto reply = first.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find(R"("clock":{"state":"ok"})"), std::string::npos) << reply.body;

  EXPECT_EQ(server.scalar<std::string>("SELECT value FROM meta WHERE key = 'clock_last_seen'"),
            "2026-06-15T12:00:00+03:00");
  auto later = server.get("/api/health");
  EXPECT_NE(later.body.find(R"("clock":{"state":"backward","minutes":20})"), std::string::npos) << later.body;
}

// Every answer that moved the time on is already readable when it arrives.
TEST(Health, TheAdvanceIsReadableRightAfterEachAnswer) {
  TestServer server;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    server.clock().advance(61s);
    ASSERT_EQ(server.get("/api/health").status, 200);
    EXPECT_EQ(server.scalar<std::string>("SELECT value FROM meta WHERE key = 'clock_last_seen'"),
              server.clock().now().rfc3339());
  }
}

TEST(Health, ClockJumpedAheadStaysLockedUntilConfirmed) {
  TestServer server;
  ASSERT_EQ(server.get("/api/health").status, 200);
  server.settle_writes();
  server.clock().advance(24h * 46 + 3h);
  for (int i = 0; i < 2; ++i) {
    auto reply = server.get("/api/health");
    EXPECT_NE(reply.body.find(R"("clock":{"state":"forward_jump","days":46})"), std::string::npos) << reply.body;
  }
}

TEST(Health, NeedsSetupTurnsFalseOnceAnAccountExists) {
  TestServer server;
  {
    auto c = conn(server.state());
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->execute("INSERT INTO users (username, display_name, role, password_hash, created_at) "
                              "VALUES ('sara', 'Sara', 'admin', 'x', '2026-06-15T12:00:00+03:00')"));
  }
  auto reply = server.call({.path = "/api/health", .headers = {"authorization: Bearer nonsense"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find(R"("needs_setup":false)"), std::string::npos);
}

TEST(Health, HeadAnswersLikeGetWithoutBody) {
  TestServer server;
  auto get = server.get("/api/health");
  auto head = server.call({.method = "HEAD", .path = "/api/health"});
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
}

}  // namespace
}  // namespace dremo::testing
