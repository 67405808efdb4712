// A server killed with SIGKILL in the middle of keyed writes, then started
// again on the same port: every key sent before the crash, answered or not,
// answers 200 when retried, and each write exists exactly once.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "platform/sqlite.h"
#include "process.h"
#include "temp_dir.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kServer = DREMO_SERVER_BIN;


std::unique_ptr<Child> start_server(const fs::path& data, std::uint16_t port, const fs::path& cwd) {
  auto child = std::make_unique<Child>(
      kServer, std::vector<std::string>{},
      std::map<std::string, std::string>{{"DREMO_DATA_DIR", data.string()},
                                         {"DREMO_BIND", "127.0.0.1:" + std::to_string(port)},
                                         {"TZ", "Asia/Baghdad"}},
      cwd);
  return child;
}

HttpReply add_person(std::uint16_t port, const std::string& token, const std::string& key) {
  return http(port, {.method = "POST",
                     .path = "/api/people",
                     .headers = {"content-type: application/json", "authorization: Bearer " + token,
                                 "idempotency-key: " + key},
                     .body = nlohmann::json{{"name", "p-" + key}}.dump(),
                     .timeout_ms = 10'000});
}

TEST(WriteCrash, KilledDuringKeyedWritesEveryRetriedKeyAnswersOnceAfterRestart) {
  TempDir dir;
  fs::path data = dir / "shop";
  const std::uint16_t port = free_port();

  auto server = start_server(data, port, dir.path());
  ASSERT_TRUE(server->wait_for_stdout("listening", 20s)) << server->err();
  auto setup = http(port, {.method = "POST",
                           .path = "/api/setup",
                           .headers = {"content-type: application/json"},
                           .body = R"({"username":"owner","display_name":"Owner","password":"Zq7#mTn4!pLw-crash"})"});
  ASSERT_EQ(setup.status, 200) << setup.body;
  const std::string token = setup.json()["token"].get<std::string>();

  std::mutex mutex;
  std::vector<std::string> sent;               // every key handed to the server
  std::map<std::string, std::string> answers;  // key -> the answer's body, for keys answered 200
  std::atomic<int> acknowledged{0};
  std::atomic<bool> dead{false};

  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> tills;
    for (int t = 0; t < 8; ++t) {
      tills.emplace_back([&, t] {
        for (int i = 0; !dead.load(); ++i) {
          std::string key = "crash-r" + std::to_string(round) + "-t" + std::to_string(t) + "-" + std::to_string(i);
          {
            std::lock_guard lock(mutex);
            sent.push_back(key);
          }
          try {
            auto reply = add_person(port, token, key);
            if (reply.status == 200) {
              std::lock_guard lock(mutex);
              answers[key] = reply.body;
              ++acknowledged;
            }
          } catch (const std::exception&) {
            return;  // the server is gone
          }
        }
      });
    }
    // Kill it once it is busy: some writes answered, others in flight.
    const int wanted = acknowledged.load() + 150;
    while (acknowledged.load() < wanted) std::this_thread::sleep_for(1ms);
    server->signal(SIGKILL);
    dead = true;
    for (auto& t : tills) t.join();
    ASSERT_TRUE(server->wait(20s));

    // The same port at once: the old connections still wait out TIME_WAIT.
    server = start_server(data, port, dir.path());
    ASSERT_TRUE(server->wait_for_stdout("listening", 20s)) << server->err();
    dead = false;
  }

  // Every key ever sent answers 200 now; an answer given before the crash
  // comes back unchanged.
  for (const auto& key : sent) {
    auto reply = add_person(port, token, key);
    ASSERT_EQ(reply.status, 200) << key << ": " << reply.body;
    if (auto it = answers.find(key); it != answers.end()) {
      EXPECT_EQ(reply.body, it->second) << key;
    }
  }
  server->signal(SIGINT);
  ASSERT_TRUE(server->wait(20s));

  auto db = sql::Connection::open((data / "dremo.db").string());
  ASSERT_TRUE(db);
  auto rows = db->rows_json("SELECT name, count(*) AS n FROM people WHERE name LIKE 'p-%' GROUP BY name");
  ASSERT_TRUE(rows);
  std::map<std::string, std::int64_t> made;
  for (const auto& row : *rows) made[row["name"].get<std::string>()] = row["n"].get<std::int64_t>();
  std::set<std::string> unique_keys(sent.begin(), sent.end());
  EXPECT_EQ(made.size(), unique_keys.size());
  for (const auto& key : unique_keys) EXPECT_EQ(made["p-" + key], 1) << key;
  auto claims = db->one<std::int64_t>("SELECT count(*) FROM idempotency WHERE status IS NULL");
  ASSERT_TRUE(claims);
  EXPECT_EQ(*claims, 0);
}

// One team write: a new person or a new account (keyed), or the owner's own
// PIN (a PUT, which carries no key).
struct TeamWrite {
  std::string path;
  std::string method;
  nlohmann::json body;
};

TeamWrite team_write(int kind, const std::string& key, int n) {
  switch (kind) {
    case 0:
      return {"/api/people", "POST", {{"name", "p-" + key}}};
    case 1:
      return {"/api/users",
              "POST",
              {{"username", key}, {"display_name", "Till " + key}, {"role", "employee"},
               {"password", "Zq7#mTn4!pLw-" + key}}};
    default:
      return {"/api/me/pin", "PUT",
              {{"pin", n % 3 == 2 ? nlohmann::json(nullptr) : nlohmann::json(n % 3 == 0 ? "284619" : "593027")},
               {"password", "Zq7#mTn4!pLw-crash"}}};
  }
}

HttpReply send_team_write(std::uint16_t port, const std::string& token, const std::string& key, const TeamWrite& w) {
  std::vector<std::string> headers = {"content-type: application/json", "authorization: Bearer " + token};
  if (w.method == "POST") headers.push_back("idempotency-key: " + key);
  return http(port, {.method = w.method,
                     .path = w.path,
                     .headers = std::move(headers),
                     .body = w.body.dump(),
                     .timeout_ms = 10'000});
}

// Effects of the keyed team writes that have no stored answer beside them,
// plus one when the owner's PIN is not what its last audit line says.
std::int64_t effects_without_answer(const fs::path& data) {
  auto db = sql::Connection::open((data / "dremo.db").string());
  if (!db) throw std::runtime_error(db.error().describe());
  auto people = db->one<std::int64_t>(
      "SELECT count(*) FROM people p WHERE p.name LIKE 'p-%' AND NOT EXISTS "
      "(SELECT 1 FROM idempotency i WHERE i.key = 'u1:' || substr(p.name, 3) AND i.status IS NOT NULL)");
  auto users = db->one<std::int64_t>(
      "SELECT count(*) FROM users u WHERE u.username LIKE 'team-%' AND NOT EXISTS "
      "(SELECT 1 FROM idempotency i WHERE i.key = 'u1:' || u.username AND i.status IS NOT NULL)");
  auto pin_astray = db->one<std::int64_t>(
      "SELECT count(*) FROM users u WHERE u.id = 1 AND (u.pin_hash IS NOT NULL) IS NOT coalesce((SELECT "
      "json_extract(a.after, '$.pin') FROM audit_log a WHERE a.action = 'user.pin' ORDER BY a.seq DESC LIMIT 1), 0)");
  if (!people || !users || !pin_astray) throw std::runtime_error("count failed");
  return *people + *users + *pin_astray;
}

// Killed again and again during team writes (keyed people and accounts,
// the own PIN beside them): after each restart every answered key replays
// its answer, and no keyed write stands in the database without the answer
// stored for its key.
TEST(WriteCrash, KilledDuringKeyedTeamWritesNoEffectStandsWithoutItsAnswer) {
  TempDir dir;
  fs::path data = dir / "shop";
  const std::uint16_t port = free_port();

  auto server = start_server(data, port, dir.path());
  ASSERT_TRUE(server->wait_for_stdout("listening", 20s)) << server->err();
  auto setup = http(port, {.method = "POST",
                           .path = "/api/setup",
                           .headers = {"content-type: application/json"},
                           .body = R"({"username":"owner","display_name":"Owner","password":"Zq7#mTn4!pLw-crash"})"});
  ASSERT_EQ(setup.status, 200) << setup.body;
  const std::string token = setup.json()["token"].get<std::string>();

  struct Sent {
    TeamWrite write;
    std::optional<std::string> answer;  // the body of a 200
  };
  std::mutex mutex;
  std::map<std::string, Sent> sent;
  std::atomic<int> acknowledged{0};
  std::atomic<bool> dead{false};

  for (int round = 0; round < 4; ++round) {
    std::vector<std::thread> tills;
    // Two tills add people, two add accounts, one changes the owner's PIN.
    for (int t = 0; t < 5; ++t) {
      tills.emplace_back([&, t, round] {
        const int kind = t < 2 ? 0 : t < 4 ? 1 : 2;
        for (int i = 0; !dead.load(); ++i) {
          std::string key = "team-r" + std::to_string(round) + "-t" + std::to_string(t) + "-" + std::to_string(i);
          TeamWrite w = team_write(kind, key, i);
          {
            std::lock_guard lock(mutex);
            sent[key] = Sent{w, std::nullopt};
          }
          try {
            auto reply = send_team_write(port, token, key, w);
            if (reply.status == 200) {
              std::lock_guard lock(mutex);
              sent[key].answer = reply.body;
              ++acknowledged;
            }
          } catch (const std::exception&) {
            return;  // the server is gone
          }
        }
      });
    }
    const int wanted = acknowledged.load() + 40;
    while (acknowledged.load() < wanted) std::this_thread::sleep_for(1ms);
    server->signal(SIGKILL);
    dead = true;
    for (auto& t : tills) t.join();
    ASSERT_TRUE(server->wait(20s));

    server = start_server(data, port, dir.path());
    ASSERT_TRUE(server->wait_for_stdout("listening", 20s)) << server->err();
    dead = false;

    EXPECT_EQ(effects_without_answer(data), 0) << "round " << round;
    for (const auto& [key, s] : sent) {
      if (!s.answer || s.write.method != "POST") continue;
      auto reply = send_team_write(port, token, key, s.write);
      ASSERT_EQ(reply.status, 200) << key << ": " << reply.body;
      EXPECT_EQ(reply.body, *s.answer) << key;
    }
  }

  // Every key ever sent answers 200 now, and each write stands once.
  for (const auto& [key, s] : sent) {
    auto reply = send_team_write(port, token, key, s.write);
    ASSERT_EQ(reply.status, 200) << key << ": " << reply.body;
  }
  EXPECT_EQ(effects_without_answer(data), 0);
  server->signal(SIGINT);
  ASSERT_TRUE(server->wait(20s));
}

}  // namespace
}  // namespace dremo::testing
