// What the benchmarks share: the figures of a run and how they are printed
// beside their limit, the load loop of clients working side by side until
// the time is up, a keep-alive client, and the server started as a child
// process on a free loopback port.
#pragma once

#include <utility>  // before Asio

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bare_transaction.h"
#include "platform/audit.h"

namespace dremo::bench {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Steady = std::chrono::steady_clock;

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// A result of our SQLite layer, which a benchmark cannot go on without.
template <typename R>
void or_die(const R& r) {
  if (!r) die(r.error().describe());
}

// A write transaction straight on SQLite, as the reference runs make it:
// BEGIN IMMEDIATE now, COMMIT by commit(), ROLLBACK if released before.
class RawTx {
 public:
  explicit RawTx(sql::Connection& db) : tx_(begun(db)) {}
  void commit() { or_die(tx_.commit()); }

 private:
  static testing::BareTransaction begun(sql::Connection& db) {
    auto tx = testing::BareTransaction::begin(db);
    if (!tx) die(tx.error().describe());
    return std::move(*tx);
  }
  testing::BareTransaction tx_;
};

// The manager's audit line of a write made straight on SQLite, as the
// server would add it.
inline void audit_raw_write(sql::Connection& db, const std::string& at, std::string action, std::string entity,
                            std::int64_t id, const nlohmann::json& after) {
  AuditEntry entry;
  entry.at = at;
  entry.actor = "manager";
  entry.device = "bench";
  entry.action = std::move(action);
  entry.entity = std::move(entity);
  entry.entity_id = std::to_string(id);
  entry.after = after.dump();
  if (auto line = append_audit(db, std::move(entry)); !line) die(line.error().text());
}

// Times in milliseconds; per_second only for a run of a known length.
struct Figures {
  std::size_t runs = 0;
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long errors = 0;
};

inline Figures figures(std::vector<double> latencies_ms, double seconds = 0, long errors = 0) {
  Figures f;
  f.errors = errors;
  f.runs = latencies_ms.size();
  if (latencies_ms.empty()) return f;
  std::sort(latencies_ms.begin(), latencies_ms.end());
  if (seconds > 0) f.per_second = static_cast<double>(latencies_ms.size()) / seconds;
  f.p50_ms = latencies_ms[latencies_ms.size() / 2];
  f.p99_ms = latencies_ms[std::min(latencies_ms.size() - 1, latencies_ms.size() * 99 / 100)];
  return f;
}

inline double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

inline double timed_ms(const std::function<void()>& call) {
  auto start = Steady::now();
  call();
  return ms_since(start);
}

inline std::string refused(const Figures& f) {
  return f.errors ? fmt::format("   ({} refused)", f.errors) : std::string();
}

// A route's p50 and p99 beside the limit of its p99.
inline void print_against_limit(std::string_view label, const Figures& f, double limit_ms) {
  std::printf("%-36s %5zu runs   p50 %8.2f ms   p99 %8.2f ms   limit %5.0f ms   p99/limit %5.2f%s\n",
              std::string(label).c_str(), f.runs, f.p50_ms, f.p99_ms, limit_ms, f.p99_ms / limit_ms,
              refused(f).c_str());
}

// A rate with its p50 and p99, and, given `limit`, its share of that rate.
inline void print_rate(std::string_view label, std::string_view unit, const Figures& f,
                       const Figures* limit = nullptr) {
  const std::string share =
      limit ? fmt::format("  {:5.1f} % of raw", limit->per_second > 0 ? 100.0 * f.per_second / limit->per_second : 0.0)
            : std::string();
  std::printf("%-40s %9.0f %s%s   p50 %6.2f ms   p99 %6.2f ms%s\n", std::string(label).c_str(), f.per_second,
              std::string(unit).c_str(), share.c_str(), f.p50_ms, f.p99_ms, refused(f).c_str());
}

// One call of a client: true when it was answered as it should be.
using Call = std::function<bool()>;

// `clients` threads side by side, each with what `open(client)` gives it in
// its own thread (a connection and the call made on it), calling it until
// `seconds` are up. Only answered calls are timed; the others count as
// refused.
inline Figures load(int clients, double seconds, const std::function<Call(int client)>& open) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<long> errors{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      Call call = open(t);
      auto& mine = latencies[static_cast<std::size_t>(t)];
      while (!stop.load()) {
        auto start = Steady::now();
        if (!call()) {
          ++errors;
          continue;
        }
        mine.push_back(ms_since(start));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& th : threads) th.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  return figures(std::move(all), seconds, errors.load());
}

// One keep-alive connection to the server.
class Till {
 public:
  explicit Till(unsigned short port) : stream_(io_) {
    tcp::resolver resolver(io_);
    stream_.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  }
  http::response<http::string_body> send(http::verb verb, const std::string& target, const std::string& token,
                                         const std::string& body, const std::string& key = "") {
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    if (!key.empty()) req.set("idempotency-key", key);
    req.keep_alive(true);
    req.body() = body;
    req.prepare_payload();
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buffer_, res);
    return res;
  }

