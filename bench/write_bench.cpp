// The cost of the write path: a keyed, audited write over HTTP (POST
// /api/people, a fresh idempotency key per request, one keep-alive
// connection per client) against the same statements on raw SQLite, one
// durable transaction per write, in the same folder, at 1 and 8 clients.
// Then GET /api/health's p99 idle and while 8 clients write.
//
//   write_bench <dremo-server> [seconds per run]
#include <utility>  // before Asio

#include <cstdint>
#include <memory>
#include <mutex>

#include "app/migrations.h"
#include "bench_support.h"
#include "platform/db.h"

namespace {

using namespace dremo;
using namespace dremo::bench;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// `clients` keep-alive connections, each writing until the time is up.
Figures http_writes(unsigned short port, const std::string& token, int clients, double seconds,
                    const std::string& tag) {
  return http_load(port, clients, seconds, [&](int t, long n) {
    return Send{http::verb::post, "/api/people", token, fmt::format(R"({{"name":"{}-{}-{}"}})", tag, t, n),
                fmt::format("bench-{}-{}-{}", tag, t, n)};
  });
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
  // The server's writers queue in the process; so do these.
  std::mutex queue;
  return load(clients, seconds, [&](int t) -> Call {
    auto conn = sql::Connection::open(file.string());
    if (!conn) die(conn.error().describe());
    if (auto init = init_connection(*conn); !init) die(init.error().describe());
    auto db = std::make_shared<sql::Connection>(std::move(*conn));
    return [db, t, &queue, n = 0L]() mutable {
      const std::string now = "2026-01-05T10:00:01+03:00";
      ++n;
      std::lock_guard turn(queue);
      RawTx tx(*db);
      or_die(db->optional<std::string>("SELECT value FROM meta WHERE key = 'clock_last_seen'"));
      or_die(db->execute("INSERT INTO people (name) VALUES (?1)", fmt::format("raw-{}-{}", t, n)));
      auto row = db->row_json("SELECT id, name, active, version FROM people WHERE id = ?1", db->last_insert_rowid());
      or_die(row);
      audit_raw_write(*db, now, "person.create", "person", (*row)["id"].get<std::int64_t>(), *row);
      or_die(db->execute("INSERT INTO idempotency (key, path, created_at, status, body) VALUES (?1, ?2, ?3, 200, ?4)",
                        fmt::format("u1:raw-{}-{}", t, n), "/api/people", now, row->dump()));
      tx.commit();
      return true;
    };
  });
}

// GET /api/health one after another on one connection.
Figures health_checks(unsigned short port, double seconds) {
  return http_load(port, 1, seconds, [](int, long) { return Send{http::verb::get, "/api/health", "", "", ""}; });
}

}  // namespace

int main(int argc, char** argv) {
  const ServedRun run(argc, argv, "write-bench");
  const double seconds = run.seconds;
  const unsigned short port = run.port;
  const std::string token = set_up_shop(port);

  std::printf("Keyed audited writes, %g s per run (POST /api/people against the same statements on raw SQLite)\n",
              seconds);
  // The disk is shared with other work: each HTTP run sits beside a raw run
  // made just before it.
  for (int clients : {1, 8}) {
    const Figures raw = raw_writes(run.dir / fmt::format("raw-{}.db", clients), clients, seconds);
    const Figures over_http = http_writes(port, token, clients, seconds, fmt::format("c{}", clients));
    print_rate(fmt::format("  raw SQLite, {} client{}", clients, clients == 1 ? "" : "s"), "writes/s", raw);
    print_rate(fmt::format("  HTTP, {} client{}", clients, clients == 1 ? "" : "s"), "writes/s", over_http);
    std::printf("  %-40s %7.1f %% of raw (limit 80 %% at 8 clients; p99 limit 15 ms)\n", "ratio",
                raw.per_second > 0 ? 100.0 * over_http.per_second / raw.per_second : 0.0);
    if (clients == 1) {
      // One write alone: what the HTTP path adds to the same transaction.
      std::printf("  %-40s %7.1f %% of raw (aim 60 %%: raw p50 %.3f ms, HTTP p50 %.3f ms)\n", "p50 ratio",
                  over_http.p50_ms > 0 ? 100.0 * raw.p50_ms / over_http.p50_ms : 0.0, raw.p50_ms, over_http.p50_ms);
    }
  }

  const Figures idle = health_checks(port, seconds);
  Figures loaded;
  {
    std::thread writers([&] { (void)http_writes(port, token, 8, seconds, "load"); });
    loaded = health_checks(port, seconds);
    writers.join();
  }
  std::printf("GET /api/health, one connection\n");
  std::printf("  %-40s p50 %6.3f ms   p99 %6.3f ms\n", "idle", idle.p50_ms, idle.p99_ms);
  std::printf("  %-40s p50 %6.3f ms   p99 %6.3f ms   %.1f x idle p99 (limit 2 x)\n", "while 8 clients write",
              loaded.p50_ms, loaded.p99_ms, idle.p99_ms > 0 ? loaded.p99_ms / idle.p99_ms : 0.0);
  return 0;
}
