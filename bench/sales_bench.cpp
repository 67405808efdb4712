// Durable sales per second: POST /api/sales over HTTP from 1, 8 and 32
// tills (one keep-alive connection each, a fresh idempotency key per sale)
// against the limit, the same statements run by one connection straight on
// SQLite with the same schema, measured just before each HTTP run. Prints
// the rate, its ratio to the limit, p50 and p99 of each.
//
//   sales_bench <dremo-server> [seconds per run]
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
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/migrations.h"
#include "bench_support.h"
#include "platform/audit.h"
#include "platform/db.h"

namespace {

using namespace dremo;
using namespace dremo::bench;
namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Shop {
  std::string token;
  std::int64_t item_id = 0;
};

// A set-up shop with one item in deep stock.
Shop open_shop(unsigned short port) {
  Till till(port);
  auto setup = till.send(http::verb::post, "/api/setup", "",
                         R"({"shop_name":"Bench","username":"manager","display_name":"Manager",)"
                         R"("password":"quiet-orange-lantern-42","device":"bench"})");
  if (setup.result_int() != 200) die("setup: " + setup.body());
  Shop shop;
  shop.token = Json::parse(setup.body()).at("token").get<std::string>();
  auto made = till.send(http::verb::post, "/api/items", shop.token,
                        R"({"category":"accessory","name":"كفر","unit":"piece","quantity":1000000000,)"
                        R"("unit_cost":1000,"sale_price":2500})");
  if (made.result_int() != 200) die("item: " + made.body());
  shop.item_id = Json::parse(made.body()).at("id").get<std::int64_t>();
  return shop;
}

Figures bench_http(unsigned short port, const Shop& shop, int tills, double seconds) {
  const std::string body = fmt::format(R"({{"item_id":{},"unit_price":2500}})", shop.item_id);
  std::vector<std::vector<double>> latencies(tills);
  std::atomic<long> errors{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < tills; ++t) {
    threads.emplace_back([&, t] {
      Till till(port);
      long n = 0;
      while (!stop.load()) {
        auto start = Steady::now();
        auto res = till.send(http::verb::post, "/api/sales", shop.token, body,
                             fmt::format("bench-{}-{}-{}", tills, t, ++n));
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

// The statements of one keyed cash sale, on one connection, one durable
// transaction each: the key claimed, the line and its stock move, the row
// read back, the audit line and the stored answer.
Figures bench_raw(const fs::path& dir, const std::string& name, double seconds) {
  auto conn = open_database(dir / (name + ".db"), dir / "raw-backups");
  if (!conn) die(conn.error().text());
  sql::Connection& db = *conn;
  WriterGate gate;
  auto setup = db.exec(
      "INSERT INTO users (username, display_name, role, password_hash, created_at) "
      "VALUES ('manager', 'Manager', 'admin', 'x', '2026-01-05T10:00:00+03:00');"
      "INSERT INTO items (category, name, unit, quantity, unit_cost, sale_price, created_at) "
      "VALUES ('accessory', 'كفر', 'piece', 1000000000, 1000, 2500, '2026-01-05T10:00:00+03:00');");
  if (!setup) die(setup.error().describe());

  auto check = [](const auto& r) {
    if (!r) die(r.error().describe());
  };
  std::vector<double> latencies;
  auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  long n = 0;
  const std::string now = "2026-01-05T10:00:01+03:00";
  while (Steady::now() < until) {
    auto start = Steady::now();
    const std::string key = fmt::format("u1:raw-{}", ++n);
    {
      auto tx = begin_immediate_on(db, gate);
      check(tx);
      check(db.execute("INSERT INTO idempotency (key, path, created_at) VALUES (?1, '/api/sales', ?2)", key, now));
      check(tx->commit());
    }
    auto tx = begin_immediate_on(db, gate);
    check(tx);
    check(db.execute(
        "INSERT INTO sales (item_id, phone_id, quantity, unit_price, total, cost, profit, payment, seller_id, note, "
        "invoice_id, created_by, created_at)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?6, ?7, ?8, ?9, ?10, ?11)",
        std::int64_t{1}, std::nullopt, std::int64_t{1}, std::int64_t{2500}, std::int64_t{2500}, "cash", std::nullopt,
        "", std::nullopt, std::int64_t{1}, now));
    const std::int64_t sale_id = db.last_insert_rowid();
    check(db.one_row<std::string, std::int64_t, std::int64_t>(
        "SELECT name, quantity, unit_cost FROM items WHERE id = ?1", std::int64_t{1}));
    check(db.execute("UPDATE items SET quantity = quantity - ?1 WHERE id = ?2", std::int64_t{1}, std::int64_t{1}));
    check(db.execute(
        "INSERT INTO stock_moves (item_id, kind, quantity, unit_cost, note, created_by, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        std::int64_t{1}, "sale", std::int64_t{-1}, std::int64_t{1000}, fmt::format("sale:{}", sale_id),
        std::int64_t{1}, now));
    check(db.execute("UPDATE sales SET cost = ?1, profit = ?2 WHERE id = ?3", std::int64_t{1000}, std::int64_t{1500},
                     sale_id));
    check(db.one_row<std::string, std::optional<std::string>>(
        "SELECT coalesce(i.name, ph.brand || ' ' || ph.model), i.category FROM sales s\n"
        "LEFT JOIN items i ON i.id = s.item_id LEFT JOIN phones ph ON ph.id = s.phone_id WHERE s.id = ?1",
        sale_id));
    auto row = db.row_json("SELECT * FROM sales WHERE id = ?1", sale_id);
    check(row);
    AuditEntry entry;
    entry.at = now;
    entry.actor = "manager";
    entry.device = "bench";
    entry.action = "sale.create";
    entry.entity = "sale";
    entry.entity_id = std::to_string(sale_id);
    entry.after = row->dump();
    if (auto line = append_audit(db, entry); !line) die(line.error().text());
    check(db.execute("UPDATE idempotency SET status = ?1, body = ?2 WHERE key = ?3", std::int64_t{200}, row->dump(),
                     key));
    check(tx->commit());
    latencies.push_back(ms_since(start));
  }
  return figures(std::move(latencies), seconds, 0);
}

void print(const std::string& label, const Figures& f, const Figures& limit) {
  std::printf("%-34s %9.0f sales/s  %5.1f %% of raw   p50 %6.2f ms   p99 %6.2f ms%s\n", label.c_str(),
              f.per_second, limit.per_second > 0 ? 100.0 * f.per_second / limit.per_second : 0.0, f.p50_ms,
              f.p99_ms, f.errors ? fmt::format("   ({} refused)", f.errors).c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: sales_bench <dremo-server> [seconds]");
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
  fs::path dir = fs::temp_directory_path() / fmt::format("sales-bench-{}", getpid());
  fs::create_directories(dir / "server");

  const unsigned short port = free_port();
  const pid_t server = start_server(argv[1], dir / "server", port);
  const Shop shop = open_shop(port);

  std::printf("Durable cash sales, %.0f s per run (keep-alive, a fresh key per sale)\n", seconds);
  // The disk is shared: each HTTP run is set beside a raw run made just
  // before it.
  for (int tills : {1, 8, 32}) {
    const Figures raw = bench_raw(dir, fmt::format("raw-{}", tills), seconds);
    const Figures f = bench_http(port, shop, tills, seconds);
    print("  raw SQLite, one connection", raw, raw);
    print(fmt::format("  HTTP POST /api/sales, {:2} till{}", tills, tills == 1 ? "" : "s"), f, raw);
  }

  stop_server(server);
  fs::remove_all(dir);
  return 0;
}
