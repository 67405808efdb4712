// The dashboard's debt figures on chosen days, over debts opened and paid
// through the real routes: counts by status, the urgent list and its cap,
// what falls due by the month's end, and the cash collected this month.
#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/ledger.h"
#include "debts_fixture.h"

namespace dremo::testing {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return date::year{y} / date::month{m} / date::day{d}; }

// The figures are asked for directly with a chosen day, apart from the server's clock, while debts
// and payments still go through the routes.
class DebtsSummary : public DebtsFixture {
 protected:
  Json summary(Date today) {
    auto c = server.db();
    auto figures = debts_summary(*c, today);
    // An ASSERT cannot be used in a function that returns a value, so a failure is noted here and
    // an empty object returned. The message reads the error only when there is one.
    EXPECT_TRUE(figures) << (figures ? "" : figures.error().message());
    return figures ? *figures : Json::object();
  }
  // An open debt due on `due`, a text day.
  std::int64_t open_due(std::int64_t customer_id, std::int64_t total, const std::string& due) {
    Json body = on_account(customer_id, total);
    body["due_date"] = due;
    return debt_id(body);
  }
  // Instalments of 10,000 from the given month, alert day 1.
  std::int64_t monthly(std::int64_t customer_id, std::int64_t total, int year, int month, int due_day, int alert_day = 1) {
    Json body = instalments(customer_id, total, 10'000, year, month);
    body["due_day"] = due_day;
    body["alert_day"] = alert_day;
    return debt_id(body);
  }
};

// Comparing the whole object also fixes the set of keys, and `urgent` must be an empty array, not
// null.
TEST_F(DebtsSummary, NoDebtsIsAllZero) {
  EXPECT_EQ(summary(ymd(2026, 6, 15)),
            (Json{{"arrears", 0}, {"collected_this_month", 0}, {"due_this_month", 0}, {"green", 0}, {"open", 0},
                  {"orange", 0}, {"red", 0}, {"remaining", 0}, {"urgent", Json::array()}}));
}

TEST_F(DebtsSummary, CountsAndTheUrgentListCappedAtTenLargestArrearsFirst) {
  const std::int64_t c = customer("زبون");
  std::vector<std::int64_t> red;
  // Twelve overdue debts of 1,000 up to 12,000, opened smallest first, 78,000 in all.
  for (int k = 1; k <= 12; ++k) red.push_back(open_due(c, 1'000 * k, "2026-06-01"));
  for (int k = 0; k < 4; ++k) monthly(c, 20'000, 2026, 6, 20, 10);  // past the alert day, not yet due
  // These two start in July, so in June they are green and add only to what remains: 20,000 +
  // 30,000.
  monthly(c, 20'000, 2026, 7, 10);
  monthly(c, 30'000, 2026, 7, 10);
  // The settled and the cancelled debt must not show in any figure: the open count stays 12 + 4 +
  // 2 = 18 and the 99,000 appears nowhere.
  const std::int64_t settled = debt_id(on_account(c, 1'000));
  ASSERT_EQ(pay(settled, Json{{"amount", 1'000}}).status, 200);
  const std::int64_t cancelled = debt_id(on_account(c, 99'000));
  ASSERT_EQ(post(fmt::format("/api/debts/{}/cancel", cancelled), Json{{"reason", "x"}}).status, 200);

  Json s = summary(ymd(2026, 6, 15));
  EXPECT_EQ(s["red"], 12);
  EXPECT_EQ(s["orange"], 4);
  EXPECT_EQ(s["green"], 2);
  EXPECT_EQ(s["open"], 18);
  EXPECT_EQ(s["arrears"], 78'000);
  EXPECT_EQ(s["remaining"], 78'000 + 4 * 20'000 + 50'000);
  // Due by 30 June: the red debts and the four instalments of June.
  EXPECT_EQ(s["due_this_month"], 78'000 + 4 * 10'000);
  ASSERT_EQ(s["urgent"].size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    // `red` runs from smallest to largest, so the list reads it backwards: row 0 is red[11] with
    // 12,000 and row 9 is red[2] with 3,000. The twelve reds fill all ten places and no orange
    // gets in.
    EXPECT_EQ(s["urgent"][i]["id"], red[11 - i]) << i;
    EXPECT_EQ(s["urgent"][i]["status"], "red") << i;
  }
  // Whole rows, as the debt list gives them.
  Json listed = get("/api/debts?limit=1").json();
  EXPECT_EQ(s["urgent"][0], listed[0]);
}

TEST_F(DebtsSummary, UrgentTakesRedBeforeOrange) {
  const std::int64_t c = customer("زبون");
  std::vector<std::int64_t> orange;
  for (int k = 1; k <= 4; ++k) orange.push_back(monthly(c, 10'000 * k, 2026, 6, 20, 10));
  std::vector<std::int64_t> red;
  // Due on the very day asked for: a debt is already red on its due day, not from the day after.
  for (int k = 1; k <= 3; ++k) red.push_back(open_due(c, 1'000 * k, "2026-06-15"));
  Json urgent = summary(ymd(2026, 6, 15))["urgent"];
  ASSERT_EQ(urgent.size(), 7u);
  std::vector<std::int64_t> ids;
  for (const Json& row : urgent) ids.push_back(row["id"].get<std::int64_t>());
  // The oranges are past their alert day but owe nothing yet, so their arrears are all 0 and the
  // larger totals do not move up; they keep the order they were opened in.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{red[2], red[1], red[0], orange[0], orange[1], orange[2], orange[3]}));
}

// The figure takes in everything unpaid that falls due up to the month's last day, earlier months
// included. It is therefore the same on the first and the last day of January 2027.
TEST_F(DebtsSummary, DueThisMonthEndsOnTheMonthsLastDay) {
  const std::int64_t c = customer("زبون");
  const std::int64_t thirty_first = monthly(c, 30'000, 2027, 1, 31);  // 31 Jan, 28 Feb, 31 Mar 2027
  monthly(c, 10'000, 2027, 2, 1);                                     // 1 Feb 2027
  monthly(c, 10'000, 2028, 2, 31);                                    // 29 Feb 2028
  open_due(c, 40'000, "2027-01-15");
  open_due(c, 70'000, "2027-02-01");
  debt_id(on_account(c, 5'000));  // no due date: never due
  struct Case {
    Date today;
    std::int64_t due;
  };
  // On 1 February 2027 the 30,000 debt counts twice, for 31 January and 28 February: 20,000 +
  // 10,000 + 40,000 + 70,000 = 140,000. A year later its third instalment counts too, and 29
  // February 2028 adds its 10,000 only once that month begins.
  for (const Case& k : {Case{ymd(2027, 1, 31), 10'000 + 40'000}, Case{ymd(2027, 1, 1), 10'000 + 40'000},
                        Case{ymd(2027, 2, 1), 20'000 + 10'000 + 40'000 + 70'000},
                        Case{ymd(2027, 2, 28), 20'000 + 10'000 + 40'000 + 70'000},
                        Case{ymd(2028, 1, 31), 30'000 + 10'000 + 110'000},
                        Case{ymd(2028, 2, 1), 30'000 + 10'000 + 10'000 + 110'000}}) {
    EXPECT_EQ(summary(k.today)["due_this_month"], k.due) << k.today;
  }
  // Only the unpaid part of a partly paid instalment.
  ASSERT_EQ(pay(thirty_first, Json{{"amount", 4'000}}).status, 200);
  // The 4,000 goes to the January instalment, leaving 6,000 of it due beside the 40,000.
  EXPECT_EQ(summary(ymd(2027, 1, 31))["due_this_month"], 6'000 + 40'000);
}

// Of all these movements only the first 1,000 counts for June. The 2,000 from credit, the voided
// 4,000 and the 8,000 paid before the debt was carried over all stay out.
TEST_F(DebtsSummary, CollectedThisMonthIsCashPaidOnDebtsThisMonth) {
  const std::int64_t c = customer("زبون");
  const std::int64_t d = debt_id(on_account(c, 100'000));
  ASSERT_EQ(pay(d, Json{{"amount", 1'000}}).status, 200);
  server.exec("INSERT INTO customer_credits (customer_id, amount, note, created_by, created_at) VALUES (?1, 2000, '', ?2, ?3)",
              c, admin.id, server.clock().now().rfc3339());
  ASSERT_EQ(pay(d, Json{{"amount", 2'000}, {"source", "credit"}}).status, 200);
  const std::int64_t voided = pay(d, Json{{"amount", 4'000}}).json()["payment"]["id"].get<std::int64_t>();
  ASSERT_EQ(post(fmt::format("/api/payments/{}/void", voided), Json{{"reason", "x"}}).status, 200);
  Json carried = on_account(c, 20'000);
  carried["opening"] = true;
  carried["paid_before"] = 8'000;
  debt_id(carried);
  // The cash refund of 500 is not taken off: the June figure stays 1,000.
  server.exec("INSERT INTO payments (debt_id, amount, kind, source, created_by, created_at) "
              "VALUES (?1, 500, 'refund', 'cash', ?2, ?3)",
              d, admin.id, server.clock().now().rfc3339());
  const std::int64_t last_month = pay(d, Json{{"amount", 32'000}}).json()["payment"]["id"].get<std::int64_t>();
  // Moved to the last second of May, this payment leaves June and is the whole of May's 32,000.
  server.exec("UPDATE payments SET created_at = '2026-05-31T23:59:59+03:00' WHERE id = ?1", last_month);

  EXPECT_EQ(summary(ymd(2026, 6, 15))["collected_this_month"], 1'000);
  EXPECT_EQ(summary(ymd(2026, 5, 1))["collected_this_month"], 32'000);
}

// Thirteen red debts compete for ten places, so the oranges cannot appear and ties among equal
// arrears decide who is left out.
TEST_F(DebtsSummary, UrgentDebtsOfEqualArrearsComeInTheListingsOrder) {
  const std::int64_t c = customer("زبون");
  std::vector<std::int64_t> red;
  for (int k = 0; k < 6; ++k) red.push_back(open_due(c, 5'000, "2026-06-01"));
  // Opened between the two groups of equal debts, so it can come first only by its larger arrears.
  const std::int64_t bigger = open_due(c, 9'000, "2026-06-01");
  for (int k = 0; k < 6; ++k) red.push_back(open_due(c, 5'000, "2026-06-01"));
  for (int k = 0; k < 3; ++k) monthly(c, 20'000, 2026, 6, 20, 10);  // orange
  Json urgent = summary(ymd(2026, 6, 15))["urgent"];
  std::vector<std::int64_t> ids;
  for (const Json& row : urgent) ids.push_back(row["id"].get<std::int64_t>());
  std::vector<std::int64_t> expected = {bigger};
  // The nine after it are the oldest equal debts: six opened before it and three after.
  expected.insert(expected.end(), red.begin(), red.begin() + 9);
  EXPECT_EQ(ids, expected);
  // The same rows as the debt list's head.
  Json listed = get("/api/debts?limit=10").json();
  EXPECT_EQ(urgent, listed);
}

TEST_F(DebtsSummary, SumsPastThe64BitRangeAreRefused) {
  const std::int64_t c = customer("زبون");
  const std::int64_t first = open_due(c, 1'000, "2026-06-01");
  open_due(c, 1'000, "2026-06-01");
  auto c1 = server.db();
  EXPECT_TRUE(debts_summary(*c1, ymd(2026, 6, 15)));
  // Each debt alone fits; their remaining amounts together do not.
  server.exec("UPDATE debts SET total = 5000000000000000000");
  auto refused = debts_summary(*c1, ymd(2026, 6, 15));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kAmountOutOfRangeText);
  // A debt the calculator refuses is reported before any sum.
  server.exec("INSERT INTO payments (debt_id, amount, created_by, created_at) VALUES (?1, 5000000000000000001, 1, 'x')",
              first);
  auto rule = debts_summary(*c1, ymd(2026, 6, 15));
  ASSERT_FALSE(rule);
  EXPECT_NE(rule.error().message(), kAmountOutOfRangeText);
}

// Each payment is a different power of ten, so a wrong total shows by its digits which one was let
// in or left out.
TEST_F(DebtsSummary, CollectedThisMonthStopsAtTheMonthsEdges) {
  const std::int64_t d = debt_id(on_account(customer("زبون"), 1'000'000));
  struct Paid {
    const char* at;
    std::int64_t amount;
  };
  for (const Paid& p : {Paid{"2026-08-31T23:59:59+03:00", 1}, Paid{"2026-09-01T00:00:00+03:00", 10},
                        Paid{"2026-09-30T23:59:59+03:00", 100}, Paid{"2026-10-01T00:00:00+03:00", 1'000},
                        Paid{"2026-12-31T23:59:59+03:00", 10'000}, Paid{"2027-01-01T00:00:00+03:00", 100'000}}) {
    // Written straight to the table, because the payment's time has to be chosen to the second.
    server.exec("INSERT INTO payments (debt_id, amount, created_by, created_at) VALUES (?1, ?2, ?3, ?4)", d, p.amount,
                admin.id, p.at);
  }
  struct Case {
    Date today;
    std::int64_t collected;
  };
  // September takes its first and last second, 10 + 100 = 110, but not the seconds on either side.
  // December must end at the new year, and November, with no payments, gives 0.
  for (const Case& k : {Case{ymd(2026, 8, 15), 1}, Case{ymd(2026, 9, 30), 110}, Case{ymd(2026, 10, 1), 1'000},
                        Case{ymd(2026, 12, 1), 10'000}, Case{ymd(2027, 1, 31), 100'000}, Case{ymd(2026, 11, 5), 0}}) {
    EXPECT_EQ(summary(k.today)["collected_this_month"], k.collected) << k.today;
  }
}

}  // namespace
}  // namespace dremo::testing
