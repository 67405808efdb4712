// Durable sales per second: POST /api/sales over HTTP from 1, 8 and 32
// tills (one keep-alive connection each, a fresh idempotency key per sale)
// against the limit, the same statements run by one connection straight on
// SQLite with the same schema, measured just before each HTTP run. Prints
// the rate, its ratio to the limit, p50 and p99 of each.
//
//   sales_bench <dremo-server> [seconds per run]
#include <utility>  // before Asio

#include <cstdint>
#include <optional>

#include "app/migrations.h"
#include "bench_support.h"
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
  Shop shop;
  shop.token = set_up_shop(port);
  Till till(port);
  auto made = till.send(http::verb::post, "/api/items", shop.token,
                        R"({"category":"accessory","name":"كفر","unit":"piece","quantity":1000000000,)"
                        R"("unit_cost":1000,"sale_price":2500})");
  if (made.result_int() != 200) die("item: " + made.body());
  shop.item_id = Json::parse(made.body()).at("id").get<std::int64_t>();
  return shop;
}

Figures bench_http(unsigned short port, const Shop& shop, int tills, double seconds) {
  const std::string body = fmt::format(R"({{"item_id":{},"unit_price":2500}})", shop.item_id);
  return http_load(port, tills, seconds, [&](int t, long n) {
    return Send{http::verb::post, "/api/sales", shop.token, body, fmt::format("bench-{}-{}-{}", tills, t, n)};
  });
}

// The statements of one keyed cash sale, on one connection, one durable
// transaction each: the key claimed, the line and its stock move, the row
// read back, the audit line and the stored answer.
Figures bench_raw(const fs::path& dir, const std::string& name, double seconds) {
  auto conn = open_database(dir / (name + ".db"), dir / "raw-backups");
  if (!conn) die(conn.error().text());
  sql::Connection& db = *conn;
  auto setup = db.exec(
      "INSERT INTO users (username, display_name, role, password_hash, created_at) "
      "VALUES ('manager', 'Manager', 'admin', 'x', '2026-01-05T10:00:00+03:00');"
      "INSERT INTO items (category, name, unit, quantity, unit_cost, sale_price, created_at) "
      "VALUES ('accessory', 'كفر', 'piece', 1000000000, 1000, 2500, '2026-01-05T10:00:00+03:00');");
  if (!setup) die(setup.error().describe());

  long n = 0;
  const std::string now = "2026-01-05T10:00:01+03:00";
  auto sale = [&] {
    const std::string key = fmt::format("u1:raw-{}", ++n);
    {
      RawTx tx(db);
      or_die(db.execute("INSERT INTO idempotency (key, path, created_at) VALUES (?1, '/api/sales', ?2)", key, now));
      tx.commit();
    }
    RawTx tx(db);
    or_die(db.execute(
        "INSERT INTO sales (item_id, phone_id, quantity, unit_price, total, cost, profit, payment, seller_id, note, "
        "invoice_id, created_by, created_at)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?6, ?7, ?8, ?9, ?10, ?11)",
        std::int64_t{1}, std::nullopt, std::int64_t{1}, std::int64_t{2500}, std::int64_t{2500}, "cash", std::nullopt,
        "", std::nullopt, std::int64_t{1}, now));
    const std::int64_t sale_id = db.last_insert_rowid();
    or_die(db.one_row<std::string, std::int64_t, std::int64_t>(
        "SELECT name, quantity, unit_cost FROM items WHERE id = ?1", std::int64_t{1}));
    or_die(db.execute("UPDATE items SET quantity = quantity - ?1 WHERE id = ?2", std::int64_t{1}, std::int64_t{1}));
    or_die(db.execute(
        "INSERT INTO stock_moves (item_id, kind, quantity, unit_cost, note, created_by, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        std::int64_t{1}, "sale", std::int64_t{-1}, std::int64_t{1000}, fmt::format("sale:{}", sale_id),
        std::int64_t{1}, now));
    or_die(db.execute("UPDATE sales SET cost = ?1, profit = ?2 WHERE id = ?3", std::int64_t{1000}, std::int64_t{1500},
                     sale_id));
    or_die(db.one_row<std::string, std::optional<std::string>>(
        "SELECT coalesce(i.name, ph.brand || ' ' || ph.model), i.category FROM sales s\n"
        "LEFT JOIN items i ON i.id = s.item_id LEFT JOIN phones ph ON ph.id = s.phone_id WHERE s.id = ?1",
        sale_id));
    auto row = db.row_json("SELECT * FROM sales WHERE id = ?1", sale_id);
    or_die(row);
    audit_raw_write(db, now, "sale.create", "sale", sale_id, *row);
    or_die(db.execute("UPDATE idempotency SET status = ?1, body = ?2 WHERE key = ?3", std::int64_t{200}, row->dump(),
                     key));
    tx.commit();
    return true;
  };
  return load(1, seconds, [&](int) -> Call { return sale; });
}

}  // namespace

int main(int argc, char** argv) {
  const ServedRun run(argc, argv, "sales-bench");
  const Shop shop = open_shop(run.port);

  std::printf("Durable cash sales, %g s per run (keep-alive, a fresh key per sale)\n", run.seconds);
  // The disk is shared: each HTTP run is set beside a raw run made just
  // before it.
  for (int tills : {1, 8, 32}) {
    const Figures raw = bench_raw(run.dir, fmt::format("raw-{}", tills), run.seconds);
    const Figures f = bench_http(run.port, shop, tills, run.seconds);
    print_rate("  raw SQLite, one connection", "sales/s", raw, &raw);
    print_rate(fmt::format("  HTTP POST /api/sales, {:2} till{}", tills, tills == 1 ? "" : "s"), "sales/s", f, &raw);
  }
  return 0;
}