 private:
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
};

// A request of the load: `key`, when not empty, goes as its idempotency key.
struct Send {
  http::verb verb = http::verb::get;
  std::string target;
  std::string token;
  std::string body;
  std::string key;
};

// The load of `clients` keep-alive connections, each sending `next(client,
// n)` as its n-th request (n from 1); a request is answered when it gets 200.
inline Figures http_load(unsigned short port, int clients, double seconds,
                         const std::function<Send(int client, long n)>& next) {
  return load(clients, seconds, [&](int client) -> Call {
    auto till = std::make_shared<Till>(port);
    return [till, client, &next, n = 0L]() mutable {
      const Send s = next(client, ++n);
      return till->send(s.verb, s.target, s.token, s.body, s.key).result_int() == 200;
    };
  });
}

inline unsigned short free_port() {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// Starts the server on `data` and waits until its health route answers.
inline pid_t start_server(const std::string& binary, const std::filesystem::path& data, unsigned short port) {
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    setenv("DREMO_DATA_DIR", data.c_str(), 1);
    setenv("DREMO_BIND", fmt::format("127.0.0.1:{}", port).c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 200; ++i) {
    try {
      Till probe(port);
      if (probe.send(http::verb::get, "/api/health", "", "").result_int() == 200) return pid;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  die("the server did not start");
}

// Sets the shop up through the first-run route; the manager's token.
inline std::string set_up_shop(unsigned short port) {
  Till till(port);
  auto setup = till.send(http::verb::post, "/api/setup", "",
                         R"({"shop_name":"Bench","username":"manager","display_name":"Manager",)"
                         R"("password":"quiet-orange-lantern-42","device":"bench"})");
  if (setup.result_int() != 200) die("setup: " + setup.body());
  return nlohmann::json::parse(setup.body()).at("token").get<std::string>();
}

inline void stop_server(pid_t server) {
  kill(server, SIGINT);
  int status = 0;
  waitpid(server, &status, 0);
}

// A benchmark against the server, called `<name> <dremo-server> [seconds
// per run]`: the server on a free loopback port with its data in a fresh
// folder of its own, stopped and removed at the end.
struct ServedRun {
  ServedRun(int argc, char** argv, const std::string& name) {
    if (argc < 2) die(fmt::format("usage: {} <dremo-server> [seconds]", name));
    seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    dir = std::filesystem::temp_directory_path() / fmt::format("{}-{}", name, getpid());
    std::filesystem::create_directories(dir / "server");
    port = free_port();
    server = start_server(argv[1], dir / "server", port);
  }
  ~ServedRun() {
    stop_server(server);
    std::filesystem::remove_all(dir);
  }
  ServedRun(const ServedRun&) = delete;
  ServedRun& operator=(const ServedRun&) = delete;

  double seconds = 5.0;
  std::filesystem::path dir;
  unsigned short port = 0;
  pid_t server = -1;
};

}  // namespace dremo::bench
