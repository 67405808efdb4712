// The cash book's routes on a ten-year shop: 500,000 sale lines, 30,000
// debts, 200,000 payments, 2,000,000 audit lines and a close for every day
// but today. Prints p50 and p99 of each route next to its limit.
//
//   cash_bench [rounds]     default: 100 reads of each GET, 10 closes
#include <utility>  // before Asio

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "debts/debts.h"
#include "platform/audit.h"
#include "platform/writer.h"
#include "test_server.h"

namespace {

using namespace dremo;
using namespace dremo::testing;
using namespace std::chrono_literals;
using bench::die;
using bench::Steady;
using bench::timed_ms;

// Rows spread evenly over the ten years before the test clock's now, each
// written in the shop's offset: local(n, i) is the time of row i of n.
constexpr std::string_view kShop = R"sql(
CREATE TEMP TABLE span AS SELECT unixepoch('2026-06-15T09:00:00') - 60 AS e, 3652 * 86400 AS len;
CREATE TEMP VIEW n AS SELECT 1;

INSERT INTO people (name) VALUES ('علي'), ('سامي'), ('حسن'), ('زينب'), ('مريم');

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 10000)
INSERT INTO customers (name, phone, created_at)
  SELECT 'زبون ' || i, '0770' || i, '2016-06-01T10:00:00+03:00' FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 500)
INSERT INTO items (category, name, unit, quantity, unit_cost, sale_price, active, created_at)
  SELECT 'accessory', 'صنف ' || i, 'piece', i % 20, 1000 + i, 2500, i % 50 <> 0, '2016-06-01T10:00:00+03:00' FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000)
INSERT INTO phones (imei, brand, model, condition, cost, price_min, price_max, status, created_by, created_at)
  SELECT printf('35%013d', i), 'Samsung', 'A' || (i % 90), 'new', 150000, 170000, 190000,
         CASE WHEN i % 3 = 0 THEN 'in_stock' ELSE 'sold' END, 1, '2016-06-01T10:00:00+03:00' FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 500000)
INSERT INTO sales (item_id, quantity, unit_price, total, cost, profit, payment, created_by, created_at)
  SELECT 1 + i % 500, 1, 2500, 2500, 1000, 1500, CASE WHEN i % 5 = 0 THEN 'credit' ELSE 'cash' END, 1,
         strftime('%Y-%m-%dT%H:%M:%S', (SELECT e - len + len * i / 500000 FROM span) + 10800, 'unixepoch') || '+03:00'
  FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 10000)
INSERT INTO sale_returns (sale_id, quantity, amount, cost, refund, created_by, created_at)
  SELECT i * 50, 1, 2500, 1000, 'cash', 1, (SELECT created_at FROM sales WHERE id = i * 50) FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 30000)
INSERT INTO debts (customer_id, kind, total, down_payment, plan, monthly, alert_day, due_day, first_year,
                   first_month, opening, cancelled, created_by, created_at)
  SELECT 1 + i % 10000, 'goods', 500000, 50000, 'installments', 50000, 1, 5,
         CAST(substr(t, 1, 4) AS INTEGER), CAST(substr(t, 6, 2) AS INTEGER), i % 50 = 0, i % 100 = 7, 1, t
  FROM (SELECT i, strftime('%Y-%m-%dT%H:%M:%S', (SELECT e - len + len * i / 30000 FROM span) + 10800,
                           'unixepoch') || '+03:00' AS t FROM k);

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200000)
INSERT INTO payments (debt_id, amount, voided, created_by, created_at, kind, source)
  SELECT 1 + (i * 30000 / 200000) % 30000, CASE WHEN i % 200 = 0 THEN 500 ELSE 10000 END, i % 50 = 3, 1,
         strftime('%Y-%m-%dT%H:%M:%S', (SELECT e - len + len * i / 200000 FROM span) + 10800, 'unixepoch') || '+03:00',
         CASE WHEN i % 200 = 0 THEN 'refund' ELSE 'payment' END, CASE WHEN i % 30 = 0 THEN 'credit' ELSE 'cash' END
  FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 20000)
INSERT INTO expenses (category, amount, created_by, created_at)
  SELECT CASE i % 3 WHEN 0 THEN 'كهرباء' WHEN 1 THEN 'إيجار' ELSE 'ماء' END, 5000, 1,
         strftime('%Y-%m-%dT%H:%M:%S', (SELECT e - len + len * i / 20000 FROM span) + 10800, 'unixepoch') || '+03:00'
  FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 5000)
