// The debt screens on a synthetic shop of 30,000 debts and 200,000
// payments: GET /api/debts?limit=100 and GET /api/customers/{id} over real
// HTTP on a loopback port, each request's time measured; prints p50 and p99
// beside the 50 ms limit.
//
//   debts_bench [requests]     default: 200
#include <utility>  // before Asio

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "debt_shop.h"
#include "test_server.h"

namespace {

using namespace dremo;
using namespace dremo::testing;
using dremo::bench::Steady;

constexpr double kLimitMs = 50.0;
constexpr int kCustomers = 6'000;
constexpr int kDebts = 30'000;
constexpr int kPayments = 200'000;

// Plans of 3 to 10 instalments or on account, a few cancelled, none paid
// beyond what it owes (at most 7 payments of 10,000 against at least 70,000).
void seed(TestServer& server, std::int64_t user) {
  server.exec(debt_shop_sql(kCustomers, kDebts, user));
  server.exec(fmt::format(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {payments})
INSERT INTO payments (debt_id, amount, note, created_by, created_at, receipt_no)
  SELECT (i % {debts}) + 1, 10000, '', {user}, '2026-01-01T10:00:00+03:00', i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO debt_adjustments (debt_id, kind, amount, created_by, created_at)
  SELECT i * 6, CASE i % 2 WHEN 0 THEN 'addition' ELSE 'discount' END, 1000, {user},
         '2026-02-01T10:00:00+03:00' FROM n;
ANALYZE;
)sql",
                          fmt::arg("debts", kDebts), fmt::arg("payments", kPayments), fmt::arg("user", user)));
}

void measure(TestServer& server, const TestServer::Account& who, const std::string& label, int requests,
             const std::function<std::string(int)>& path) {
  std::vector<double> ms;
  long status = 0;
  for (int i = -5; i < requests; ++i) {
    const double took = bench::timed_ms([&] { status = server.send("GET", path(i < 0 ? 0 : i), who).status; });
    if (status != 200) break;
    if (i >= 0) ms.push_back(took);
  }
  if (status != 200) {
    std::printf("%-36s not served here (status %ld)\n", label.c_str(), status);
    return;
  }
  bench::print_against_limit(label, bench::figures(std::move(ms)), kLimitMs);
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 200;
  TestServer server;
  auto admin = server.account("admin", "admin");
  const auto start = Steady::now();
  seed(server, admin.id);
  std::printf("debts: %d customers, %d debts, %d payments seeded in %.1f s; %d requests per route\n", kCustomers,
              kDebts, kPayments, std::chrono::duration<double>(Steady::now() - start).count(), requests);
  // A copy of the synthetic shop, for looking at its queries by hand and for
  // the web bench to serve. VACUUM cannot run inside the writer's
  // transaction: it takes a plain connection.
  if (const char* copy = std::getenv("DEBTS_BENCH_DB")) {
    if (auto done = server.db()->execute("VACUUM INTO ?1", std::string(copy)); !done) {
      std::fprintf(stderr, "VACUUM INTO %s: %s\n", copy, done.error().describe().c_str());
      return 1;
    }
  }
  measure(server, admin, "GET /api/debts?limit=100", requests, [](int) { return std::string("/api/debts?limit=100"); });
  measure(server, admin, "GET /api/customers/{id}", requests,
          [](int i) { return fmt::format("/api/customers/{}", 1 + (i * 37) % kCustomers); });
  return 0;
}
