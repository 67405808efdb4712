// The debt calculator: the worked examples, the boundary days of each
// status, month-end clamping, allocation, postponement, and the overflow and
// limit refusals.
#include "core/debt.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dremo {

// Readable failure output.
void PrintTo(const YearMonth& ym, std::ostream* os) { *os << ym.year << '-' << ym.month; }
// GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they stand in the
// namespace of the types they print. Inside the unnamed namespace below they would not be found,
// and failures would fall back to a default dump. Both dates are printed, so a clamping difference
// shows at once in a failed comparison of whole schedules.
void PrintTo(const Installment& l, std::ostream* os) {
  *os << "#" << l.seq << " " << l.year << '-' << l.month << " amount " << l.amount << " paid " << l.paid
      << " due " << l.due_date << " alert " << l.alert_date;
}
// Prints the error's own text, so a refusal by message and a refusal by domain rule can be told
// apart in the failure output.
void PrintTo(const CoreError& e, std::ostream* os) { *os << e.text(); }
// A scoped enum has no stream output of its own; the name makes a failed row read as red against
// orange.
void PrintTo(DebtStatus s, std::ostream* os) { *os << status_name(s); }

namespace {

// The top of the money range. Arithmetic that is harmless for shop amounts wraps here: rounding a
// division up as (rest + monthly - 1) / monthly, for instance, would overflow for a rest and a
// monthly amount of kMax. The value is odd, so kMax / 2 + 1 and kMax / 2 add up to exactly kMax.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// This value has no positive counterpart in int64_t, so it must be refused by comparison and not
// by negating it. The exact negative of kMax is kMin + 1, which the refund row at the limit uses.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Composes the three fields without checking them: ymd(2026, 2, 30) would give a value whose ok()
// is false. Expected dates in the tables must therefore be real days.
Date ymd(int y, unsigned m, unsigned d) { return date::year{y} / date::month{m} / date::day{d}; }

// The defaults give a valid plan from 2026-01 with alert day 20 and due day 25, so a row writes
// out only what it tests. The arguments are positional and the alert day comes before the due day:
// plan(100, 0, 10, 2026, 1, 26, 25) is a plan whose alert day falls after its due day.
InstallmentPlan plan(std::int64_t total, std::int64_t down, std::int64_t monthly, std::int32_t year = 2026,
                     std::uint32_t month = 1, std::uint32_t alert = 20, std::uint32_t due = 25) {
  // Designated initialisers must follow the order in which InstallmentPlan declares its fields, so
  // reordering the struct stops this from compiling instead of silently swapping two amounts.
  return {.total = total, .down_payment = down, .monthly = monthly, .alert_day = alert, .due_day = due,
          .first_year = year, .first_month = month};
}

// The skipped months come last here so that most rows can leave them out, although they are the
// first field of InstallmentTerms. The first argument is the monthly amount, not the total as in
// plan().
InstallmentTerms terms(std::int64_t monthly, std::int32_t year = 2026, std::uint32_t month = 1,
                       std::uint32_t alert = 20, std::uint32_t due = 25, std::vector<YearMonth> skipped = {}) {
  // The list was taken by value, so it can be moved into the terms without a second copy.
  return {.skipped = std::move(skipped), .monthly = monthly, .alert_day = alert, .due_day = due,
          .first_year = year, .first_month = month};
}

// Total and down payment go in unchecked, so rows can build debts the calculator must refuse, such
// as a down payment above the total. The input's own `paid` stays 0; the amount under test is
// handed to compute_debt_state separately.
DebtInput instalment_debt(std::int64_t total, std::int64_t down, InstallmentTerms t) {
  return {.plan = std::move(t), .total = total, .down_payment = down};
}

// std::nullopt stands for a debt with no due date, which no day can turn red.
DebtInput open_debt(std::int64_t total, std::int64_t down, std::optional<Date> due) {
  return {.plan = OpenTerms{due}, .total = total, .down_payment = down};
}

// Reduces a schedule to one column, so a table row can state both the number of lines and their
// amounts as a plain list.
std::vector<std::int64_t> amounts(const std::vector<Installment>& s) {
  std::vector<std::int64_t> out;
  for (const auto& l : s) out.push_back(l.amount);
  return out;
}
// Same idea for the calendar: it drops days and amounts and keeps the order of the lines, so a
// line placed in the wrong month shows up by position.
std::vector<YearMonth> months_of(const std::vector<Installment>& s) {
  std::vector<YearMonth> out;
  for (const auto& l : s) out.push_back({l.year, l.month});
  return out;
}

// ---------------------------------------------------------------- schedule

struct AmountCase {
  // Ends up in the test's name through the generator at the end of the table. GoogleTest wants
  // such names unique within the suite and made of ASCII letters, digits and underscores.
  const char* name;
  InstallmentPlan plan;
  // Also fixes the number of lines; an empty list means that the down payment covers the total and
  // the result is a success without lines, not a refusal.
  std::vector<std::int64_t> amounts;
};

// Ties the test body to its parameter type and holds no state, so the rows cannot influence one
// another.
class ScheduleAmounts : public testing::TestWithParam<AmountCase> {};

// Checks the amounts against the row and then against the general properties of a schedule, so a
// wrong expectation in the table would also be noticed. Example: 1'000 by 333 gives three full
// lines, 999 together, and a last line of 1.
TEST_P(ScheduleAmounts, CountAndAmounts) {
  const AmountCase& c = GetParam();
  auto s = build_schedule(c.plan, {});
  // Has to be fatal, because the lines below dereference the result. The streamed error() is
  // evaluated only when the assertion fails, which is exactly when there is an error to read.
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(amounts(*s), c.amounts);
  // Every line is numbered from 1 and unpaid; the lines sum to what is owed
  // after the down payment; the last is the remainder, between 1 and monthly.
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < s->size(); ++i) {
    EXPECT_EQ((*s)[i].seq, i + 1);
    EXPECT_EQ((*s)[i].paid, 0);
    EXPECT_GE((*s)[i].amount, 1);
    EXPECT_LE((*s)[i].amount, c.plan.monthly);
    // All lines but the last must ask for exactly the monthly amount; the two bounds above leave
    // only the last one free between 1 and monthly.
    if (i + 1 < s->size()) {
      EXPECT_EQ((*s)[i].amount, c.plan.monthly);
    }
    // The compiler builtin stores the sum and reports a wrap. Some rows add up to exactly kMax,
    // where a plain signed addition gone one dinar too far would be undefined behaviour instead of
    // a failed test.
    ASSERT_FALSE(__builtin_add_overflow(sum, (*s)[i].amount, &sum));
  }
  // The subtraction cannot overflow, because every row of this table keeps the down payment
  // between 0 and the total.
  EXPECT_EQ(sum, c.plan.total - c.plan.down_payment);
}

