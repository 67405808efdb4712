// The close window and its movements, computed directly on a real database
// at times the test chooses: instants across offsets, the window's two
// edges, voids and cancellations inside, after and before it.
#include "cash/window.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cash_fixture.h"

namespace dremo::testing {
namespace {

using cash::CloseWindow;

LocalTime at(const std::string& text) { return *parse_rfc3339(text); }

class CashWindow : public CashFixture {
 protected:
  Json sums(const CloseWindow& w) {
    auto c = server.db();
    auto m = cash::movements(*c, w);
    EXPECT_TRUE(m) << m.error().message();
    return m ? *m : Json();
  }
  CloseWindow window_at(const std::string& now) {
    auto c = server.db();
    auto w = cash::close_window(*c, at(now));
    EXPECT_TRUE(w) << w.error().message();
    return w ? *w : CloseWindow{};
  }
};

TEST(CashStartOfDay, MidnightOfTheTimestampsOwnDayInItsOwnOffset) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2025-03-01T23:30:00+03:00", "2025-03-01T00:00:00+03:00"},
      {"2025-03-01T00:00:00+03:00", "2025-03-01T00:00:00+03:00"},
      {"2025-03-01T00:30:00-05:00", "2025-03-01T00:00:00-05:00"},
      {"2025-03-01T10:15:00.250+05:30", "2025-03-01T00:00:00+05:30"},
      {"2025-03-01", "2025-03-01T00:00:00"},
      {"2025-03-01 bad", "2025-03-01T00:00:00"},
      {"soon", "soonT00:00:00"},
  };
  for (const auto& [text, midnight] : cases) EXPECT_EQ(cash::start_of_day(text), midnight) << text;
}

TEST_F(CashWindow, WithoutACloseTheWindowStartsAtLocalMidnight) {
  auto w = window_at("2026-06-15T12:00:00+03:00");
  EXPECT_EQ(w.since, "2026-06-15T00:00:00+03:00");
  EXPECT_EQ(w.until, "2026-06-15T12:00:00+03:00");
  EXPECT_EQ(w.counted_since, w.since);
}

TEST_F(CashWindow, AfterACloseTheWindowStartsAtThatClose) {
  stored_close("2026-06-10", 5000, "2026-06-10T20:00:00+03:00");
  stored_close("2026-06-14", 7000, "2026-06-14T21:30:00+03:00");
  auto next_day = window_at("2026-06-15T12:00:00+03:00");
  EXPECT_EQ(next_day.since, "2026-06-14T21:30:00+03:00");
  EXPECT_EQ(next_day.counted_since, "2026-06-10T00:00:00+03:00");

  stored_close("2026-06-15", 9000, "2026-06-15T18:00:00+03:00");
  EXPECT_EQ(window_at("2026-06-15T19:00:00+03:00").since, "2026-06-15T18:00:00+03:00");
  // A close dated after the window's own day does not start it.
  stored_close("2026-06-20", 1, "2026-06-20T18:00:00+03:00");
  EXPECT_EQ(window_at("2026-06-16T09:00:00+03:00").since, "2026-06-15T18:00:00+03:00");
}

// Since is exclusive and until inclusive, compared as instants: a text in
// another offset counts by the moment it names, not by how it sorts.
TEST_F(CashWindow, EdgesAreComparedAsInstants) {
  const CloseWindow w{"2026-06-15T00:00:00+03:00", "2026-06-15T12:00:00+03:00", "2026-06-15T00:00:00+03:00"};
  struct Case {
    std::string at;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"2026-06-15T00:00:00+03:00", false},  // exactly since
      {"2026-06-14T21:00:00+00:00", false},  // since, written in UTC
      {"2026-06-14T21:00:01+00:00", true},   // sorts before since as text
      {"2026-06-14T09:00:01-12:00", true},
      {"2026-06-15T00:00:00.5+03:00", true},
      {"2026-06-15T12:00:00+03:00", true},   // exactly until
      {"2026-06-15T23:00:00+14:00", true},   // until, sorts after it as text
      {"2026-06-15T09:00:01+00:00", false},
      {"2026-06-15T12:00:01+03:00", false},
      {"2026-06-14T23:59:59+03:00", false},
  };
  for (const auto& c : cases) {
    server.exec("DELETE FROM sales");
    server.exec("DELETE FROM expenses");
    sale(700, c.at);
    expense(30, c.at);
    auto m = sums(w);
    EXPECT_EQ(m["cash_sales"], c.inside ? 700 : 0) << c.at;
    EXPECT_EQ(m["expenses"], c.inside ? 30 : 0) << c.at;
  }
}

TEST_F(CashWindow, EachSumTakesOnlyCashThatPassedTheDrawer) {
  const std::string in = "2026-06-15T10:00:00+03:00";
  sale(1000, in);
  sale(5000, in, "credit");
  auto sold = sale(2000, in);
  sale_return(sold, 400, in);
  sale_return(sold, 300, in, "debt");
  auto d = debt(1500, in);
  debt(800, in, /*opening=*/true);
  payment(d, 600, in);
  payment(d, 70, in, {.source = "credit"});
  payment(d, 90, in, {.opening = true});
  payment(d, 250, in, {.kind = "refund"});
  payment(d, 40, in, {.kind = "refund", .voided = true});
  payment(d, 35, in, {.kind = "refund", .source = "credit"});
  expense(120, in);
  withdrawal(person("علي"), 330, in);

  auto m = sums({"2026-06-15T00:00:00+03:00", "2026-06-15T12:00:00+03:00", "2026-06-15T00:00:00+03:00"});
  EXPECT_EQ(m, (Json{{"cash_sales", 3000}, {"cash_returns", 400}, {"down_payments", 1500}, {"debt_payments", 600},
                     {"refunds", 250}, {"expenses", 120}, {"withdrawals", 330}, {"reversals", 0}}));
  auto expected = cash::expected_cash(10000, m);
  ASSERT_TRUE(expected);
  EXPECT_EQ(*expected, 10000 + 3000 - 400 + 1500 + 600 - 250 - 120 - 330);
}

