// A server killed with SIGKILL in the middle of keyed writes, then started
// again on the same port: every key sent before the crash, answered or not,
// answers 200 when retried, and each write exists exactly once.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <utility>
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

// The real program on one data folder and port, killed in the middle of
// writes and started again on the same folder and port.
class CrashedServer {
 public:
  CrashedServer(fs::path data, std::uint16_t port, fs::path cwd)
      : data_(std::move(data)), port_(port), cwd_(std::move(cwd)) {}

  // Starts the program and waits until it listens.
  ::testing::AssertionResult start() {
    child_ = std::make_unique<Child>(
        kServer, std::vector<std::string>{},
        std::map<std::string, std::string>{{"DREMO_DATA_DIR", data_.string()},
                                           {"DREMO_BIND", "127.0.0.1:" + std::to_string(port_)},
                                           {"TZ", "Asia/Baghdad"}},
        cwd_);
    if (child_->wait_for_stdout("listening", 20s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not listening: " << child_->err();
  }

  // First-run setup of the owner; gives the owner's token, or nothing.
  std::optional<std::string> setup_owner() {
    auto setup = http(port_, {.method = "POST",
                              .path = "/api/setup",
                              .headers = {"content-type: application/json"},
                              .body = R"({"username":"owner","display_name":"Owner","password":"Zq7#mTn4!pLw-crash"})"});
    if (setup.status != 200) {
      ADD_FAILURE() << "setup: " << setup.status << " " << setup.body;
      return std::nullopt;
    }
    return setup.json()["token"].get<std::string>();
  }

  // Kills the program with SIGKILL once it is busy (`more` further writes
  // answered, others in flight), tells the tills it is gone and waits for
  // them, then starts it again at once on the same port: the old
  // connections still wait out TIME_WAIT.
  ::testing::AssertionResult kill_and_restart(const std::atomic<int>& acknowledged, int more,
                                              std::atomic<bool>& dead, std::vector<std::thread>& tills) {
    const int wanted = acknowledged.load() + more;
    while (acknowledged.load() < wanted) std::this_thread::sleep_for(1ms);
    child_->signal(SIGKILL);
    dead = true;
    for (auto& t : tills) t.join();
    if (!child_->wait(20s)) return ::testing::AssertionFailure() << "still running after SIGKILL";
    auto started = start();
    dead = false;
    return started;
  }

  Child* operator->() { return child_.get(); }

 private:
  fs::path data_;
  std::uint16_t port_;
  fs::path cwd_;
  std::unique_ptr<Child> child_;
};

// The program started on a fresh data folder and port, its owner made by
// first-run setup.
class WriteCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    auto owner = server.setup_owner();
    ASSERT_TRUE(owner);
    token = *owner;
  }

  TempDir dir;
  fs::path data = dir / "shop";
  const std::uint16_t port = free_port();
  CrashedServer server{data, port, dir.path()};
  std::string token;
};

HttpReply add_person(std::uint16_t port, const std::string& token, const std::string& key) {
  return http(port, {.method = "POST",
                     .path = "/api/people",
                     .headers = {"content-type: application/json", "authorization: Bearer " + token,
                                 "idempotency-key: " + key},
                     .body = nlohmann::json{{"name", "p-" + key}}.dump(),
                     .timeout_ms = 10'000});
}

TEST_F(WriteCrash, KilledDuringKeyedWritesEveryRetriedKeyAnswersOnceAfterRestart) {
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
    ASSERT_TRUE(server.kill_and_restart(acknowledged, 150, dead, tills));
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
TEST_F(WriteCrash, KilledDuringKeyedTeamWritesNoEffectStandsWithoutItsAnswer) {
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
    ASSERT_TRUE(server.kill_and_restart(acknowledged, 40, dead, tills));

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
