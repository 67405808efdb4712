// The cost of the write path: a keyed, audited write over HTTP (POST
// /api/people, a fresh idempotency key per request, one keep-alive
// connection per client) against the same statements on raw SQLite, one
// durable transaction per write, in the same folder, at 1 and 8 clients.
// Then GET /api/health's p99 idle and while 8 clients write.
//
//   write_bench <dremo-server> [seconds per run]
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/migrations.h"
#include "bench_support.h"
#include "platform/audit.h"
#include "platform/db.h"

namespace {

using namespace dremo;
using namespace dremo::bench;
namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string open_shop(unsigned short port) {
  Till till(port);
  auto setup = till.send(http::verb::post, "/api/setup", "",
                         R"({"shop_name":"Bench","username":"manager","display_name":"Manager",)"
                         R"("password":"quiet-orange-lantern-42","device":"bench"})");
  if (setup.result_int() != 200) die("setup: " + setup.body());
  return Json::parse(setup.body()).at("token").get<std::string>();
}

// `clients` threads, each on its own keep-alive connection, writing until
// the time is up.
Figures http_writes(unsigned short port, const std::string& token, int clients, double seconds,
                    const std::string& tag) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<long> errors{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      Till till(port);
      long n = 0;
      while (!stop.load()) {
        ++n;
        const std::string body = fmt::format(R"({{"name":"{}-{}-{}"}})", tag, t, n);
        auto start = Steady::now();
        auto res = till.send(http::verb::post, "/api/people", token, body, fmt::format("bench-{}-{}-{}", tag, t, n));
        if (res.result_int() != 200) {
          ++errors;
          continue;
        }
        latencies[t].push_back(ms_since(start));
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

// What the server does for one such write, on raw connections: the row,
// its read-back, the audit line and the stored answer, one transaction.
// `clients` threads with a connection each queue first-come-first-served
// in the process, as the server's writers do.
Figures raw_writes(const fs::path& file, int clients, double seconds) {
  {
    auto made = open_database(file, file.parent_path() / "raw-backups");
    if (!made) die(made.error().text());
  }
  WriterGate gate;
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      auto conn = sql::Connection::open(file.string());
      if (!conn) die(conn.error().describe());
      if (auto init = init_connection(*conn); !init) die(init.error().describe());
      sql::Connection& db = *conn;
      auto check = [](const auto& r) {
        if (!r) die(r.error().describe());
      };
      std::vector<double> mine;
      const std::string now = "2026-01-05T10:00:01+03:00";
      long n = 0;
      while (!stop.load()) {
        ++n;
        auto start = Steady::now();
        auto tx = begin_immediate_on(db, gate);
        check(tx);
        check(db.optional<std::string>("SELECT value FROM meta WHERE key = 'clock_last_seen'"));
        check(db.execute("INSERT INTO people (name) VALUES (?1)", fmt::format("raw-{}-{}", t, n)));
        auto row = db.row_json("SELECT id, name, active, version FROM people WHERE id = ?1", db.last_insert_rowid());
        check(row);
        AuditEntry entry;
        entry.at = now;
        entry.actor = "manager";
        entry.device = "bench";
        entry.action = "person.create";
        entry.entity = "person";
        entry.entity_id = std::to_string((*row)["id"].get<std::int64_t>());
        entry.after = row->dump();
        if (auto line = append_audit(db, entry); !line) die(line.error().text());
        check(db.execute("INSERT INTO idempotency (key, path, created_at, status, body) VALUES (?1, ?2, ?3, 200, ?4)",
                         fmt::format("u1:raw-{}-{}", t, n), "/api/people", now, row->dump()));
        check(tx->commit());
        mine.push_back(ms_since(start));
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& th : threads) th.join();
  return figures(std::move(latencies), seconds, 0);
}

// GET /api/health one after another on one connection until `stop`.
Figures health_checks(unsigned short port, double seconds) {
  Till till(port);
  std::vector<double> latencies;
  long errors = 0;
  auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  while (Steady::now() < until) {
    auto start = Steady::now();
    auto res = till.send(http::verb::get, "/api/health", "", "");
    if (res.result_int() != 200) ++errors;
    latencies.push_back(ms_since(start));
  }
  return figures(std::move(latencies), seconds, errors);
}

void print(const std::string& label, const Figures& f) {
  std::printf("  %-40s %8.0f writes/s   p50 %6.2f ms   p99 %6.2f ms%s\n", label.c_str(), f.per_second, f.p50_ms,
              f.p99_ms, f.errors ? fmt::format("   ({} refused)", f.errors).c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: write_bench <dremo-server> [seconds]");
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
  fs::path dir = fs::temp_directory_path() / fmt::format("write-bench-{}", getpid());
  fs::create_directories(dir / "server");

  const unsigned short port = free_port();
  const pid_t server = start_server(argv[1], dir / "server", port);
  const std::string token = open_shop(port);

  std::printf("Keyed audited writes, %.0f s per run (POST /api/people against the same statements on raw SQLite)\n",
              seconds);
  // The disk is shared with other work: each HTTP run sits beside a raw run
  // made just before it.
  for (int clients : {1, 8}) {
    const Figures raw = raw_writes(dir / fmt::format("raw-{}.db", clients), clients, seconds);
    const Figures over_http = http_writes(port, token, clients, seconds, fmt::format("c{}", clients));
    print(fmt::format("raw SQLite, {} client{}", clients, clients == 1 ? "" : "s"), raw);
    print(fmt::format("HTTP, {} client{}", clients, clients == 1 ? "" : "s"), over_http);
    std::printf("  %-40s %7.1f %% of raw (limit 80 %% at 8 clients; p99 limit 15 ms)\n", "ratio",
                raw.per_second > 0 ? 100.0 * over_http.per_second / raw.per_second : 0.0);
  }

  const Figures idle = health_checks(port, seconds);
  Figures loaded;
  {
    std::thread load([&] { (void)http_writes(port, token, 8, seconds, "load"); });
    loaded = health_checks(port, seconds);
    load.join();
  }
  std::printf("GET /api/health, one connection\n");
  std::printf("  %-40s p50 %6.3f ms   p99 %6.3f ms\n", "idle", idle.p50_ms, idle.p99_ms);
  std::printf("  %-40s p50 %6.3f ms   p99 %6.3f ms   %.1f x idle p99 (limit 2 x)\n", "while 8 clients write",
              loaded.p50_ms, loaded.p99_ms, idle.p99_ms > 0 ? loaded.p99_ms / idle.p99_ms : 0.0);

  stop_server(server);
  fs::remove_all(dir);
  return 0;
}
