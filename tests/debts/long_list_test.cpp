// The long debt lists and the dashboard read their tables in ranges on
// several connections at once: the answers are those of one connection,
// and a write committed while those connections open never shows half.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "debt_shop.h"
#include "debts_fixture.h"
#include "platform/test_hooks.h"

namespace dremo::testing {
namespace {

// Long enough to be read through, with refunds, voided payments, every kind
// of adjustment (some voided), cancelled debts and debts paid off; the
// most urgent debts are a dozen equal ones whose customers come in the
// opposite order to their ids, so the order equal debts are listed in
// shows on the dashboard.
constexpr int kCustomers = 600;
constexpr int kDebts = 3'000;
constexpr int kPayments = 20'000;

// The hook share_snapshot calls, as a test's lambda.
std::function<bool(std::size_t)>* g_on_shard = nullptr;
bool on_shard(std::size_t shard) { return (*g_on_shard)(shard); }

class LongList : public DebtsFixture {
 protected:
  LongList() {
    server.exec(debt_shop_sql(kCustomers, kDebts, admin.id));
    server.exec(fmt::format(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12)
INSERT INTO debts (customer_id, kind, description, total, down_payment, plan, monthly, alert_day, due_day,
                   first_year, first_month, cancelled, created_by, created_at)
  SELECT {customers} - i, 'هاتف', 'متأخر', 2000000, 0, 'installments', 200000, 1, 15, 2024, 1, 0, {user},
         '2024-01-01T10:00:00+03:00' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {payments})
INSERT INTO payments (debt_id, amount, kind, voided, note, created_by, created_at, receipt_no)
  SELECT (i % {debts}) + 1, CASE WHEN i % 23 = 0 THEN 1000 ELSE 3000 + (i % 7) * 1000 END,
         CASE WHEN i % 23 = 0 THEN 'refund' ELSE 'payment' END, CASE WHEN i % 17 = 0 THEN 1 ELSE 0 END,
         '', {user}, '2026-01-01T10:00:00+03:00', i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO debt_adjustments (debt_id, kind, amount, voided, created_by, created_at)
  SELECT (i * 7) % {debts} + 1,
         CASE i % 4 WHEN 0 THEN 'addition' WHEN 1 THEN 'return' WHEN 2 THEN 'discount' ELSE 'correction' END,
         CASE WHEN i % 8 = 3 THEN -2000 ELSE 1000 + i % 5 END, CASE WHEN i % 13 = 0 THEN 1 ELSE 0 END,
         {user}, '2026-02-01T10:00:00+03:00' FROM n;
UPDATE debts SET down_payment = total
  + coalesce((SELECT sum(CASE kind WHEN 'return' THEN -amount WHEN 'discount' THEN -amount ELSE amount END)
              FROM debt_adjustments a WHERE a.debt_id = debts.id AND a.voided = 0), 0)
  - coalesce((SELECT sum(CASE kind WHEN 'refund' THEN -amount ELSE amount END)
              FROM payments p WHERE p.debt_id = debts.id AND p.voided = 0), 0)
  WHERE id % 11 = 0;
)sql",
                            fmt::arg("customers", kCustomers), fmt::arg("debts", kDebts),
                            fmt::arg("payments", kPayments), fmt::arg("user", admin.id)));
  }
  ~LongList() override {
    test_hooks::shard_opened = nullptr;
    g_on_shard = nullptr;
  }

  // Calls `on` for every further connection a read opens beside its own.
  void hook(std::function<bool(std::size_t)>& on) {
    g_on_shard = &on;
    test_hooks::shard_opened = &on_shard;
  }
  void unhook() {
    test_hooks::shard_opened = nullptr;
    g_on_shard = nullptr;
  }

  std::string body_of(const std::string& path) {
    auto reply = get(path);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return reply.body;
  }
};

const std::vector<std::string> kPaths = {
    "/api/debts",
    "/api/debts?limit=100",
    "/api/debts?status=all",
    "/api/debts?status=red",
    "/api/debts?status=orange",
    "/api/debts?status=green",
    "/api/debts?status=settled",
    "/api/debts?status=cancelled&limit=50",
    "/api/debts?q=" "%D8%B2%D8%A8%D9%88%D9%86%201&status=all",  // "زبون 1": 555 debts
    "/api/dashboard",
};

TEST_F(LongList, ReadInRangesAnswersByteForByteAsOneConnection) {
  std::size_t opened = 0;
  std::function<bool(std::size_t)> count = [&](std::size_t) {
    ++opened;
    return true;
  };
  std::function<bool(std::size_t)> alone = [](std::size_t) { return false; };
  std::function<bool(std::size_t)> two = [](std::size_t shard) { return shard < 2; };
  // Without statistics SQLite plans the dashboard's listing debt by debt;
  // with those of a shop ten times as large, customer by customer. Both
  // orders are kept. (A table made and dropped has every connection load
  // the statistics again.)
  for (const bool analyzed : {false, true}) {
  if (analyzed) {
    server.exec(
        "ANALYZE; UPDATE sqlite_stat1 SET stat = '30000 5' WHERE idx = 'debts_customer';"
        "UPDATE sqlite_stat1 SET stat = '30000 358' WHERE idx = 'debts_created';"
        "UPDATE sqlite_stat1 SET stat = '6000 1' WHERE tbl = 'customers';"
        "CREATE TABLE reload (x); DROP TABLE reload;");
  }
  for (const auto& path : kPaths) {
    SCOPED_TRACE(analyzed ? "with statistics" : "without statistics");
    hook(alone);
    const std::string one = body_of(path);
    hook(two);
    const std::string halves = body_of(path);
    opened = 0;
    hook(count);
    const std::string side_by_side = body_of(path);
    unhook();
    EXPECT_GT(opened, 1u) << path << " was read on one connection";
    EXPECT_EQ(halves, one) << path;
    EXPECT_EQ(side_by_side, one) << path;
  }
  }
}

// A payment voided and another made while the read's further connections
// open: with the first connections before it and the rest after, the
// voided one would still count and the new one count too.
TEST_F(LongList, WriteCommittedWhileConnectionsOpenShowsWhollyOrNotAtAll) {
  const std::vector<std::string> paths = {"/api/debts?status=all", "/api/dashboard"};
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string& path = paths[k];
    SCOPED_TRACE(path);
    // The route's first payments are read by the read's own connection.
    const std::int64_t payment = static_cast<std::int64_t>(k) + 1;
    const std::int64_t debt = server.scalar<std::int64_t>("SELECT debt_id FROM payments WHERE id = ?1", payment);
    const std::string before = body_of(path);
    bool written = false;
    std::function<bool(std::size_t)> write_now = [&](std::size_t shard) {
      if (shard != 1 || written) return true;
      written = true;
      auto voided = post(fmt::format("/api/payments/{}/void", payment), Json{{"reason", "خطأ"}});
      EXPECT_EQ(voided.status, 200) << voided.body;
      auto paid = post(fmt::format("/api/debts/{}/payments", debt), Json{{"amount", 1'000}});
      EXPECT_EQ(paid.status, 200) << paid.body;
      return true;
    };
    hook(write_now);
    const std::string during = body_of(path);
    unhook();
    ASSERT_TRUE(written);
    const std::string after = body_of(path);
    ASSERT_NE(before, after);
    EXPECT_TRUE(during == before || during == after) << "the answer mixes two moments";
  }
}

}  // namespace
}  // namespace dremo::testing