// Yesterday closed at 21:00; today's window runs from then until noon.
TEST_F(CashWindow, VoidsAndCancellationsCountWhereTheDrawerFeltThem) {
  stored_close("2026-06-14", 0, "2026-06-14T21:00:00+03:00");
  const std::string yesterday = "2026-06-14T15:00:00+03:00";
  const std::string today = "2026-06-15T09:00:00+03:00";
  const std::string later_today = "2026-06-15T11:00:00+03:00";
  auto d = debt(0, "2026-06-01T10:00:00+03:00");

  // Made and voided inside the window: simply not there.
  auto same_window = payment(d, 100, today, {.voided = true});
  audit_line("payment.void", same_window, later_today);
  // Counted by yesterday's close, voided today: a reversal.
  auto counted_before = payment(d, 2000, yesterday, {.voided = true});
  audit_line("payment.void", counted_before, today);
  // Voided without a line in the log: never counts, never reversed.
  payment(d, 30000, today, {.voided = true});
  payment(d, 40000, yesterday, {.voided = true});
  // Voided after the window's end: still in the window's payments.
  auto voided_after = payment(d, 7, today, {.voided = true});
  audit_line("payment.void", voided_after, "2026-06-15T13:00:00+03:00");
  // Cancelled debts: the same rules for their down payments.
  auto cancelled_today = debt(500, today, false, true);
  audit_line("debt.cancel", cancelled_today, later_today);
  auto cancelled_after = debt(60, today, false, true);
  audit_line("debt.cancel", cancelled_after, "2026-06-15T13:00:00+03:00");
  debt(900000, today, false, /*cancelled=*/true);  // no cancel line
  auto counted_debt = debt(3000, yesterday, false, true);
  audit_line("debt.cancel", counted_debt, later_today);
  // Voided before the last close: that close already left it out.
  auto voided_yesterday = payment(d, 11, "2026-06-14T10:00:00+03:00", {.voided = true});
  audit_line("payment.void", voided_yesterday, yesterday);

  auto w = window_at("2026-06-15T12:00:00+03:00");
  EXPECT_EQ(w.since, "2026-06-14T21:00:00+03:00");
  EXPECT_EQ(w.counted_since, "2026-06-14T00:00:00+03:00");
  auto m = sums(w);
  EXPECT_EQ(m["debt_payments"], 7);
  EXPECT_EQ(m["down_payments"], 60);
  EXPECT_EQ(m["reversals"], 2000 + 3000);

  // Before the first close nothing counted can be taken back.
  server.exec("DELETE FROM day_closes");
  auto first = window_at("2026-06-15T12:00:00+03:00");
  EXPECT_EQ(first.counted_since, first.since);
  EXPECT_EQ(sums(first)["reversals"], 0);
}

TEST_F(CashWindow, ExpectedCashReadsOnlyIntegerMovements) {
  const std::vector<std::pair<Json, std::int64_t>> cases = {
      {Json{{"cash_sales", 100}, {"expenses", 30}}, 1070},  // refunds and the rest missing
      {Json{{"cash_sales", "100"}, {"withdrawals", 2.5}, {"reversals", nullptr}}, 1000},
      {Json{{"cash_sales", std::uint64_t{1} << 63}}, 1000},
      {Json{{"down_payments", 5}, {"debt_payments", 6}, {"cash_returns", 7}, {"refunds", 8}}, 996},
  };
  for (const auto& [moves, expected] : cases) {
    auto got = cash::expected_cash(1000, moves);
    ASSERT_TRUE(got) << moves.dump();
    EXPECT_EQ(*got, expected) << moves.dump();
  }
}

TEST_F(CashWindow, TotalsPastTheIntegerRangeAreRefusedNotWrapped) {
  const std::vector<std::pair<std::int64_t, Json>> cases = {
      {kMax, Json{{"cash_sales", 1}}},
      {0, Json{{"expenses", kMax}, {"withdrawals", 2}}},
      {1, Json{{"cash_returns", kMin}}},
  };
  for (const auto& [opening, moves] : cases) {
    auto got = cash::expected_cash(opening, moves);
    ASSERT_FALSE(got) << moves.dump();
    EXPECT_EQ(got.error().status(), 422u);
    EXPECT_EQ(got.error().message(), cash::kTotalTooLarge);
  }
  // Only the result must fit: a large opening amount with more going out
  // than in is answered, whatever order the terms are added in.
  const std::vector<std::tuple<std::int64_t, Json, std::int64_t>> in_range = {
      {kMax - 5, Json{{"cash_sales", 10}, {"expenses", 30}}, kMax - 25},
      {kMin + 5, Json{{"cash_returns", 10}, {"debt_payments", 30}}, kMin + 25},
  };
  for (const auto& [opening, moves, expected] : in_range) {
    auto got = cash::expected_cash(opening, moves);
    ASSERT_TRUE(got) << moves.dump();
    EXPECT_EQ(*got, expected) << moves.dump();
  }

  sale(kMax, "2026-06-15T09:00:00+03:00");
  sale(1, "2026-06-15T10:00:00+03:00");
  auto c = server.db();
  auto m = cash::movements(*c, {"2026-06-15T00:00:00+03:00", "2026-06-15T12:00:00+03:00", "2026-06-15T00:00:00+03:00"});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().status(), 422u);
  EXPECT_EQ(m.error().message(), cash::kTotalTooLarge);
}

}  // namespace
}  // namespace dremo::testing
