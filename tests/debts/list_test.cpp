// The debt list over real HTTP: search, status filter, limit, the severity
// sort; and the ledger's batch loading, whose statement count does not grow
// with the list.
#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/ledger.h"
#include "debts/listing.h"
#include "debts_fixture.h"

namespace dremo::testing {
namespace {

using DebtsList = DebtsFixture;

// Keeps the rows in the order of the reply, so comparing the result with a list of ids checks the
// sort as well as the selection.
std::vector<std::int64_t> ids_of(const HttpReply& reply) {
  std::vector<std::int64_t> ids;
  for (const Json& row : reply.json()) ids.push_back(row["id"].get<std::int64_t>());
  return ids;
}

TEST_F(DebtsList, FiltersSearchesAndSortsBySeverity) {
  // Today is 2026-06-15.
  const std::int64_t sara = customer("سارة", "07701234567");
  const std::int64_t omar = customer("Omar", "07809990000");
  // Red: May's instalment unpaid, 20000 behind; red with more arrears.
  const std::int64_t red_small = debt_id(instalments(sara, 40'000, 20'000, 2026, 5));
  // By 15 June the April, May and June due dates have passed, so 90,000 is late here, against
  // 40,000 for May and June on the debt above. Among red debts the larger arrears come first.
  const std::int64_t red_big = debt_id(instalments(omar, 90'000, 30'000, 2026, 4));
  // Orange: due on the 20th, alert from the 10th.
  Json orange_body = instalments(omar, 10'000, 10'000, 2026, 6);
  // The 15th falls after this alert day and before the due day of the 20th, and that window is
  // what makes a debt orange.
  orange_body["alert_day"] = 10;
  orange_body["due_day"] = 20;
  const std::int64_t orange = debt_id(orange_body);
  const std::int64_t green = debt_id(on_account(sara, 5'000));
  const std::int64_t settled = debt_id(on_account(omar, 1'000));
  ASSERT_EQ(pay(settled, Json{{"amount", 1'000}}).status, 200);
  const std::int64_t cancelled = debt_id(on_account(sara, 7'000));
  server.exec("UPDATE debts SET cancelled = 1 WHERE id = ?1", cancelled);

  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // The order is red, orange, green, settled, cancelled. No status means open, which hides settled
  // and cancelled debts even from a search that would match them: Omar's settled debt is missing
  // from the result for his name. An unknown status gives an empty list, not an error.
  const std::vector<Case> cases = {
      {"", {red_big, red_small, orange, green}},
      {"?status=open", {red_big, red_small, orange, green}},
      {"?status=all", {red_big, red_small, orange, green, settled, cancelled}},
      {"?status=settled", {settled}},
      {"?status=cancelled", {cancelled}},
      {"?status=red", {red_big, red_small}},
      {"?status=purple", {}},
      {"?limit=0", {}},
      {"?limit=2", {red_big, red_small}},
      {"?limit=100", {red_big, red_small, orange, green}},
      {"?q=omar", {red_big, orange}},       // ASCII letters match in any case
      {"?q=4567", {red_small, green}},      // part of a phone
      {"?q=%D8%B9%D8%B7%D8%B1", {green}},   // the kind, in Arabic
      {"?q=%20%20", {red_big, red_small, orange, green}},
      {"?q=%25", {}},                       // a typed "%" matches only itself
      {"?q=_", {}},
  };
  for (const Case& c : cases) {
    auto reply = get("/api/debts" + c.query);
    ASSERT_EQ(reply.status, 200) << c.query << ": " << reply.body;
    EXPECT_EQ(ids_of(reply), c.ids) << c.query;
  }

  Json all = get("/api/debts?status=all").json();
  EXPECT_EQ(all[0]["arrears"], 90'000);  // April, May and June (due on the 10th)
  EXPECT_EQ(all[0]["status"], "red");
  EXPECT_EQ(all[0]["customer_name"], "Omar");
  EXPECT_FALSE(all[0].contains("schedule"));
  const Json& gone = all[5];
  EXPECT_EQ(gone["status"], "cancelled");
  EXPECT_EQ(gone["remaining"], 0);
  for (const char* key : {"paid", "months_left", "next_due_date", "next_amount"}) {
    EXPECT_FALSE(gone.contains(key)) << key;
  }

  // A negative limit, a limit that is not a number and a parameter given twice are refused with
  // 400, unlike the unknown status above.
  for (const char* bad : {"?limit=-1", "?limit=x", "?q=a&q=b"}) {
    EXPECT_EQ(get(std::string("/api/debts") + bad).status, 400) << bad;
  }
}

TEST_F(DebtsList, NothingDerivedIsStoredAdjustmentsAndRefundsCount) {
  const std::int64_t d = debt_id(on_account(customer("ثامر"), 100'000));
  const std::int64_t paid = pay(d, Json{{"amount", 40'000}}).json()["payment"]["id"].get<std::int64_t>();
  // Additions raise the total, discounts and returns lower it, and a correction carries its own
  // sign: 100,000 + 20,000 - 5,000 - 5,000 - 1,000 = 109,000. Taking off the 40,000 paid leaves
  // 69,000.
  server.exec(
      "INSERT INTO debt_adjustments (debt_id, kind, amount, created_by, created_at) VALUES "
      "(?1, 'addition', 20000, 1, 'x'), (?1, 'discount', 5000, 1, 'x'), (?1, 'correction', -5000, 1, 'x'), "
      "(?1, 'return', 1000, 1, 'x')",
      d);
  server.exec("INSERT INTO debt_adjustments (debt_id, kind, amount, voided, created_by, created_at) "
              "VALUES (?1, 'addition', 99999, 1, 1, 'x')",
              d);
  Json row = get("/api/debts").json()[0];
  EXPECT_EQ(row["original_total"], 100'000);
  EXPECT_EQ(row["total"], 109'000);
  EXPECT_EQ(row["remaining"], 69'000);

  // A refund counts negative.
  CurrentUser user;
  // record_refund is called directly, without a request, so the acting user is filled in by hand.
  user.username = "admin";
  user.role = "admin";
  user.id = admin.id;
  std::int64_t refund = 0;
  // A failed ASSERT_TRUE leaves only the lambda, not the test, and refund then stays 0.
  server.write([&](sql::Connection& c) {
    auto made = record_refund(c, server.clock(), user, d, 5'000, true, "مرتجع");
    ASSERT_TRUE(made) << made.error().text();
    refund = *made;
  });
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT receipt_no FROM payments WHERE id = ?1", refund), refund);
  // What is owed rises from 69,000 to 74,000, because the 5,000 given back no longer counts as
  // paid.
  EXPECT_EQ(get("/api/debts").json()[0]["remaining"], 74'000);
  EXPECT_EQ(detail(d)["customer_credit"], 5'000);
  EXPECT_EQ(get(fmt::format("/api/payments/{}/receipt", paid + 1)).status, 404);  // a refund is no receipt
}

// Counts the statements a connection runs.
int count_statements(unsigned, void* counter, void*, void*) {
  ++*static_cast<int*>(counter);
  return 0;
}

TEST_F(DebtsList, ListRunsAFixedNumberOfStatements) {
  auto statements_for_list = [&] {
    auto c = server.db();
    int counter = 0;
    sqlite3_trace_v2(c->handle(), SQLITE_TRACE_STMT, count_statements, &counter);
    auto rows = debts_where(*c, Date{date::year{2026} / 6 / 15}, "d.cancelled = 0");
    // Tracing stops before the lambda returns because counter is a local: a statement run later on
    // this connection would otherwise write through a dangling pointer.
    sqlite3_trace_v2(c->handle(), 0, nullptr, nullptr);
    EXPECT_TRUE(rows);
    return std::pair{counter, rows ? rows->size() : 0};
  };
  const std::int64_t c = customer("كثير");
  // Two debts set the baseline; the forty added later, with a payment and an adjustment each,
  // would raise the count if a table were read once per debt.
  for (int i = 0; i < 2; ++i) pay(debt_id(instalments(c, 30'000, 10'000)), Json{{"amount", 1'000}});
  auto [few, few_rows] = statements_for_list();
  for (int i = 0; i < 40; ++i) {
    const std::int64_t d = debt_id(instalments(c, 30'000, 10'000));
    pay(d, Json{{"amount", 1'000}});
    server.exec("INSERT INTO debt_adjustments (debt_id, kind, amount, created_by, created_at) "
                "VALUES (?1, 'addition', 500, 1, 'x')",
                d);
  }
  auto [many, many_rows] = statements_for_list();
  EXPECT_EQ(few_rows, 2u);
  EXPECT_EQ(many_rows, 42u);
  EXPECT_EQ(few, 4);
  EXPECT_EQ(many, few);

  // The list route's own path: the ids, the three loads, the rows answered.
  auto statements_for_ranked = [&] {
    auto c = server.db();
    int counter = 0;
    sqlite3_trace_v2(c->handle(), SQLITE_TRACE_STMT, count_statements, &counter);
    // The filter accepts everything and the limit is 10, so the same five statements must do
    // whether 42 debts are ranked or, after the insert below, 442.
    auto rows = ranked_debts(*c, Date{date::year{2026} / 6 / 15}, "debts d", "d.cancelled = 0",
                             [](std::string_view) { return true; }, std::size_t{10});
    sqlite3_trace_v2(c->handle(), 0, nullptr, nullptr);
    EXPECT_TRUE(rows);
    return counter;
  };
  EXPECT_EQ(statements_for_ranked(), 5);
  server.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
      "INSERT INTO debts (customer_id, kind, total, down_payment, plan, due_date, created_by, created_at) "
      "SELECT ?1, 'عطر', 1000 + i, 0, 'open', '2026-07-01', 1, 'x' FROM n",
      c);
  EXPECT_EQ(statements_for_ranked(), 5);
}

// A long list reads the tables through instead of seeking each debt: both
// ways load the same inputs.
TEST_F(DebtsList, LongAndShortListsLoadTheSameInputs) {
  const std::int64_t c = customer("كبير");
  // The ids are taken to be 1 to 600, which holds because these are the first debts of the test;
  // the payments, adjustments and lookups below rely on it. Every seventh debt skips two months
  // and every fiftieth is cancelled.
  server.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO debts (customer_id, kind, total, down_payment, plan, monthly, alert_day, due_day, first_year, "
      "first_month, skipped_months, cancelled, created_by, created_at) "
      "SELECT ?1, 'هاتف', 100000 + i, i % 3 * 1000, 'installments', 10000, 5, 10, 2026, 1 + i % 12, "
      "CASE WHEN i % 7 = 0 THEN '2026-08,2026-09' ELSE '' END, CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END, 1, 'x' FROM n",
      c);
  // The modulo spreads 3,000 payments evenly, five per debt, with every 11th a refund and every
  // 13th voided.
  server.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO payments (debt_id, amount, kind, voided, created_by, created_at) "
      "SELECT 1 + i % 600, 1000 + i % 5, CASE WHEN i % 11 = 0 THEN 'refund' ELSE 'payment' END, "
      "CASE WHEN i % 13 = 0 THEN 1 ELSE 0 END, 1, 'x' FROM n");
  // 900 adjustments over 600 debts give debts 2 to 301 two each and the others one. Corrections
  // are negative, from -1 to -9, and every 17th row is voided.
  server.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 900) "
      "INSERT INTO debt_adjustments (debt_id, kind, amount, voided, created_by, created_at) "
      "SELECT 1 + i % 600, CASE i % 4 WHEN 0 THEN 'addition' WHEN 1 THEN 'return' WHEN 2 THEN 'discount' "
      "ELSE 'correction' END, CASE WHEN i % 4 = 3 THEN -(i % 9) - 1 ELSE 500 + i END, "
      "CASE WHEN i % 17 = 0 THEN 1 ELSE 0 END, 1, 'x' FROM n");
  auto conn = server.db();
  std::vector<std::int64_t> all;
  for (std::int64_t id = 1; id <= 600; ++id) all.push_back(id);
  const std::vector<std::int64_t> few = {3, 77, 500, 9999};
  auto long_list = load_debt_inputs(*conn, all);
  auto short_list = load_debt_inputs(*conn, few);
  ASSERT_TRUE(long_list);
  ASSERT_TRUE(short_list);
  EXPECT_EQ(long_list->size(), 600u);
  EXPECT_EQ(short_list->size(), 3u);  // 9999 has no debt
  // Loading a debt alone serves as the reference for both batch sizes. A debt missing from the
  // long batch makes at() throw, and a plan of another type makes std::get throw.
  for (std::int64_t id : all) {
    auto one = load_debt_input(*conn, id);
    ASSERT_TRUE(one);
    const DebtInput& batch = long_list->at(id);
    EXPECT_EQ(batch.total, one->total) << id;
    EXPECT_EQ(batch.paid, one->paid) << id;
    EXPECT_EQ(batch.down_payment, one->down_payment) << id;
    EXPECT_EQ(batch.cancelled, one->cancelled) << id;
    EXPECT_EQ(std::get<InstallmentTerms>(batch.plan).skipped, std::get<InstallmentTerms>(one->plan).skipped) << id;
    if (short_list->contains(id)) {
      EXPECT_EQ(short_list->at(id).paid, one->paid) << id;
    }
  }
  // Debt 7 is the first whose skipped_months text is filled, so this pins the parsed months
  // themselves and not only that the loaders agree.
  EXPECT_EQ(std::get<InstallmentTerms>(long_list->at(7).plan).skipped,
            (std::vector<YearMonth>{{2026, 8}, {2026, 9}}));
}

// A long list with many equal debts: red ones of a few sizes, green ones
// with no arrears, settled and cancelled ones. Whatever the limit, the rows
// are the first ones of the whole order, equal debts in id order.
TEST_F(DebtsList, LimitTakesTheHeadOfTheWholeOrderEqualDebtsInIdOrder) {
  const std::int64_t c = customer("كثير");
  constexpr int kDebts = 300;  // more than the batch reads seek one by one
  // Ids are set explicitly so that each expected row follows from i. Totals run from 1,000 to
  // 4,000, and a due date of 1 June is already past on 15 June, which makes the debt red, while 1
  // July keeps it green.
  server.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
      "INSERT INTO debts (id, customer_id, kind, total, down_payment, plan, due_date, cancelled, created_by, "
      "created_at) SELECT i, ?1, 'عطر', 1000 * (1 + i % 4), 0, 'open', "
      "CASE WHEN i % 3 = 0 THEN '2026-07-01' ELSE '2026-06-01' END, i % 10 = 0, 1, 'x' FROM n",
      c, kDebts);
  server.exec("INSERT INTO payments (debt_id, amount, created_by, created_at) "
              "SELECT id, total, 1, 'x' FROM debts WHERE id % 7 = 0");

  struct Expected {
    std::int64_t id;
    int severity;  // red 0, green 2, settled 3, cancelled 9
    std::int64_t arrears;
  };
  std::vector<Expected> order;
  for (int i = 1; i <= kDebts; ++i) {
    const std::int64_t total = 1000 * (1 + i % 4);
    // The branches run in order of precedence: 70 is a multiple of both 10 and 7 and counts as
    // cancelled, 21 is one of both 7 and 3 and counts as settled. A red debt is behind by its
    // whole total, since it has a single due date and no payment.
    if (i % 10 == 0) {
      order.push_back({i, 9, 0});
    } else if (i % 7 == 0) {
      order.push_back({i, 3, 0});
    } else if (i % 3 != 0) {
      order.push_back({i, 0, total});
    } else {
      order.push_back({i, 2, 0});
    }
  }
  // The debts were added in id order and a stable sort keeps that order among equals. Reds with
  // 4,000 in arrears lead, so the list starts 11, 19, 23.
  std::stable_sort(order.begin(), order.end(), [](const Expected& a, const Expected& b) {
    return a.severity != b.severity ? a.severity < b.severity : a.arrears > b.arrears;
  });
  auto ids_where = [&](auto keep) {
    std::vector<std::int64_t> ids;
    for (const Expected& e : order) {
      if (keep(e.severity)) ids.push_back(e.id);
    }
    return ids;
  };
  const std::vector<std::pair<std::string, std::vector<std::int64_t>>> filters = {
      {"status=open", ids_where([](int s) { return s < 3; })},
      {"status=all", ids_where([](int) { return true; })},
      {"status=red", ids_where([](int s) { return s == 0; })},
      {"status=cancelled", ids_where([](int s) { return s == 9; })},
  };
  for (const auto& [filter, whole] : filters) {
    EXPECT_EQ(ids_of(get("/api/debts?" + filter)), whole) << filter;
    // The limits include 0, values around 200 and 300, and some past the end of a filter: only 30
    // debts are cancelled, so a limit of 37 must return those 30. std::min keeps the end iterator
    // inside the list.
    for (std::size_t limit : {0, 1, 2, 37, 38, 150, 199, 200, 201, 299, 300, 301}) {
      const std::vector<std::int64_t> head(whole.begin(),
                                           whole.begin() + static_cast<std::ptrdiff_t>(std::min(limit, whole.size())));
      EXPECT_EQ(ids_of(get(fmt::format("/api/debts?{}&limit={}", filter, limit))), head) << filter << " " << limit;
    }
  }
}

// Debt ids far apart, past the 32-bit range and with gaps, load as ids
// close together do, in a long batch and a short one.
TEST_F(DebtsList, IdsFarApartLoadTheSameInputs) {
  const std::int64_t c = customer("متفرق");
  // The ids step by 30,000,000,000, so even the first is beyond 32 bits, and the last is
  // 9,000,000,000,000.
  server.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO debts (id, customer_id, kind, total, down_payment, plan, monthly, alert_day, due_day, "
      "first_year, first_month, created_by, created_at) "
      "SELECT i * 30000000000, ?1, 'هاتف', 50000 + i, 0, 'installments', 10000, 5, 10, 2026, 1 + i % 12, 1, 'x' FROM n",
      c);
  server.exec(
      "INSERT INTO payments (debt_id, amount, kind, created_by, created_at) "
      "SELECT id, 1000 + id % 7, 'payment', 1, 'x' FROM debts UNION ALL "
      "SELECT id, 300, 'refund', 1, 'x' FROM debts WHERE id % 4 = 0");
  auto conn = server.db();
  std::vector<std::int64_t> all;
  for (std::int64_t i = 1; i <= 300; ++i) all.push_back(i * 30'000'000'000);
  std::vector<std::int64_t> asked = all;
  // Unknown ids below and above the real ones must be left out of the batch without making the
  // load fail.
  asked.insert(asked.end(), {-5, 7, std::numeric_limits<std::int64_t>::max()});  // no such debts
  const std::vector<std::int64_t> few = {all[0], all[299], -5, all[150]};
  for (const auto& ids : {asked, few}) {
    auto batch = load_debt_inputs(*conn, ids);
    ASSERT_TRUE(batch);
    // The size tells the two batches apart: the short one asks for 4 ids and finds 3 debts, the
    // long one asks for 303 and finds 300.
    EXPECT_EQ(batch->size(), ids.size() == few.size() ? 3u : 300u);
    for (const auto& [id, input] : *batch) {
      auto one = load_debt_input(*conn, id);
      ASSERT_TRUE(one) << id;
      EXPECT_EQ(input.paid, one->paid) << id;
      EXPECT_EQ(input.total, one->total) << id;
      EXPECT_EQ(std::get<InstallmentTerms>(input.plan).first_month,
                std::get<InstallmentTerms>(one->plan).first_month)
          << id;
    }
  }
  // The list reaches every one of them with its payments counted.
  Json rows = get("/api/debts?status=all").json();
  ASSERT_EQ(rows.size(), 300u);
  for (const Json& row : rows) {
    const std::int64_t id = row["id"].get<std::int64_t>();
    // Payment less refund: for the first debt, 30,000,000,000 % 7 is 5, so 1,005 - 300 gives 705.
    EXPECT_EQ(row["paid"], 1000 + id % 7 - (id % 4 == 0 ? 300 : 0)) << id;
  }
}

}  // namespace
}  // namespace dremo::testing