// The rows run from everyday amounts to the limits. 1'000'000 less 100'000 down leaves 900'000:
// three lines of 250'000 and a last one of 150'000. 5'999 by 10 gives 599 full lines and a last
// line of 9, which still makes 600 and is allowed. A total of kMax in one or two lines checks that
// the line count is rounded up without wrapping.
INSTANTIATE_TEST_SUITE_P(
    Debt, ScheduleAmounts,
    testing::Values(
        AmountCase{"worked_example_4x250k_last_150k", plan(1'000'000, 100'000, 250'000),
                   {250'000, 250'000, 250'000, 150'000}},
        AmountCase{"exact_division_no_down", plan(1'000'000, 0, 250'000), {250'000, 250'000, 250'000, 250'000}},
        AmountCase{"last_takes_one_dinar", plan(1'000, 0, 333), {333, 333, 333, 1}},
        AmountCase{"down_makes_it_exact", plan(1'000, 1, 333), {333, 333, 333}},
        AmountCase{"monthly_above_rest", plan(500, 100, 1'000), {400}},
        AmountCase{"monthly_equal_rest", plan(500, 100, 400), {400}},
        AmountCase{"one_dinar_left", plan(500, 499, 250), {1}},
        AmountCase{"down_equal_total_empty", plan(1'000'000, 1'000'000, 250'000), {}},
        AmountCase{"total_one", plan(1, 0, 1), {1}},
        AmountCase{"exactly_600_lines", plan(600, 0, 1), std::vector<std::int64_t>(600, 1)},
        AmountCase{"600_lines_last_partial", plan(5'999, 0, 10),
                   [] { std::vector<std::int64_t> v(600, 10); v.back() = 9; return v; }()},
        AmountCase{"int64_max_in_one_line", plan(kMax, 0, kMax), {kMax}},
        AmountCase{"int64_max_two_lines", plan(kMax, 0, kMax / 2 + 1), {kMax / 2 + 1, kMax / 2}},
        AmountCase{"int64_max_down_leaves_one", plan(kMax, kMax - 1, kMax), {1}},
        AmountCase{"int64_max_down_covers", plan(kMax, kMax, 1), {}},
        AmountCase{"int64_max_600_lines", plan(kMax, 0, kMax / 600 + 1),
                   [] {
                     // kMax / 600 leaves a remainder of 7, so 600 lines of the plain quotient
                     // would fall short and a 601st would be needed. One dinar more per line keeps
                     // the plan at the permitted 600.
                     std::vector<std::int64_t> v(600, kMax / 600 + 1);
                     // The last line takes what 599 full ones leave. That product stays below
                     // kMax, and the rest comes out 593 dinars under the monthly amount, because
                     // 600 full lines would overshoot kMax by 600 - 7.
                     v.back() = kMax - (kMax / 600 + 1) * 599;
                     return v;
                   }()}),
    [](const testing::TestParamInfo<AmountCase>& i) { return std::string(i.param.name); });

// One walk along the calendar: the month it starts from, the months it passes over and where its
// four lines must land.
struct MonthCase {
  const char* name;
  std::int32_t year;
  std::uint32_t month;
  // Handed to build_schedule as written; some rows are deliberately unsorted, repeated or hold
  // impossible months.
  std::vector<YearMonth> skipped;
  std::vector<YearMonth> expected;  // months of a 4-line schedule
};

class ScheduleMonths : public testing::TestWithParam<MonthCase> {};

// 400 by 100 with nothing down gives four lines whatever is skipped, since a skipped month pushes
// lines back and never drops one. Starting at 2026-12 with 2027-01 and 2027-03 skipped, the walk
// lands on 2026-12, 2027-02, 2027-04 and 2027-05.
TEST_P(ScheduleMonths, WalkPassesOverSkippedMonths) {
  const MonthCase& c = GetParam();
  auto s = build_schedule(plan(400, 0, 100, c.year, c.month), c.skipped);
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(months_of(*s), c.expected);
}

// Besides real skips, the rows feed in entries that must have no effect: months before the start,
// months after the last line, and months 13 and 0. A month listed twice counts as one skip.
// Skipping the first month moves the whole plan, so the first line need not lie in the plan's
// first month.
INSTANTIATE_TEST_SUITE_P(
    Debt, ScheduleMonths,
    testing::Values(
        MonthCase{"consecutive_months", 2026, 3, {}, {{2026, 3}, {2026, 4}, {2026, 5}, {2026, 6}}},
        MonthCase{"crosses_new_year", 2026, 11, {}, {{2026, 11}, {2026, 12}, {2027, 1}, {2027, 2}}},
        MonthCase{"worked_example_skip_december", 2026, 11, {{2026, 12}},
                  {{2026, 11}, {2027, 1}, {2027, 2}, {2027, 3}}},
        MonthCase{"skip_two_in_a_row_unsorted", 2026, 1, {{2026, 3}, {2026, 2}},
                  {{2026, 1}, {2026, 4}, {2026, 5}, {2026, 6}}},
        MonthCase{"skip_the_first_month", 2026, 1, {{2026, 1}}, {{2026, 2}, {2026, 3}, {2026, 4}, {2026, 5}}},
        MonthCase{"skipped_before_first_changes_nothing", 2026, 5, {{2026, 4}, {2025, 12}},
                  {{2026, 5}, {2026, 6}, {2026, 7}, {2026, 8}}},
        MonthCase{"skipped_after_schedule_changes_nothing", 2026, 1, {{2027, 1}},
                  {{2026, 1}, {2026, 2}, {2026, 3}, {2026, 4}}},
        MonthCase{"duplicate_skip_counts_once", 2026, 1, {{2026, 2}, {2026, 2}},
                  {{2026, 1}, {2026, 3}, {2026, 4}, {2026, 5}}},
        MonthCase{"bogus_month_13_matches_nothing", 2026, 1, {{2026, 13}, {2026, 0}},
                  {{2026, 1}, {2026, 2}, {2026, 3}, {2026, 4}}},
        MonthCase{"skip_scattered", 2026, 12, {{2027, 1}, {2027, 3}},
                  {{2026, 12}, {2027, 2}, {2027, 4}, {2027, 5}}}),
    [](const testing::TestParamInfo<MonthCase>& i) { return std::string(i.param.name); });

// A day pair in one particular month, with the two dates it must turn into there.
struct DayCase {
  const char* name;
  std::int32_t year;
  std::uint32_t month;
  // Must not exceed `due`, or build_schedule refuses the plan before any date is computed.
  std::uint32_t alert;
  std::uint32_t due;
  // After clamping, this may coincide with the due date even though the two days differ: 30 and 31
  // in April both become 30 April.
  Date alert_date;
  Date due_date;
};

class ScheduleDays : public testing::TestWithParam<DayCase> {};

// A total equal to the monthly amount gives a single line, so the row's month is the only one
// examined. In February 2027 alert day 30 and due day 31 both become the 28th; in February 2028
// both become the 29th.
TEST_P(ScheduleDays, MonthEndClamping) {
  const DayCase& c = GetParam();
  auto s = build_schedule(plan(100, 0, 100, c.year, c.month, c.alert, c.due), {});
  ASSERT_TRUE(s.has_value()) << s.error().text();
  // Guards the indexing below: reading element 0 of an empty vector would be undefined.
  ASSERT_EQ(s->size(), 1u);
  EXPECT_EQ((*s)[0].alert_date, c.alert_date);
  EXPECT_EQ((*s)[0].due_date, c.due_date);
  // Equality alone would accept an impossible day if the expected date in the row were equally
  // impossible; ok() demands a day that exists.
  EXPECT_TRUE((*s)[0].due_date.ok());
  EXPECT_TRUE((*s)[0].alert_date.ok());
}

// February is taken through the Gregorian leap rule: 2024 and 2028 are leap years, 2100 is not
// because it divides by 100, and 2000 is because it divides by 400. The rows for year 9999 and
// year 1 sit on the very first and last permitted days.
INSTANTIATE_TEST_SUITE_P(
    Debt, ScheduleDays,
    testing::Values(
        DayCase{"jan_31_fits", 2026, 1, 30, 31, ymd(2026, 1, 30), ymd(2026, 1, 31)},
        DayCase{"april_31_gives_30", 2026, 4, 30, 31, ymd(2026, 4, 30), ymd(2026, 4, 30)},
        DayCase{"feb_common_2027_gives_28", 2027, 2, 30, 31, ymd(2027, 2, 28), ymd(2027, 2, 28)},
        DayCase{"feb_leap_2028_gives_29", 2028, 2, 30, 31, ymd(2028, 2, 29), ymd(2028, 2, 29)},
        DayCase{"feb_29_in_common_year", 2026, 2, 29, 29, ymd(2026, 2, 28), ymd(2026, 2, 28)},
        DayCase{"feb_29_in_leap_year", 2024, 2, 28, 29, ymd(2024, 2, 28), ymd(2024, 2, 29)},
        DayCase{"feb_2100_not_leap", 2100, 2, 29, 31, ymd(2100, 2, 28), ymd(2100, 2, 28)},
        DayCase{"feb_2000_leap", 2000, 2, 29, 31, ymd(2000, 2, 29), ymd(2000, 2, 29)},
        DayCase{"feb_28_untouched", 2027, 2, 1, 28, ymd(2027, 2, 1), ymd(2027, 2, 28)},
        DayCase{"alert_equals_due", 2026, 6, 15, 15, ymd(2026, 6, 15), ymd(2026, 6, 15)},
        DayCase{"day_one", 2026, 9, 1, 1, ymd(2026, 9, 1), ymd(2026, 9, 1)},
        DayCase{"september_31", 2026, 9, 31, 31, ymd(2026, 9, 30), ymd(2026, 9, 30)},
        DayCase{"december_31", 2026, 12, 31, 31, ymd(2026, 12, 31), ymd(2026, 12, 31)},
        DayCase{"year_9999_last_day", 9999, 12, 31, 31, ymd(9999, 12, 31), ymd(9999, 12, 31)},
        DayCase{"year_1_first_month", 1, 1, 1, 1, ymd(1, 1, 1), ymd(1, 1, 1)}),
    [](const testing::TestParamInfo<DayCase>& i) { return std::string(i.param.name); });

// Clamping must start again from the plan's days in each month. If February's 28 were carried
// forward as the due day, March would come out as the 28th instead of the 31st.
TEST(Schedule, DatesFollowTheirMonthAcrossALongPlan) {
  // 24 lines from 2027-01 with due day 31: every month's own last day where
  // it is shorter, both Februaries included (2028 is a leap year).
  auto s = build_schedule(plan(2'400, 0, 100, 2027, 1, 29, 31), {});
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->size(), 24u);
  for (const Installment& l : *s) {
    // Adds the line's number to any failure inside this iteration, since the checks below do not
    // name the line.
    SCOPED_TRACE(l.seq);
    const date::year_month ym = date::year{l.year} / date::month{l.month};
    // Due day 31 is never shorter than a month, so each due date must be the last day of its
    // month, as the date library works it out on its own.
    EXPECT_EQ(l.due_date, Date(date::year_month_day_last{ym.year(), date::month_day_last{ym.month()}}));
    // The alert date must stay in its line's month: alert day 29 in February 2027 has to become
    // the 28th, not spill over to 1 March.
    EXPECT_EQ(l.alert_date.year() / l.alert_date.month(), ym);
    // The due day equals the month's length here, so the alert day is 29 everywhere except in a
    // 28-day February.
    EXPECT_EQ(unsigned(l.alert_date.day()), std::min(29u, unsigned(l.due_date.day())));
  }
  EXPECT_EQ((*s)[1].due_date, ymd(2027, 2, 28));
  EXPECT_EQ((*s)[1].alert_date, ymd(2027, 2, 28));
  // Index 0 is 2027-01 and index 12 is 2028-01, so index 13 is the February of the leap year.
  EXPECT_EQ((*s)[13].due_date, ymd(2028, 2, 29));
  EXPECT_EQ((*s)[13].alert_date, ymd(2028, 2, 29));
}

// Compares complete lines. The line numbers keep counting across the gap, so the line after
// 2026-11 is number 2 although it falls in 2027-01.
TEST(Schedule, WorkedExampleInFull) {
  auto s = build_schedule(plan(1'000'000, 100'000, 250'000, 2026, 11, 20, 25), std::vector<YearMonth>{{2026, 12}});
  ASSERT_TRUE(s.has_value());
  // Positional initialisers in the order of Installment's fields: number, year, month, amount,
  // paid, then the due date before the alert date. Swapping the last two would still compile.
  const std::vector<Installment> expected = {
      {1, 2026, 11, 250'000, 0, ymd(2026, 11, 25), ymd(2026, 11, 20)},
      {2, 2027, 1, 250'000, 0, ymd(2027, 1, 25), ymd(2027, 1, 20)},
      {3, 2027, 2, 250'000, 0, ymd(2027, 2, 25), ymd(2027, 2, 20)},
      {4, 2027, 3, 150'000, 0, ymd(2027, 3, 25), ymd(2027, 3, 20)},
  };
  EXPECT_EQ(*s, expected);
}

// A plan that must be refused, together with the one error it must be refused with.
struct ScheduleErrorCase {
  const char* name;
  InstallmentPlan plan;
  std::vector<YearMonth> skipped;
  // Rows write either a DomainRuleError, which converts to CoreError, or one of the message errors
  // built from the limit texts.
  CoreError error;
};

class ScheduleErrors : public testing::TestWithParam<ScheduleErrorCase> {};

// Besides the refusal itself it pins which error comes back, and with it the order of the checks.
TEST_P(ScheduleErrors, Refused) {
  const ScheduleErrorCase& c = GetParam();
  auto s = build_schedule(c.plan, c.skipped);
  // The streamed size is read only when the assertion fails, and that is precisely when the result
  // holds a schedule.
  ASSERT_FALSE(s.has_value()) << "got " << s->size() << " lines";
  EXPECT_EQ(s.error(), c.error);
}

// Used by the schedule table and by the state table, because compute_debt_state hands on the
// schedule's refusals. The conversion to std::string is spelled out because a string_view does not
// convert to one implicitly.
const CoreError kTooMany = CoreError::message(std::string(kTooManyInstallmentsText));
// One and the same refusal for both ends of the year range.
const CoreError kYears = CoreError::message(std::string(kScheduleYearText));

// Rows that break several rules at once fix their order: a down payment of 200 on a total of 100
// with all days 0 must report the down payment, not the days. The limit rows sit one step past
// what is allowed: 601 by 1 is one line too many, and 600 lines from 9960-01 would run fifty years
// to 10009-12. The int32_t extremes as first year must be refused without wrapping the year count.
INSTANTIATE_TEST_SUITE_P(
    Debt, ScheduleErrors,
    testing::Values(
        ScheduleErrorCase{"total_zero", plan(0, 0, 100), {}, DomainRuleError::AmountNotPositive},
        ScheduleErrorCase{"total_negative", plan(-1, 0, 100), {}, DomainRuleError::AmountNotPositive},
        ScheduleErrorCase{"total_int64_min", plan(kMin, 0, 100), {}, DomainRuleError::AmountNotPositive},
        ScheduleErrorCase{"monthly_zero", plan(100, 0, 0), {}, DomainRuleError::AmountNotPositive},
        ScheduleErrorCase{"monthly_negative", plan(100, 0, kMin), {}, DomainRuleError::AmountNotPositive},
        ScheduleErrorCase{"down_negative", plan(100, -1, 10), {}, DomainRuleError::AmountNotPositive},
        ScheduleErrorCase{"down_above_total", plan(100, 101, 10), {}, DomainRuleError::DownPaymentAboveTotal},
        ScheduleErrorCase{"down_int64_max_above_total", plan(kMax - 1, kMax, 10), {},
                          DomainRuleError::DownPaymentAboveTotal},
        ScheduleErrorCase{"alert_zero", plan(100, 0, 10, 2026, 1, 0, 25), {}, DomainRuleError::BadTermsDay},
        ScheduleErrorCase{"alert_32", plan(100, 0, 10, 2026, 1, 32, 32), {}, DomainRuleError::BadTermsDay},
        ScheduleErrorCase{"due_zero", plan(100, 0, 10, 2026, 1, 0, 0), {}, DomainRuleError::BadTermsDay},
        ScheduleErrorCase{"due_32", plan(100, 0, 10, 2026, 1, 20, 32), {}, DomainRuleError::BadTermsDay},
        ScheduleErrorCase{"alert_after_due", plan(100, 0, 10, 2026, 1, 26, 25), {}, DomainRuleError::BadTermsDay},
        ScheduleErrorCase{"month_zero", plan(100, 0, 10, 2026, 0), {}, DomainRuleError::BadTermsDay},
        ScheduleErrorCase{"month_13", plan(100, 0, 10, 2026, 13), {}, DomainRuleError::BadTermsDay},
        // Checks run in the order build_schedule documents.
        ScheduleErrorCase{"amount_before_down", plan(0, 5, 10), {}, DomainRuleError::AmountNotPositive},
        ScheduleErrorCase{"amount_before_days", plan(100, 0, 0, 2026, 0, 0, 0), {},
                          DomainRuleError::AmountNotPositive},
        ScheduleErrorCase{"down_before_days", plan(100, 200, 10, 2026, 0, 0, 0), {},
                          DomainRuleError::DownPaymentAboveTotal},
        ScheduleErrorCase{"days_before_line_limit", plan(kMax, 0, 1, 2026, 1, 26, 25), {},
                          DomainRuleError::BadTermsDay},
        // At most 600 lines.
        ScheduleErrorCase{"601_lines", plan(601, 0, 1), {}, kTooMany},
        ScheduleErrorCase{"601_lines_by_one_dinar", plan(6'001, 0, 10), {}, kTooMany},
        ScheduleErrorCase{"601_lines_after_down", plan(701, 100, 1), {}, kTooMany},
        ScheduleErrorCase{"int64_max_by_one_dinar", plan(kMax, 0, 1), {}, kTooMany},
        ScheduleErrorCase{"int64_max_601_lines", plan(kMax, 0, kMax / 601), {}, kTooMany},
        // No date past 9999 (nor before year 1).
        ScheduleErrorCase{"past_9999", plan(200, 0, 100, 9999, 12), {}, kYears},
        ScheduleErrorCase{"past_9999_by_skip", plan(100, 0, 100, 9999, 12), {{9999, 12}}, kYears},
        ScheduleErrorCase{"first_year_10000", plan(100, 0, 100, 10'000, 1), {}, kYears},
        ScheduleErrorCase{"first_year_int32_max", plan(100, 0, 100, std::numeric_limits<std::int32_t>::max(), 12),
                          {}, kYears},
        ScheduleErrorCase{"first_year_zero", plan(100, 0, 100, 0, 1), {}, kYears},
        ScheduleErrorCase{"first_year_negative", plan(100, 0, 100, -5, 1), {}, kYears},
        ScheduleErrorCase{"first_year_int32_min", plan(100, 0, 100, std::numeric_limits<std::int32_t>::min(), 1),
                          {}, kYears},
        ScheduleErrorCase{"600_lines_run_past_9999", plan(600, 0, 1, 9960, 1), {}, kYears}),
    [](const testing::TestParamInfo<ScheduleErrorCase>& i) { return std::string(i.param.name); });

// Counterpart of the refusal rows: the outermost plans that must still be accepted.
TEST(Schedule, YearBoundsAreInclusive) {
  // The last possible month, and a plan that reaches it exactly.
  auto last = build_schedule(plan(100, 0, 100, 9999, 12), {});
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->back().due_date, ymd(9999, 12, 25));
  // 600 months are fifty years, so a plan from 9950-01 ends in 9999-12 and meets the line limit
  // and the year limit at the same time.
  auto reach = build_schedule(plan(600, 0, 1, 9950, 1), {});
  ASSERT_TRUE(reach.has_value());
  EXPECT_EQ(reach->back().year, 9999);
  EXPECT_EQ(reach->back().month, 12u);
  // Year 0 skipped entirely starts the plan in year 1.
  std::vector<YearMonth> year0;
  // Twelve entries cover the whole of year 0. No line is then dated in it, which shows that the
  // year limit judges the lines and not the plan's first year.
  for (std::uint32_t m = 1; m <= 12; ++m) year0.push_back({0, m});
  auto first = build_schedule(plan(100, 0, 100, 0, 1), year0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->front().due_date, ymd(1, 1, 25));
  // An empty schedule has no date to refuse.
  auto none = build_schedule(plan(100, 100, 100, 20'000, 1), {});
  // The down payment covers the total, so no line is ever dated and the start year 20'000 is not
  // refused.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// The expected errors in the tables are built from these texts, so two equal texts would let a row
// pass on the wrong refusal.
TEST(Schedule, RefusalTextsAreArabicAndDistinct) {
  EXPECT_NE(kTooManyInstallmentsText, kScheduleYearText);
  EXPECT_NE(kScheduleYearText, kPostponeBeyondText);
  for (std::string_view t : {kTooManyInstallmentsText, kScheduleYearText, kPostponeBeyondText}) {
    EXPECT_FALSE(t.empty());
    // A two-byte UTF-8 character begins with the bits 110, which this mask isolates, and the
    // letters of the basic Arabic block take two bytes each. The first letter of the line-limit
    // text, U+0644, is stored as D9 84, and D9 masked with E0 gives C0. An ASCII first letter
    // would give a value below 80.
    EXPECT_EQ(static_cast<unsigned char>(t[0]) & 0xE0u, 0xC0u) << "starts with an Arabic letter";
  }
}

// --------------------------------------------------------------- the state

// Plan for the status tables: 300 owed in three instalments of 100 from
// 2026-03, alert day 20, due day 25.
DebtInput three_by_100() { return instalment_debt(300, 0, terms(100, 2026, 3, 20, 25)); }

// One debt on one day, with the status and the arrears it must have.
struct StatusCase {
  const char* name;
  DebtInput input;
  // What was paid after the down payment; it is passed beside the input, not inside it.
  std::int64_t paid;
  Date today;
  DebtStatus status;
  // Zero in all green, orange and settled rows of the table: money enters the arrears only once
  // its due date has come.
  std::int64_t arrears;
};

class StatusOnDay : public testing::TestWithParam<StatusCase> {};

// Checks status and arrears together, since both come from the same filled schedule. With 150 paid
// on 2026-05-02, March is full and April has 50 of its 100: April is an earlier month and still
// owing, so the debt is red with 50 in arrears, while May is not yet counted.
TEST_P(StatusOnDay, StatusAndArrears) {
  const StatusCase& c = GetParam();
  auto s = compute_debt_state(c.input, c.paid, c.today);
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->status, c.status);
  EXPECT_EQ(s->arrears, c.arrears);
}

// The rows sit in pairs on both sides of each change: 19 and 20 March for green to orange, 24 and
// 25 March for orange to red. A paid-up month stays green past its due day, and an unpaid earlier
// month is red even on the 1st. With April skipped, the second instalment belongs to May, so 28
// April is green and 20 May is orange. The open debt of 500 with 100 down and 150 paid owes 250 on
// its due date.
INSTANTIATE_TEST_SUITE_P(
    Debt, StatusOnDay,
    testing::Values(
        // Before the schedule starts.
        StatusCase{"before_schedule", three_by_100(), 0, ymd(2026, 2, 28), DebtStatus::green, 0},
        // This month's instalment: green, then orange from the alert day, red from the due day.
        StatusCase{"first_day_of_month", three_by_100(), 0, ymd(2026, 3, 1), DebtStatus::green, 0},
        StatusCase{"day_before_alert", three_by_100(), 0, ymd(2026, 3, 19), DebtStatus::green, 0},
        StatusCase{"alert_day", three_by_100(), 0, ymd(2026, 3, 20), DebtStatus::orange, 0},
        StatusCase{"day_before_due", three_by_100(), 0, ymd(2026, 3, 24), DebtStatus::orange, 0},
        StatusCase{"due_day", three_by_100(), 0, ymd(2026, 3, 25), DebtStatus::red, 100},
        StatusCase{"after_due_same_month", three_by_100(), 0, ymd(2026, 3, 31), DebtStatus::red, 100},
        // Partly paid is still owing.
        StatusCase{"partly_paid_alert_day", three_by_100(), 99, ymd(2026, 3, 20), DebtStatus::orange, 0},
        StatusCase{"partly_paid_due_day", three_by_100(), 99, ymd(2026, 3, 25), DebtStatus::red, 1},
        // Paid this month: green even past the due day.
        StatusCase{"paid_this_month_due_day", three_by_100(), 100, ymd(2026, 3, 25), DebtStatus::green, 0},
        StatusCase{"paid_ahead", three_by_100(), 200, ymd(2026, 4, 25), DebtStatus::green, 0},
        // An earlier month unpaid: red whatever today's day.
        StatusCase{"earlier_unpaid_first_of_next_month", three_by_100(), 0, ymd(2026, 4, 1), DebtStatus::red, 100},
        StatusCase{"earlier_partly_unpaid_next_month", three_by_100(), 50, ymd(2026, 4, 1), DebtStatus::red, 50},
        StatusCase{"earlier_partly_unpaid_before_alert", three_by_100(), 150, ymd(2026, 5, 2), DebtStatus::red, 50},
        // Next month's instalment goes through the same days.
        StatusCase{"second_before_alert", three_by_100(), 100, ymd(2026, 4, 19), DebtStatus::green, 0},
        StatusCase{"second_alert", three_by_100(), 100, ymd(2026, 4, 20), DebtStatus::orange, 0},
        StatusCase{"second_due", three_by_100(), 100, ymd(2026, 4, 25), DebtStatus::red, 100},
        // Long after the end: everything unpaid is in arrears.
        StatusCase{"after_the_end", three_by_100(), 120, ymd(2027, 1, 1), DebtStatus::red, 180},
        StatusCase{"far_future", three_by_100(), 0, ymd(9999, 12, 31), DebtStatus::red, 300},
        // Settled whatever the date.
        StatusCase{"settled_on_due_day", three_by_100(), 300, ymd(2026, 3, 25), DebtStatus::settled, 0},
        StatusCase{"settled_long_after", three_by_100(), 300, ymd(2030, 1, 1), DebtStatus::settled, 0},
        // Due day 31, alert day 30: in February both fall on the last day,
        // so the state goes from green to red without orange.
        StatusCase{"feb_common_27th", instalment_debt(100, 0, terms(100, 2027, 2, 30, 31)), 0, ymd(2027, 2, 27),
                   DebtStatus::green, 0},
        StatusCase{"feb_common_28th", instalment_debt(100, 0, terms(100, 2027, 2, 30, 31)), 0, ymd(2027, 2, 28),
                   DebtStatus::red, 100},
        StatusCase{"feb_leap_28th", instalment_debt(100, 0, terms(100, 2028, 2, 30, 31)), 0, ymd(2028, 2, 28),
                   DebtStatus::green, 0},
        StatusCase{"feb_leap_29th", instalment_debt(100, 0, terms(100, 2028, 2, 30, 31)), 0, ymd(2028, 2, 29),
                   DebtStatus::red, 100},
        StatusCase{"april_alert_30_due_31_on_29th", instalment_debt(100, 0, terms(100, 2026, 4, 30, 31)), 0,
                   ymd(2026, 4, 29), DebtStatus::green, 0},
        StatusCase{"april_alert_30_due_31_on_30th", instalment_debt(100, 0, terms(100, 2026, 4, 30, 31)), 0,
                   ymd(2026, 4, 30), DebtStatus::red, 100},
        StatusCase{"march_alert_30_due_31_on_30th", instalment_debt(100, 0, terms(100, 2026, 3, 30, 31)), 0,
                   ymd(2026, 3, 30), DebtStatus::orange, 0},
        StatusCase{"march_alert_30_due_31_on_31st", instalment_debt(100, 0, terms(100, 2026, 3, 30, 31)), 0,
                   ymd(2026, 3, 31), DebtStatus::red, 100},
        // Today's month skipped: no instalment this month.
        StatusCase{"skipped_this_month_earlier_paid",
                   instalment_debt(300, 0, terms(100, 2026, 3, 20, 25, {{2026, 4}})), 100, ymd(2026, 4, 28),
                   DebtStatus::green, 0},
        StatusCase{"skipped_this_month_earlier_unpaid",
                   instalment_debt(300, 0, terms(100, 2026, 3, 20, 25, {{2026, 4}})), 0, ymd(2026, 4, 2),
                   DebtStatus::red, 100},
        StatusCase{"skipped_month_moves_second", instalment_debt(300, 0, terms(100, 2026, 3, 20, 25, {{2026, 4}})),
                   100, ymd(2026, 5, 20), DebtStatus::orange, 0},
        // New year boundary: December is an earlier month than January.
        StatusCase{"december_unpaid_in_january", instalment_debt(200, 0, terms(100, 2026, 12, 20, 25)), 0,
                   ymd(2027, 1, 1), DebtStatus::red, 100},
        StatusCase{"january_before_alert_december_paid", instalment_debt(200, 0, terms(100, 2026, 12, 20, 25)), 100,
                   ymd(2027, 1, 19), DebtStatus::green, 0},
        // Open plans: red from the due date, never orange.
        StatusCase{"open_due_tomorrow", open_debt(500, 0, ymd(2026, 6, 11)), 0, ymd(2026, 6, 10), DebtStatus::green,
                   0},
        StatusCase{"open_due_today", open_debt(500, 100, ymd(2026, 6, 10)), 150, ymd(2026, 6, 10), DebtStatus::red,
                   250},
        StatusCase{"open_due_yesterday", open_debt(500, 0, ymd(2026, 6, 9)), 0, ymd(2026, 6, 10), DebtStatus::red,
                   500},
        StatusCase{"open_no_due_date", open_debt(500, 0, std::nullopt), 0, ymd(2030, 1, 1), DebtStatus::green, 0},
        StatusCase{"open_settled_past_due", open_debt(500, 0, ymd(2026, 6, 9)), 500, ymd(2026, 6, 10),
                   DebtStatus::settled, 0},
        StatusCase{"open_settled_no_due", open_debt(500, 500, std::nullopt), 0, ymd(2026, 6, 10), DebtStatus::settled,
                   0},
        StatusCase{"open_total_zero", open_debt(0, 0, ymd(2026, 1, 1)), 0, ymd(2026, 6, 10), DebtStatus::settled, 0}),
    [](const testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

// The figures of a state that do not depend on the day, with the paid part of each line.
struct AmountsCase {
  const char* name;
  DebtInput input;
  std::int64_t paid;
  // Down payment plus `paid`: 100'000 down and 300'000 paid must come out as 400'000.
  std::int64_t state_paid;
  std::int64_t remaining;
  // A partly paid line still counts. 300'000 over lines of 250'000 fills one line and puts 50'000
  // into the second, so three of four are left.
  std::uint32_t months_left;
  // Its length also fixes the number of lines; a line the money has not reached has 0.
  std::vector<std::int64_t> line_paid;
};

class StateAmounts : public testing::TestWithParam<AmountsCase> {};

// The day is fixed because none of the compared figures depends on it; status and arrears have
// their own table.
TEST_P(StateAmounts, OwedPaidRemaining) {
  const AmountsCase& c = GetParam();
  auto s = compute_debt_state(c.input, c.paid, ymd(2026, 1, 1));
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->paid, c.state_paid);
  EXPECT_EQ(s->remaining, c.remaining);
  // Ties the two figures together. This sum cannot exceed int64_t when both are right, since it
  // equals the total, even in the rows at kMax.
  EXPECT_EQ(s->paid + s->remaining, c.input.total);
  EXPECT_EQ(s->months_left, c.months_left);
  std::vector<std::int64_t> line_paid;
  for (const auto& l : s->schedule) line_paid.push_back(l.paid);
  EXPECT_EQ(line_paid, c.line_paid);
}

// The schedule is cut from the current total, not from the money paid: 1'250'000 less 100'000
// gives five lines, and 250'000 paid fills the first, leaving four. A net refund fills no line but
// lowers the paid figure: 200 down and -50 give 150. With a total of 100 and 150 down there is
// nothing to schedule, yet a refund of 100 leaves 50 owing, so `remaining` can be positive while
// months_left is 0.
INSTANTIATE_TEST_SUITE_P(
    Debt, StateAmounts,
    testing::Values(
        // `paid` of the state is the down payment plus what was paid after it.
        AmountsCase{"with_down_nothing_paid", instalment_debt(1'000'000, 100'000, terms(250'000)), 0, 100'000,
                    900'000, 4, {0, 0, 0, 0}},
        AmountsCase{"with_down_partly_paid", instalment_debt(1'000'000, 100'000, terms(250'000)), 300'000, 400'000,
                    600'000, 3, {250'000, 50'000, 0, 0}},
        AmountsCase{"with_down_last_partial", instalment_debt(1'000'000, 100'000, terms(250'000)), 850'000, 950'000,
                    50'000, 1, {250'000, 250'000, 250'000, 100'000}},
        AmountsCase{"with_down_paid_exactly", instalment_debt(1'000'000, 100'000, terms(250'000)), 900'000,
                    1'000'000, 0, 0, {250'000, 250'000, 250'000, 150'000}},
        AmountsCase{"no_down_partly_paid", instalment_debt(1'000'000, 0, terms(250'000)), 300'000, 300'000, 700'000,
                    3, {250'000, 50'000, 0, 0}},
        AmountsCase{"no_down_nothing", instalment_debt(1'000'000, 0, terms(250'000)), 0, 0, 1'000'000, 4,
                    {0, 0, 0, 0}},
        AmountsCase{"down_equals_total", instalment_debt(1'000'000, 1'000'000, terms(250'000)), 0, 1'000'000, 0, 0,
                    {}},
        // A refund below the down payment: the schedule fills nothing.
        AmountsCase{"refund_below_zero", instalment_debt(1'000, 200, terms(400)), -50, 150, 850, 2, {0, 0}},
        // The schedule follows what is owed now (an addition raised the total).
        AmountsCase{"schedule_follows_total", instalment_debt(1'250'000, 100'000, terms(250'000)), 250'000, 350'000,
                    900'000, 4, {250'000, 0, 0, 0, 0}},
        // The total fell below the down payment (a discount) and a refund
        // balances it: nothing to schedule.
        AmountsCase{"total_below_down_after_refund", instalment_debt(100, 150, terms(50)), -100, 50, 50, 0, {}},
        AmountsCase{"open_with_down", open_debt(1'000, 300, std::nullopt), 200, 500, 500, 0, {}},
        AmountsCase{"open_refund", open_debt(1'000, 300, std::nullopt), -300, 0, 1'000, 0, {}},
        AmountsCase{"total_zero", instalment_debt(0, 0, terms(1)), 0, 0, 0, 0, {}},
        // Near the int64_t limits, nothing wraps.
        AmountsCase{"int64_max_paid_in_full", instalment_debt(kMax, 0, terms(kMax / 2 + 1)), kMax, kMax, 0, 0,
                    {kMax / 2 + 1, kMax / 2}},
        AmountsCase{"int64_max_down_and_paid", instalment_debt(kMax, kMax - 5, terms(2)), 5, kMax, 0, 0, {2, 2, 1}},
        AmountsCase{"int64_max_down_refund", instalment_debt(kMax, kMax, terms(1)), kMin + 1, 0, kMax, 0, {}}),
    [](const testing::TestParamInfo<AmountsCase>& i) { return std::string(i.param.name); });

// 300'000 fills November and puts 50'000 into January, December being skipped. On 22 January the
// alert date has passed and the due date has not, so the debt is orange with no arrears, and
// January, February and March are still left to pay.
TEST(State, ScheduleCarriesItsDates) {
  auto s = compute_debt_state(instalment_debt(1'000'000, 100'000, terms(250'000, 2026, 11, 20, 25, {{2026, 12}})),
                              300'000, ymd(2027, 1, 22));
  ASSERT_TRUE(s.has_value());
  const std::vector<Installment> expected = {
      {1, 2026, 11, 250'000, 250'000, ymd(2026, 11, 25), ymd(2026, 11, 20)},
      {2, 2027, 1, 250'000, 50'000, ymd(2027, 1, 25), ymd(2027, 1, 20)},
      {3, 2027, 2, 250'000, 0, ymd(2027, 2, 25), ymd(2027, 2, 20)},
      {4, 2027, 3, 150'000, 0, ymd(2027, 3, 25), ymd(2027, 3, 20)},
  };
  EXPECT_EQ(s->schedule, expected);
  EXPECT_EQ(s->status, DebtStatus::orange);
  EXPECT_EQ(s->arrears, 0);
  EXPECT_EQ(s->months_left, 3u);
}

// 900'000 is what 1'000'000 less 100'000 leaves, so it is the largest payment accepted. One dinar
// more is refused as a whole and not cut down to fit.
TEST(State, PaymentEqualToRemainingSettlesOneMoreIsRefused) {
  const DebtInput in = instalment_debt(1'000'000, 100'000, terms(250'000));
  auto exact = compute_debt_state(in, 900'000, ymd(2026, 5, 1));
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->status, DebtStatus::settled);
  EXPECT_EQ(exact->remaining, 0);
  EXPECT_EQ(exact->arrears, 0);
  EXPECT_EQ(exact->months_left, 0u);
  auto more = compute_debt_state(in, 900'001, ymd(2026, 5, 1));
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error(), DomainRuleError::PaidAboveRemaining);
}

// Without lines nothing in the schedule can say that the debt is finished, so the settled status
// has to come from `remaining` being 0.
TEST(State, DownPaymentEqualToTotalIsSettled) {
  auto s = compute_debt_state(instalment_debt(500'000, 500'000, terms(100'000)), 0, ymd(2026, 5, 1));
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->schedule.empty());
  EXPECT_EQ(s->remaining, 0);
  EXPECT_EQ(s->paid, 500'000);
  EXPECT_EQ(s->status, DebtStatus::settled);
}

// Gives the four unread fields values that would show if they were used: taking 77 from the input
// as paid would leave arrears of 23, not 100. The whole states are compared, so a difference in
// any field fails the test.
TEST(State, CancelledFlagIsNotReadByTheCalculator) {
  DebtInput in = three_by_100();
  auto live = compute_debt_state(in, 0, ymd(2026, 3, 25));
  in.cancelled = true;
  in.customer_id = 42;
  in.original_total = 999;
  in.paid = 77;
  auto cancelled = compute_debt_state(in, 0, ymd(2026, 3, 25));
  ASSERT_TRUE(live.has_value());
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(*live, *cancelled);
  EXPECT_EQ(cancelled->status, DebtStatus::red);
}

// Includes `cancelled`, which no computed state can produce and so no other test here would print.
TEST(State, StatusNames) {
  EXPECT_EQ(status_name(DebtStatus::green), "green");
  EXPECT_EQ(status_name(DebtStatus::orange), "orange");
  EXPECT_EQ(status_name(DebtStatus::red), "red");
  EXPECT_EQ(status_name(DebtStatus::settled), "settled");
  EXPECT_EQ(status_name(DebtStatus::cancelled), "cancelled");
}

// Walks day by day across the due date. With 10 of 1'000 paid, the debt must go straight from
// green to red, and the arrears from 0 to 990.
TEST(State, OpenPlanIsNeverOrange) {
  const DebtInput in = open_debt(1'000, 0, ymd(2026, 3, 25));
  // year_month_day has no arithmetic in days, so each step goes through sys_days and converts
  // back, which also carries the walk over month ends.
  for (Date d = ymd(2026, 2, 1); d <= ymd(2026, 4, 30); d = date::sys_days(d) + date::days{1}) {
    auto s = compute_debt_state(in, 10, d);
    ASSERT_TRUE(s.has_value());
    // The comparison is strict: on the due date itself the debt is already red.
    EXPECT_EQ(s->status, d < ymd(2026, 3, 25) ? DebtStatus::green : DebtStatus::red) << d;
    EXPECT_EQ(s->arrears, d < ymd(2026, 3, 25) ? 0 : 990) << d;
    EXPECT_TRUE(s->schedule.empty());
    EXPECT_EQ(s->months_left, 0u);
  }
}

// 1'150 less 50 down gives 11 lines of 100. With 2028-02 skipped they run from 2027-11 to 2028-10,
// so the days walked begin before the first line and end after the last.
TEST(State, EveryDayOfAPlanAgreesWithTheRule) {
  // A day-by-day walk over two years of a 12-line plan with a skipped month,
  // each payment level, against the rule written out independently.
  const DebtInput in = instalment_debt(1'150, 50, terms(100, 2027, 11, 29, 31, {{2028, 2}}));
  // Supplies only the amounts and dates; the loop below fills the lines itself, so the
  // calculator's own filling is not used to check it.
  auto fresh = compute_debt_state(in, 0, ymd(2027, 1, 1));
  ASSERT_TRUE(fresh.has_value());
  ASSERT_EQ(fresh->schedule.size(), 11u);
  // The levels cover nothing paid, a single dinar, exactly one line, lines filled by half, one
  // dinar short of ten lines, one dinar short of everything, and everything.
  for (std::int64_t paid : {0, 1, 100, 150, 250, 999, 1'099, 1'100}) {
    for (Date d = ymd(2027, 10, 1); d <= ymd(2029, 2, 1); d = date::sys_days(d) + date::days{1}) {
      auto s = compute_debt_state(in, paid, d);
      ASSERT_TRUE(s.has_value());
      std::int64_t arrears = 0;
      DebtStatus want = DebtStatus::green;
      std::int64_t money = paid;
      bool red = false;
      bool orange = false;
      for (const Installment& l : fresh->schedule) {
        // Oldest first: each line takes what it asks for or whatever is left. With 150 paid, the
        // first line gets 100, the second 50 and the rest 0.
        const std::int64_t got = std::min(l.amount, money);
        money -= got;
        const bool owing = got < l.amount;
        // Arrears go by the due date alone, and the due date itself counts. For a fully paid line
        // this adds 0.
        if (l.due_date <= d) arrears += l.amount - got;
        const auto lm = date::year{l.year} / date::month{l.month};
        const auto tm = d.year() / d.month();
        // Compares months, not days: a line of November that is still owing makes the debt red
        // from 1 December on, whatever the day.
        if (owing && lm < tm) red = true;
        if (owing && lm == tm && d >= l.due_date) red = true;
        // This also holds from the due date on, so both flags can be set at once; red is asked
        // first below and wins.
        if (owing && lm == tm && d >= l.alert_date) orange = true;
      }
      // Full payment is asked first, because with nothing owing neither flag is set and the debt
      // would otherwise come out green.
      if (paid == 1'100) {
        want = DebtStatus::settled;
      } else if (red) {
        want = DebtStatus::red;
      } else if (orange) {
        want = DebtStatus::orange;
      }
      EXPECT_EQ(s->status, want) << d << " paid " << paid;
      EXPECT_EQ(s->arrears, arrears) << d << " paid " << paid;
      EXPECT_EQ(s->remaining, 1'100 - paid);
    }
  }
}

// The order of the cases is the point of the test: each shorter or empty schedule follows a
// different one, so a line, a paid part or a count that was not cleared would surface in the next
// comparison.
TEST(State, OneStateReusedForManyDebtsMatchesAFreshOne) {
  // One state written over again, as a long list is judged: a long plan,
  // then an open one, a shorter plan, a refusal, an unsorted skip list and
  // a settled plan; each result equals the fresh computation's, nothing
  // left over from the debt before.
  struct Case {
    DebtInput input;
    std::int64_t paid;
  };
  const std::vector<Case> cases = {
      {instalment_debt(1'200, 0, terms(100, 2026, 1, 20, 25)), 350},
      {open_debt(500, 100, ymd(2026, 6, 1)), 50},
      {instalment_debt(300, 0, terms(100, 2026, 5, 20, 25)), 0},
      {instalment_debt(300, 0, terms(100, 2026, 5, 20, 25)), 400},  // paid above the total: refused
      {instalment_debt(400, 0, terms(100, 2026, 4, 10, 15, {{2026, 6}, {2026, 5}})), 100},
      {open_debt(500, 0, std::nullopt), 0},
      {instalment_debt(200, 50, terms(100, 2026, 1, 20, 25)), 150},
  };
  // Declared outside the loop on purpose: whatever one debt leaves behind is still there when the
  // next one is written.
  DebtState reused;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto fresh = compute_debt_state(c.input, c.paid, ymd(2026, 6, 10));
    // This overload returns only success or failure; the state itself is in `reused`.
    auto into = compute_debt_state(c.input, c.paid, ymd(2026, 6, 10), reused);
    ASSERT_EQ(fresh.has_value(), into.has_value()) << i;
    // After a refusal `reused` is not compared, as its content then means nothing. It still goes
    // into the next case, which must overwrite it completely.
    if (!fresh) {
      EXPECT_EQ(fresh.error(), into.error()) << i;
      continue;
    }
    EXPECT_EQ(reused, *fresh) << i;
  }
}

// A debt and a payment that must be refused, whatever the day.
struct StateErrorCase {
  const char* name;
  DebtInput input;
  std::int64_t paid;
  CoreError error;
};

class StateErrors : public testing::TestWithParam<StateErrorCase> {};

// Pins the error itself, so a refusal for the wrong reason also fails.
TEST_P(StateErrors, Refused) {
  const StateErrorCase& c = GetParam();
  auto s = compute_debt_state(c.input, c.paid, ymd(2026, 6, 1));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), c.error);
}

// The terms are judged even when nothing is owed: a fully covered debt with a monthly amount of 0
// is still refused. 10 down and a refund of 11 give -1, which is AmountNotPositive; 10 down and 91
// paid give 101 of 100, which is PaidAboveRemaining. A down payment of 101 on 100 also reports
// PaidAboveRemaining, because that comparison comes before the schedule is built. kMax plus 1 does
// not fit and is AmountNotPositive, while kMax against a total of kMax - 1 fits and is simply too
// much.
INSTANTIATE_TEST_SUITE_P(
    Debt, StateErrors,
    testing::Values(
        StateErrorCase{"total_negative", instalment_debt(-1, 0, terms(100)), 0, DomainRuleError::AmountNotPositive},
        StateErrorCase{"down_negative", instalment_debt(100, -1, terms(100)), 0, DomainRuleError::AmountNotPositive},
        StateErrorCase{"open_total_negative", open_debt(-1, 0, std::nullopt), 0, DomainRuleError::AmountNotPositive},
        StateErrorCase{"monthly_zero", instalment_debt(100, 0, terms(0)), 0, DomainRuleError::AmountNotPositive},
        StateErrorCase{"monthly_zero_even_if_settled", instalment_debt(100, 100, terms(0)), 0,
                       DomainRuleError::AmountNotPositive},
        StateErrorCase{"bad_alert", instalment_debt(100, 0, terms(100, 2026, 1, 0, 25)), 0,
                       DomainRuleError::BadTermsDay},
        StateErrorCase{"alert_after_due", instalment_debt(100, 0, terms(100, 2026, 1, 26, 25)), 0,
                       DomainRuleError::BadTermsDay},
        StateErrorCase{"bad_due", instalment_debt(100, 0, terms(100, 2026, 1, 20, 32)), 0,
                       DomainRuleError::BadTermsDay},
        StateErrorCase{"bad_month", instalment_debt(100, 0, terms(100, 2026, 13)), 0, DomainRuleError::BadTermsDay},
        StateErrorCase{"bad_terms_even_if_settled", instalment_debt(100, 100, terms(100, 2026, 0)), 0,
                       DomainRuleError::BadTermsDay},
        StateErrorCase{"order_amount_before_days", instalment_debt(-1, 0, terms(100, 2026, 0)), 0,
                       DomainRuleError::AmountNotPositive},
        StateErrorCase{"order_days_before_paid", instalment_debt(100, 0, terms(100, 2026, 0)), 500,
                       DomainRuleError::BadTermsDay},
        StateErrorCase{"paid_negative", instalment_debt(100, 0, terms(100)), -1, DomainRuleError::AmountNotPositive},
        StateErrorCase{"refund_below_down", open_debt(100, 10, std::nullopt), -11, DomainRuleError::AmountNotPositive},
        StateErrorCase{"paid_above", instalment_debt(100, 10, terms(100)), 91, DomainRuleError::PaidAboveRemaining},
        StateErrorCase{"open_paid_above", open_debt(100, 0, std::nullopt), 101, DomainRuleError::PaidAboveRemaining},
        StateErrorCase{"down_above_total_paid_zero", instalment_debt(100, 101, terms(100)), 0,
                       DomainRuleError::PaidAboveRemaining},
        // Down payment + paid beyond int64_t is refused, never wrapped.
        StateErrorCase{"sum_overflows", instalment_debt(kMax, kMax, terms(100)), 1, DomainRuleError::AmountNotPositive},
        StateErrorCase{"sum_overflows_open", open_debt(kMax, 1, std::nullopt), kMax, DomainRuleError::AmountNotPositive},
        StateErrorCase{"paid_int64_min", open_debt(kMax, 0, std::nullopt), kMin, DomainRuleError::AmountNotPositive},
        StateErrorCase{"paid_int64_max_above", open_debt(kMax - 1, 0, std::nullopt), kMax,
                       DomainRuleError::PaidAboveRemaining},
        // The schedule's limit refusals come through.
        StateErrorCase{"601_lines", instalment_debt(601, 0, terms(1)), 0, kTooMany},
        StateErrorCase{"int64_max_by_one", instalment_debt(kMax, 0, terms(1)), 0, kTooMany},
        StateErrorCase{"past_9999", instalment_debt(200, 0, terms(100, 9999, 12)), 0, kYears}),
    [](const testing::TestParamInfo<StateErrorCase>& i) { return std::string(i.param.name); });

// -------------------------------------------------------------- allocation

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// One payment and the list it is spread over, with either the expected parts or the expected
// error.
struct AllocCase {
  const char* name;
  std::int64_t amount;
  // Pairs of debt id and remaining amount, in the order in which the money must go.
  Pairs debts;
  std::optional<Pairs> parts;  // none: refused with `error`
  // Read only when `parts` is empty; the default lets the accepted rows leave it out.
  DomainRuleError error = DomainRuleError::AmountNotPositive;
};

class Allocation : public testing::TestWithParam<AllocCase> {};

// The order comes from the list alone: nothing is sorted by id or amount, so ids 9, 3, 5 must come
// back as 9, 3, 5.
TEST_P(Allocation, OldestFirst) {
  const AllocCase& c = GetParam();
  auto got = allocate_payment(c.amount, c.debts);
  // Refused rows end here, before the result is dereferenced below.
  if (!c.parts) {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(*got, *c.parts);
  std::int64_t sum = 0;
  for (const auto& [id, part] : *got) {
    // A part of 0 would be a payment entry without money, so debts that take nothing must be
    // absent from the result.
    EXPECT_GT(part, 0);
    ASSERT_FALSE(__builtin_add_overflow(sum, part, &sum));
  }
  // Nothing may be lost or left over: an accepted payment is spread to the last dinar.
  EXPECT_EQ(sum, c.amount);
}

// 150 over remainings of 100, 0 and 100 gives 100 to the first, passes over the second and gives
// 50 to the third. A negative remaining neither takes money nor reduces what others can take: 61
// over 100 and -40 is accepted, although the plain sum is 60, and 101 is refused. Twice kMax / 2
// is one short of kMax, hence the refusal there. Three debts of kMax show that their total is
// never formed in a way that wraps.
INSTANTIATE_TEST_SUITE_P(
    Debt, Allocation,
    testing::Values(
        AllocCase{"worked_example", 150, {{7, 100}, {8, 0}, {9, 100}}, Pairs{{7, 100}, {9, 50}}},
        AllocCase{"all_of_it", 200, {{7, 100}, {8, 0}, {9, 100}}, Pairs{{7, 100}, {9, 100}}},
        AllocCase{"one_dinar_too_many", 201, {{7, 100}, {8, 0}, {9, 100}}, std::nullopt,
                  DomainRuleError::PaidAboveRemaining},
        AllocCase{"first_takes_all_stops_there", 100, {{1, 100}, {2, 50}}, Pairs{{1, 100}}},
        AllocCase{"within_first", 30, {{1, 100}, {2, 50}}, Pairs{{1, 30}}},
        AllocCase{"keeps_given_order", 120, {{9, 50}, {3, 50}, {5, 50}}, Pairs{{9, 50}, {3, 50}, {5, 20}}},
        AllocCase{"negative_remaining_skipped", 60, {{1, -40}, {2, 50}, {3, 50}}, Pairs{{2, 50}, {3, 10}}},
        AllocCase{"negative_not_counted_in_sum", 61, {{1, 100}, {2, -40}}, Pairs{{1, 61}}},
        AllocCase{"negative_not_offset", 101, {{1, 100}, {2, -40}}, std::nullopt,
                  DomainRuleError::PaidAboveRemaining},
        AllocCase{"one_dinar", 1, {{1, 0}, {2, 1}}, Pairs{{2, 1}}},
        AllocCase{"amount_zero", 0, {{1, 100}}, std::nullopt, DomainRuleError::AmountNotPositive},
        AllocCase{"amount_negative", -5, {{1, 100}}, std::nullopt, DomainRuleError::AmountNotPositive},
        AllocCase{"amount_int64_min", kMin, {{1, 100}}, std::nullopt, DomainRuleError::AmountNotPositive},
        AllocCase{"amount_before_list_check", 0, {}, std::nullopt, DomainRuleError::AmountNotPositive},
        AllocCase{"empty_list", 1, {}, std::nullopt, DomainRuleError::PaidAboveRemaining},
        AllocCase{"nothing_owing", 1, {{1, 0}, {2, -3}}, std::nullopt, DomainRuleError::PaidAboveRemaining},
        // Remainings whose sum is beyond int64_t never wrap.
        AllocCase{"huge_remainings", kMax, {{1, kMax}, {2, kMax}, {3, kMax}}, Pairs{{1, kMax}}},
        AllocCase{"huge_split", kMax, {{1, kMax - 1}, {2, kMax}}, Pairs{{1, kMax - 1}, {2, 1}}},
        AllocCase{"huge_short_by_one", kMax, {{1, kMax / 2}, {2, kMax / 2}}, std::nullopt,
                  DomainRuleError::PaidAboveRemaining},
        AllocCase{"huge_exact", kMax, {{1, kMax / 2}, {2, 0}, {3, kMax / 2 + 1}}, Pairs{{1, kMax / 2}, {3, kMax / 2 + 1}}},
        AllocCase{"small_amount_huge_debts", 5, {{1, kMax}, {2, kMax}}, Pairs{{1, 5}}}),
    [](const testing::TestParamInfo<AllocCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ postponement

// The schedule of `in` filled with `paid`.
std::vector<Installment> filled(const DebtInput& in, std::int64_t paid) {
  // Only the schedule is used and it does not depend on the day, so any date will do.
  auto s = compute_debt_state(in, paid, ymd(2026, 1, 1));
  // A fatal assertion cannot be used here, because it returns without a value and this function
  // has one to return.
  EXPECT_TRUE(s.has_value());
  // After a failure the caller gets an empty schedule instead of an access to a missing value.
  return s ? s->schedule : std::vector<Installment>{};
}

// A debt before its postponement, with the list and the months expected after it.
struct PostponeCase {
  const char* name;
  DebtInput input;  // instalment plan
  // Decides which line is the first still owing, and so where the added months begin.
  std::int64_t paid;
  std::uint32_t months;
  // The complete new list, old entries included, not just the added months.
  std::vector<YearMonth> result;
  std::vector<YearMonth> months_after;  // the rebuilt schedule's months
};

class Postpone : public testing::TestWithParam<PostponeCase> {};

// Goes the full way round: build and fill the schedule, postpone, rebuild with the returned list
// and compare line by line. With lines in January to April and 100 paid, postponing by 3 adds
// February, March and April, and the rebuilt lines fall in January, May, June and July.
TEST_P(Postpone, AddsMonthsFromTheFirstOwing) {
  const PostponeCase& c = GetParam();
  // Throws std::bad_variant_access for an open plan, so every row needs an instalment plan. The
  // skipped list used below is the same one the schedule is built with, as postpone_installments
  // requires.
  const auto& t = std::get<InstallmentTerms>(c.input.plan);
  const std::vector<Installment> before = filled(c.input, c.paid);
  auto got = postpone_installments(before, t.skipped, c.months);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(*got, c.result);

  // Rebuilt with the new list: paid lines keep their months, the first
  // owing line and all later ones move `months` months later.
  DebtInput moved = c.input;
  // The returned list replaces the old one. Since it already holds the old entries, appending it
  // would repeat them.
  std::get<InstallmentTerms>(moved.plan).skipped = *got;
  const std::vector<Installment> after = filled(moved, c.paid);
  EXPECT_EQ(months_of(after), c.months_after);
  // Fatal, because the loop indexes both schedules with the same position.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // A postponement changes dates only: each line keeps its amount and the money already paid
    // into it.
    EXPECT_EQ(after[i].amount, before[i].amount);
    EXPECT_EQ(after[i].paid, before[i].paid);
  }
}

// 400 owed in four instalments of 100 from 2027-01.
DebtInput four_from_jan(std::vector<YearMonth> skipped = {}) {
  // Without skipped months the lines fall in 2027-01 to 2027-04, so each 100 paid moves the first
  // owing line on by one month.
  return instalment_debt(400, 0, terms(100, 2027, 1, 20, 25, std::move(skipped)));
}

// A partly paid line counts as owing: with 150 paid, February still lacks 50 and moves. In the
// worked example the lines stand in January, February, March and May, so the first owing one is
// March; 2027-04 is already in the list and does not count towards the 2, which gives 2027-03 and
// 2027-05. Postponing a debt whose January is already skipped adds February, the same list as
// postponing by 2 at once.
INSTANTIATE_TEST_SUITE_P(
    Debt, Postpone,
    testing::Values(
        PostponeCase{"one_month_nothing_paid", four_from_jan(), 0, 1, {{2027, 1}},
                     {{2027, 2}, {2027, 3}, {2027, 4}, {2027, 5}}},
        PostponeCase{"one_month_after_two_paid", four_from_jan(), 200, 1, {{2027, 3}},
                     {{2027, 1}, {2027, 2}, {2027, 4}, {2027, 5}}},
        PostponeCase{"partly_paid_line_moves", four_from_jan(), 150, 1, {{2027, 2}},
                     {{2027, 1}, {2027, 3}, {2027, 4}, {2027, 5}}},
        PostponeCase{"several_months", four_from_jan(), 100, 3, {{2027, 2}, {2027, 3}, {2027, 4}},
                     {{2027, 1}, {2027, 5}, {2027, 6}, {2027, 7}}},
        PostponeCase{"across_new_year", instalment_debt(300, 0, terms(100, 2026, 11)), 100, 2,
                     {{2026, 12}, {2027, 1}}, {{2026, 11}, {2027, 2}, {2027, 3}}},
        // Worked example: first owing in 2027-03, 2027-04 already skipped:
        // postponing 2 adds 2027-03 and 2027-05.
        PostponeCase{"worked_example", four_from_jan({{2027, 4}}), 200, 2, {{2027, 3}, {2027, 4}, {2027, 5}},
                     {{2027, 1}, {2027, 2}, {2027, 6}, {2027, 7}}},
        // Sorted output; earlier entries and duplicates stay.
        PostponeCase{"sorted_duplicates_kept", four_from_jan({{2027, 6}, {2026, 5}, {2026, 5}}), 0, 1,
                     {{2026, 5}, {2026, 5}, {2027, 1}, {2027, 6}}, {{2027, 2}, {2027, 3}, {2027, 4}, {2027, 5}}},
        PostponeCase{"twice_in_a_row_equals_two", four_from_jan({{2027, 1}}), 0, 1, {{2027, 1}, {2027, 2}},
                     {{2027, 3}, {2027, 4}, {2027, 5}, {2027, 6}}},
        // A postponement reaching exactly 9999-12 is allowed.
        PostponeCase{"reaches_9999_12", instalment_debt(200, 0, terms(100, 9999, 10)), 0, 1, {{9999, 10}},
                     {{9999, 11}, {9999, 12}}}),
    [](const testing::TestParamInfo<PostponeCase>& i) { return std::string(i.param.name); });

// Both ways of having nothing owing: no lines at all, and four lines filled by 400. The skipped
// list makes no difference to the refusal.
TEST(PostponeErrors, NothingToPostpone) {
  const std::vector<YearMonth> skipped = {{2027, 2}};
  auto empty = postpone_installments({}, skipped, 1);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), DomainRuleError::NothingToPostpone);
  auto all_paid = postpone_installments(filled(four_from_jan(), 400), {}, 1);
  ASSERT_FALSE(all_paid.has_value());
  EXPECT_EQ(all_paid.error(), DomainRuleError::NothingToPostpone);
}

// The limit is checked on the moved lines as well as on the added months, and each part of this
// test reaches it in a different way.
TEST(PostponeErrors, PastYear9999IsRefused) {
  const CoreError beyond = CoreError::message(std::string(kPostponeBeyondText));
  // The last instalment would move past 9999-12.
  const auto s = filled(instalment_debt(200, 0, terms(100, 9999, 10)), 0);
  // The lines stand in October and November of 9999. Skipping October and November puts them in
  // December and in 10000-01, so the second is refused; a postponement by one month still fits.
  auto two = postpone_installments(s, {}, 2);
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error(), beyond);
  // The appended months themselves would pass 9999 (and a huge count
  // stops at once instead of walking billions of months).
  const auto last = filled(instalment_debt(100, 0, terms(100, 9999, 12)), 0);
  // The single line stands in 9999-12. For 1 the added month is 9999-12 itself, which is within
  // the range, and the refusal comes from the line that would have to move to 10000-01. For
  // 4'000'000'000 the second added month is already out of range.
  for (std::uint32_t months : {1u, 4'000'000'000u}) {
    auto got = postpone_installments(last, {}, months);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), beyond);
  }
  // Paid lines do not count; only the owing ones move.
  const auto paid_first = filled(instalment_debt(200, 0, terms(100, 9999, 11)), 100);
  // The paid November line would stay where it is, but the owing December line has no later month
  // to go to.
  auto moved = postpone_installments(paid_first, {}, 1);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), beyond);
}

// With 0 months nothing is added, yet the list still comes back sorted, so the result can differ
// from the input in order.
TEST(PostponeErrors, ZeroMonthsGivesTheSortedList) {
  const std::vector<YearMonth> skipped = {{2027, 3}, {2026, 1}};
  // The temporary schedule lives until the end of this statement, and the returned list is a
  // vector of its own, so it can be read afterwards.
  auto got = postpone_installments(filled(four_from_jan(), 0), skipped, 0);
  ASSERT_TRUE(got.has_value());
  // The outer parentheses keep the preprocessor from splitting the macro's argument at the commas
  // inside the braces.
  EXPECT_EQ(*got, (std::vector<YearMonth>{{2026, 1}, {2027, 3}}));
}

}  // namespace
}  // namespace dremo