INSERT INTO withdrawals (person_id, amount, created_by, created_at)
  SELECT 1 + i % 5, 20000, 1,
         strftime('%Y-%m-%dT%H:%M:%S', (SELECT e - len + len * i / 5000 FROM span) + 10800, 'unixepoch') || '+03:00'
  FROM k;

WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3652)
INSERT INTO day_closes (day, opening_cash, expected, counted, difference, audit_head, created_by, created_at)
  SELECT date('2016-06-15', '+' || (i - 1) || ' days'), 0, 100000, 100000, 0, 'ab', 1,
         date('2016-06-15', '+' || (i - 1) || ' days') || 'T22:00:00+03:00' FROM k;
)sql";

// An audit line before it is numbered and hashed. The time is kept as an instant so that lines
// from different tables can be sorted together.
struct Line {
  std::chrono::sys_time<Nanos> at;
  std::string action;
  std::string entity;
  std::int64_t id;
};

// The audit chain: the voids and cancellations the cash book looks up, a
// day.close line for each close, and sale lines for the rest.
void write_audit_log(sql::Connection& db, std::size_t total) {
  // Lines are gathered in memory and sorted before the first insert, because each hash covers the
  // one before it and the order must be final by then.
  std::vector<Line> lines;
  // The query must give a numeric `id` and an RFC 3339 text `t`. `later` is how long after the
  // row's creation its audit line is dated.
  auto add_from = [&](std::string_view sql, std::string action, std::string entity, Nanos later) {
    auto rows = db.rows_json(sql);
    if (!rows) die(rows.error().describe());
    for (const auto& r : *rows) {
      auto at = parse_rfc3339(r["t"].get<std::string>());
      if (!at) die("bad time");
      lines.push_back({at->instant + later, action, entity, r["id"].get<std::int64_t>()});
    }
  };
  // A delay of more than 24 hours puts the void on a later day than its payment; a debt's
  // cancellation comes at least two days after the debt.
  add_from("SELECT id, created_at AS t FROM payments WHERE voided = 1", "payment.void", "payment", 26h);
  add_from("SELECT id, created_at AS t FROM debts WHERE cancelled = 1", "debt.cancel", "debt", 50h);
  // A close has no row id to point to here, so its lines carry 0.
  add_from("SELECT 0 AS id, created_at AS t FROM day_closes", "day.close", "day", 0s);
  // 11:59 at +03:00 is 08:59 UTC, the same last minute that kShop's `span` ends on.
  const auto end = parse_rfc3339("2026-06-15T11:59:00+03:00")->instant;
  const auto len = std::chrono::duration_cast<Nanos>(std::chrono::days{3652});
  // `total` must not be below the lines already gathered, as the subtraction is unsigned. kShop
  // gives 4,000 voids, 300 cancellations and 3,652 closes, so 2,000,000 leaves 1,992,048 sale
  // lines.
  const std::size_t fill = total - lines.size();
  for (std::size_t i = 1; i <= fill; ++i) {
    // Divides before multiplying: ten years in nanoseconds is about 3.2e17, and multiplying that
    // by i first would overflow 64 bits from i = 30 on. The step here is about 158.4 s, and
    // rounding it down loses less than 2 ms over the whole span.
    lines.push_back({end - len + len / static_cast<long>(fill) * static_cast<long>(i), "sale.create", "sale",
                     static_cast<std::int64_t>(i)});
  }
  // Stable, so lines of equal time keep the order they were added in and the chain comes out the
  // same on each run.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.at < b.at; });

  std::string prev(GENESIS_HASH);
  std::int64_t seq = 0;
  for (const auto& l : lines) {
    AuditEntry e;
    e.at = LocalTime{l.at, 3h}.rfc3339();
    e.actor = "sara";
    e.device = "counter";
    e.action = l.action;
    e.entity = l.entity;
    e.entity_id = std::to_string(l.id);
    e.after = R"({"item_id":7,"quantity":1,"total":2500})";
    // Hashed once the other fields are filled in, since the hash is computed from the entry. ++seq
    // also sets the number that the insert below stores.
    e.hash = audit_hash(prev, ++seq, e);
    // Inserted directly instead of through append_audit, which lets the lines carry past dates and
    // ready-made hashes. `before` is NULL, matching the entry, where it was left unset.
    auto done = db.execute(
        "INSERT INTO audit_log (seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8, ?9, ?10)",
        seq, e.at, e.actor, e.device, e.action, e.entity, e.entity_id, e.after, prev, e.hash);
    if (!done) die(done.error().describe());
    // Moves on after the insert, which still needed the previous hash for prev_hash.
    prev = e.hash;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  TestServer server;
  auto admin = server.account("admin", "admin");

  auto built = Steady::now();
  {
    auto db = server.db();
    // The shop and its audit log go in as one transaction, so two million inserts share a single
    // commit.
    bench::RawTx tx(*db);
    if (auto r = db->exec(kShop); !r) die(r.error().describe());
    write_audit_log(*db, 2'000'000);
    tx.commit();
    // Gathers statistics on the filled tables, so the query planner works with the real sizes when
    // the routes are timed.
    if (auto r = db->exec("ANALYZE"); !r) die(r.error().describe());
    // CASH_BENCH_COPY=path keeps a copy of the shop for a closer look.
    if (const char* copy = std::getenv("CASH_BENCH_COPY")) {
      // VACUUM cannot run inside a transaction, so this comes after the commit. SQLite refuses a
      // target file that exists and is not empty.
      if (auto r = db->execute("VACUUM INTO ?1", std::string(copy)); !r) die(r.error().describe());
    }
  }
  std::printf("ten-year shop written in %.1f s: %lld sales, %lld debts, %lld payments, %lld audit lines\n",
              std::chrono::duration<double>(Steady::now() - built).count(),
              static_cast<long long>(server.count("sales")), static_cast<long long>(server.count("debts")),
              static_cast<long long>(server.count("payments")), static_cast<long long>(server.count("audit_log")));

  // Label, path and the p99 limit in milliseconds.
  const std::vector<std::tuple<std::string, std::string, double>> reads = {
      {"GET /api/dashboard", "/api/dashboard", 50},
      {"GET /api/close", "/api/close", 200},
  };
  for (const auto& [label, path, limit] : reads) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
      ms.push_back(timed_ms([&] {
        // Any status but 200 ends the benchmark, so a quick error reply cannot pass for a fast
        // read.
        auto reply = server.send("GET", path, admin);
        if (reply.status != 200) die(path + ": " + std::to_string(reply.status) + " " + reply.body);
      }));
    }
    // With 100 rounds the p99 is element 100 * 99 / 100 = 99 of the sorted times, which is the
    // slowest read.
    bench::print_against_limit(label, bench::figures(std::move(ms)), limit);
  }

  // The debts' share of the dashboard, on its own connection.
  {
    std::vector<double> ms;
    auto db = server.db();
    // A tenth of the rounds, but at least one so that there is a time to print.
    for (int i = 0; i < std::max(1, rounds / 10); ++i) {
      ms.push_back(timed_ms([&] {
        auto summary = debts_summary(*db, local_day(server.clock().now()));
        if (!summary) die("debts_summary: " + summary.error().message());
      }));
    }
    // Held against the whole dashboard's limit of 50 ms, though it is one part of that route's
    // work.
    bench::print_against_limit("  of it debts_summary", bench::figures(std::move(ms)), 50);
  }

  // One close a day: the clock moves to the next evening between closes.
  std::vector<double> closes;
  // 100 rounds give 10 closes; fewer than 10 rounds still give one.
  const int days = std::max(1, rounds / 10);
  for (int i = 0; i < days; ++i) {
    closes.push_back(timed_ms([&] {
      auto reply = server.send("POST", "/api/close", admin, Json{{"opening_cash", 0}, {"counted", 0}, {"note", "عدّ"}});
      if (reply.status != 200) die("POST /api/close: " + std::to_string(reply.status) + " " + reply.body);
    }));
    // kShop's closes end on 2026-06-14, so the first close here takes the clock's own day,
    // 2026-06-15, and each step of 24 hours opens a new day for the next.
    server.clock().advance(24h);
    // Moves the sessions along with the clock, so that the admin's login does not age by a day
    // with each close.
    server.exec("UPDATE sessions SET created_at = ?1, last_seen = ?1", server.clock().now().rfc3339());
  }
  bench::print_against_limit("POST /api/close", bench::figures(std::move(closes)), 200);

  // Keyed writes (an expense each) made by one till while closes run, beside
  // the same writes on a quiet shop; and how long the writer is held: a
  // probe hands the writer an empty job again and again and times its wait.
  struct Side {
    // Each vector is filled by one thread: `writes` by the till, `waits` by the probe, `closes` by
    // the caller's thread. They are read after both threads have joined, so no lock is needed.
    std::vector<double> writes;
    std::vector<double> waits;
    std::vector<double> closes;
  };
  // Counts on across the busy and the quiet run. Starting again would repeat idempotency keys, and
  // a repeated key need not cost a real write.
  int key = 0;
  // Runs the till and the probe for as long as `meanwhile` takes and returns the times of all
  // three. Used twice, so the busy and the quiet run differ in `meanwhile` alone.
  auto writes_while = [&](const std::function<void(Side&)>& meanwhile) {
    Side side;
    std::atomic<bool> done{false};
    std::thread till([&] {
      while (!done) {
        side.writes.push_back(timed_ms([&] {
          auto reply = server.send("POST", "/api/expenses", admin, Json{{"category", "كهرباء"}, {"amount", 1}},
                                   {"idempotency-key: bench-expense-" + std::to_string(++key)});
          if (reply.status != 200) die("POST /api/expenses: " + std::to_string(reply.status) + " " + reply.body);
        }));
      }
    });
    std::thread probe([&] {
      while (!done) {
        // The time until the writer has worked through the jobs queued ahead, so a close that
        // holds the writer shows up as one long wait.
        side.waits.push_back(timed_ms([&] { server.state().db.writer->wait_for_jobs_before_now(); }));
        // The pause keeps the probe from flooding the writer and becoming a load of its own.
        std::this_thread::sleep_for(1ms);
      }
    });
    meanwhile(side);
    // Must be set before the joins, or both loops would run on. A call already under way is
    // finished and its time is kept.
    done = true;
    till.join();
    probe.join();
    // Both threads hold references to `side`, so it can be handed back only after they have
    // joined.
    return side;
  };
  // 100 rounds give 5 closes, and fewer than 60 still give 3.
  const int busy_closes = std::max(3, rounds / 20);
  Side busy = writes_while([&](Side& side) {
    for (int i = 0; i < busy_closes; ++i) {
      // The session is moved first: the till's writes never see it idle.
      server.exec("UPDATE sessions SET created_at = ?1, last_seen = ?1", server.clock().now().plus(24h).rfc3339());
      server.clock().advance(24h);
      // Only the request is timed; moving the session and the clock stays outside.
      side.closes.push_back(timed_ms([&] {
        auto reply =
            server.send("POST", "/api/close", admin, Json{{"opening_cash", 0}, {"counted", 0}, {"note", "عدّ"}});
        if (reply.status != 200) die("POST /api/close: " + std::to_string(reply.status) + " " + reply.body);
      }));
    }
  });
  // The quiet run sleeps for the summed time of the closes, so both runs write for about the same
  // length: 5 closes of 120 ms make 600 ms. This is why the busy run has to come first.
  double busy_ms = 0;
  for (double ms : busy.closes) busy_ms += ms;
  Side quiet = writes_while([&](Side&) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(busy_ms)); });

  // figures takes its vector by value, so these copies leave the raw times in place for the maxima
  // below.
  auto quiet_writes = bench::figures(quiet.writes);
  auto busy_writes = bench::figures(busy.writes);
  std::printf("\nkeyed writes of one till, %d closes meanwhile, against the same writes on a quiet shop\n",
              busy_closes);
  bench::print_against_limit("POST /api/close, writes meanwhile", bench::figures(busy.closes), 200);
  // The limit is twice the quiet p99: 4 ms when quiet allows 8 ms during closes. The quiet row
  // below is printed against the same limit, so its p99/limit of 0.50 is the baseline to compare
  // with.
  bench::print_against_limit("  writes during the closes", busy_writes, 2 * quiet_writes.p99_ms);
  bench::print_against_limit("  the same writes, quiet", quiet_writes, 2 * quiet_writes.p99_ms);
  // A quiet run without a single write has a p99 of 0; the ratio is then printed as 0 instead of
  // dividing by it.
  std::printf("  writes' p99 during closes / quiet p99: %.2f (aim <= 2)\n",
              quiet_writes.p99_ms > 0 ? busy_writes.p99_ms / quiet_writes.p99_ms : 0.0);
  auto held = bench::figures(busy.waits);
  // The p99 leaves out the very worst waits: of 1,000 it takes element 990, with nine after it.
  // The longest is therefore looked up separately, and an empty list gives 0 because its
  // max_element must not be dereferenced.
  const double longest = busy.waits.empty() ? 0 : *std::max_element(busy.waits.begin(), busy.waits.end());
  bench::print_against_limit("  writer's queue wait during closes", held, 50);
  std::printf("  longest writer wait during the closes: %.2f ms (aim <= 50 ms); quiet: %.2f ms\n", longest,
              quiet.waits.empty() ? 0 : *std::max_element(quiet.waits.begin(), quiet.waits.end()));
  return 0;
}
