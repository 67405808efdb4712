// The one writer: while it is held by a slow job, health checks and reads
// still answer at once, a keyed save waits its turn without holding anyone
// up, and a second request with the same key is refused at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "test_server.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBeingSaved = "العملية نفسها قيد الحفظ الآن؛ انتظر لحظة ثم حدّث الصفحة";

TEST(WritePath, HealthAndReadsAnswerWhileTheWriterIsHeld) {
  TestServer server;
  auto manager = server.account("admin");
  // The time seen is stored first: a check that moves it on waits for that write.
  ASSERT_EQ(server.get("/api/health").status, 200);

  auto hold = server.hold_writer();

  const Json item{{"category", "box"}, {"name", "علبة"}, {"unit", "piece"}, {"quantity", 1}};
  auto first = std::async(std::launch::async, [&] {
    return server.send("POST", "/api/items", manager, item, {"idempotency-key: held-writer-1"});
  });

  // Nothing here waits for the writer. Each answer arriving at all is the
  // check: while the writer is held a waiting read would never answer.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(server.get("/api/health").status, 200);
    EXPECT_EQ(server.send("GET", "/api/items", manager).status, 200);
    EXPECT_EQ(server.send("GET", "/api/people", manager).status, 200);
  }
  // The same key again while the first is still waiting: refused at once.
  auto again = server.send("POST", "/api/items", manager, item, {"idempotency-key: held-writer-1"});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["error"], kBeingSaved);
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the save ran while the writer was held";

  hold.let_go();
  auto saved = first.get();
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto replay = server.send("POST", "/api/items", manager, item, {"idempotency-key: held-writer-1"});
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body, saved.body);
  EXPECT_EQ(replay.header("idempotent-replay"), "true");
  EXPECT_EQ(server.count("items"), 1);
}

// A keyed write stores its answer inside its own transaction: the key's row
// and the write appear together, and a refused write leaves no row at all.
TEST(WritePath, AKeyedWriteLeavesItsAnswerAndARefusedOneLeavesNothing) {
  TestServer server;
  auto manager = server.account("admin");
  const Json good{{"category", "box"}, {"name", "علبة"}, {"unit", "piece"}, {"quantity", 1}};
  auto saved = server.send("POST", "/api/items", manager, good, {"idempotency-key: stored-with-write"});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(server.rows("SELECT status, body FROM idempotency WHERE key = ?1",
                        "u" + std::to_string(manager.id) + ":stored-with-write"),
            Json::array({{{"status", 200}, {"body", saved.body}}}));

  const Json bad{{"category", "shoes"}, {"name", "x"}, {"unit", "piece"}, {"quantity", 1}};
  auto refused = server.send("POST", "/api/items", manager, bad, {"idempotency-key: refused-write-1"});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(server.count("idempotency", "key LIKE '%refused-write-1'"), 0);
  // Its retry runs again instead of replaying or meeting "being saved".
  const Json other{{"category", "box"}, {"name", "علبة ثانية"}, {"unit", "piece"}, {"quantity", 1}};
  EXPECT_EQ(server.send("POST", "/api/items", manager, other, {"idempotency-key: refused-write-1"}).status, 200);
}

}  // namespace
}  // namespace dremo::testing
