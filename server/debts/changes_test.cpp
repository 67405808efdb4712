// Debt changes worked out in memory: the amount rules of each kind, new
// terms, postponement and its clearing, the limits a changed schedule must
// keep, the stored text forms, and the month arithmetic of the summary.
#include "debts/changes.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dremo::debts {
namespace {

// Checks the arithmetic and refusals of debt changes on inputs built in memory, with no database
// or request involved. Small builders make a DebtInput and the requested TermsBody, a TestClock
// pinned to one day supplies "today", and the result of project_change is compared with an exact
// total, plan or message text. Tables of cases cover the amount rules, the refusals and the sums
// due by a month's end, while single tests follow plans that carry over from one change to the
// next. Because project_change gives a new input and leaves its argument alone, cases can share
// the constants below.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Builds the date without validating it: the date library accepts 30 February here, so callers
// must pass real calendar days.
Date ymd(int y, unsigned m, unsigned d) { return date::year{y} / date::month{m} / date::day{d}; }

// Noon of that day at +03:00.
TestClock clock_on(Date day) {
  // Noon at +03:00 is 09:00 UTC on the same date, so the local day stays the given one for any
  // offset from -09:00 to +14:00. The parse result is dereferenced unchecked, which relies on
  // day_text giving a well-formed date.
  auto t = parse_rfc3339(day_text(day) + "T12:00:00+03:00");
  return TestClock(*t);
}

// Fixes the alert on day 20 and the due date on day 25. RepeatedTermsAreNoChange repeats these two
// numbers in its request, so changing them here means changing them there.
InstallmentTerms monthly(std::int64_t amount, std::int32_t year, std::uint32_t month,
                         std::vector<YearMonth> skipped = {}) {
  return {.skipped = std::move(skipped), .monthly = amount, .alert_day = 20, .due_day = 25,
          .first_year = year, .first_month = month};
}

// What remains is total less down payment less paid. The fields not named, `cancelled` among them,
// keep their defaults.
DebtInput instalments(std::int64_t total, std::int64_t down, std::int64_t paid, InstallmentTerms t) {
  return {.plan = std::move(t), .total = total, .down_payment = down, .paid = paid};
}

DebtInput open_debt(std::int64_t total, std::int64_t down, std::int64_t paid, std::optional<Date> due) {
  return {.plan = OpenTerms{due}, .total = total, .down_payment = down, .paid = paid};
}

// Terms as a request gives them.
TermsBody asked(std::optional<std::int64_t> monthly, std::optional<std::uint32_t> alert_day,
                std::optional<std::uint32_t> due_day, std::optional<std::int32_t> first_year = std::nullopt,
                std::optional<std::uint32_t> first_month = std::nullopt) {
  // A field left empty means the request did not mention it, which differs from a zero:
  // project_change then keeps the stored first month, or picks one for a debt that had no
  // instalments.
  TermsBody t;
  t.monthly = monthly;
  t.alert_day = alert_day;
  t.due_day = due_day;
  t.first_year = first_year;
  t.first_month = first_month;
  return t;
}
TermsBody plan_only(std::string plan) {
  TermsBody t;
  t.plan = std::move(plan);
  return t;
}

// An accepted change becomes the word "accepted", so a case that should have been refused fails as
// a readable text mismatch instead of calling error() on a result that holds a value.
std::string error_of(const Result<DebtInput>& r) { return r ? std::string("accepted") : r.error().message(); }

// A parameterised case's name: its `name` with every other character an underscore.
template <typename Info>
std::string case_name(const Info& info) {
  std::string n;
  // GoogleTest allows only letters, digits and underscores here, so "discount of 0" becomes
  // "discount_of_0". Names must still be unique within a suite after the replacement. The cast
  // matters because isalnum is undefined for a negative char.
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

// --- amounts --------------------------------------------------------------

struct AmountCase {
  const char* name;
  DebtInput input;
  Change change;
  std::string error;                       // empty: accepted
  // Left at 0 in refused cases, where it is not read.
  std::int64_t total_after = 0;            // when accepted
};

class DebtsChangeAmounts : public ::testing::TestWithParam<AmountCase> {};

TEST_P(DebtsChangeAmounts, RuleAndNewTotal) {
  const AmountCase& c = GetParam();
  auto clock = clock_on(ymd(2026, 6, 15));
  auto after = project_change(c.input, c.change, clock);
  if (c.error.empty()) {
    // These must be ASSERTs, since the following lines dereference the result. The streamed
    // error() is evaluated only on failure, when there is an error to read.
    ASSERT_TRUE(after) << c.name << ": " << after.error().message();
    EXPECT_EQ(after->total, c.total_after) << c.name;
    // A change moves the total alone; money already received, as down payment or as payments, has
    // to come through untouched.
    EXPECT_EQ(after->down_payment, c.input.down_payment) << c.name;
    EXPECT_EQ(after->paid, c.input.paid) << c.name;
  } else {
    ASSERT_FALSE(after) << c.name;
    // Every refusal in the table shares this status, so the message is what tells the rules apart.
    EXPECT_EQ(after.error().status(), 422u) << c.name;
    EXPECT_EQ(after.error().message(), c.error) << c.name;
  }
}

// The customer has handed over 10000 + 30000 = 40000, which leaves 60000. Those two figures are
// the limits the discount and correction cases sit on.
const DebtInput kDebt = instalments(100000, 10000, 30000, monthly(10000, 2026, 7));
// Paid 200 more than its total. The discount case on it expects a remaining of 0 in the message,
// not -200.
const DebtInput kOverpaid = open_debt(1000, 0, 1200, std::nullopt);

// Takes the debt by value, so kDebt itself stays open for the other cases.
DebtInput cancelled(DebtInput d) {
  d.cancelled = true;
  return d;
}

// Limits are tested in pairs: a discount of 60000 brings the total to 40000, exactly what was
// received, and 60001 is refused; a correction of -60000 passes and -60001 does not. A correction
// to 0 is refused even with nothing paid, since a total must stay positive. Kinds are
// case-sensitive, so "Addition" is unknown. The cancelled cases also carry a zero amount or an
// unknown kind, which proves that cancellation is judged before both.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DebtsChangeAmounts,
    ::testing::Values(
        AmountCase{"addition", kDebt, {.kind = "addition", .amount = 5000}, "", 105000},
        AmountCase{"addition of 0", kDebt, {.kind = "addition", .amount = 0}, "المبلغ يجب أن يكون أكبر من صفر"},
        AmountCase{"addition past the 64-bit range", instalments(1, 0, 0, monthly(1, 2026, 7)),
                   {.kind = "addition", .amount = kMax}, std::string(kAmountOutOfRangeText)},
        AmountCase{"discount of the whole remaining", kDebt, {.kind = "discount", .amount = 60000}, "", 40000},
        AmountCase{"discount one above the remaining", kDebt, {.kind = "discount", .amount = 60001},
                   "الخصم أكبر من الباقي على الدين (60000 د.ع)"},
        AmountCase{"discount on a debt paid beyond its total", kOverpaid, {.kind = "discount", .amount = 1},
                   "الخصم أكبر من الباقي على الدين (0 د.ع)"},
        AmountCase{"discount of 0", kDebt, {.kind = "discount", .amount = 0}, "المبلغ يجب أن يكون أكبر من صفر"},
        AmountCase{"correction down to what was paid", kDebt, {.kind = "correction", .amount = -60000}, "", 40000},
        AmountCase{"correction one below what was paid", kDebt, {.kind = "correction", .amount = -60001},
                   "الزبون دفع 40000 د.ع؛ لا يصير الدين أقل من ذلك"},
        AmountCase{"correction to 0 with nothing paid", instalments(5000, 0, 0, monthly(1000, 2026, 7)),
                   {.kind = "correction", .amount = -5000}, "المبلغ يجب أن يكون أكبر من صفر"},
        AmountCase{"correction up", kDebt, {.kind = "correction", .amount = 2500}, "", 102500},
        AmountCase{"correction that changes nothing", kDebt, {.kind = "correction", .amount = 0},
                   "التصحيح لا يغيّر المبلغ"},
        AmountCase{"unknown kind", kDebt, {.kind = "Addition", .amount = 5}, "نوع التغيير: إضافة أو خصم أو تصحيح"},
        AmountCase{"cancelled before the amount is looked at", cancelled(kDebt), {.kind = "addition", .amount = 0},
                   "هذا الدين ملغى"},
        AmountCase{"cancelled, any kind", cancelled(kDebt), {.kind = "nonsense"}, "هذا الدين ملغى"}),
    case_name<::testing::TestParamInfo<AmountCase>>);

// --- terms, postponement ----------------------------------------------------

TEST(DebtsChangeTerms, OpenPlanClearsInstalmentFieldsAndPostponements) {
  auto clock = clock_on(ymd(2026, 6, 15));
  DebtInput d = instalments(50000, 0, 0, monthly(10000, 2026, 7, {{2026, 8}}));
  // The amount is 0, yet the correction is accepted because it brings terms; without terms or a
  // postponement the same amount is refused as changing nothing.
  auto after = project_change(d, {.kind = "correction", .terms = plan_only("open")}, clock);
  ASSERT_TRUE(after) << after.error().message();
  const auto* open = std::get_if<OpenTerms>(&after->plan);
  // Stops here if the plan still holds instalments, as the pointer would then be null.
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->due_date);
  EXPECT_TRUE(terms_changed(d.plan, after->plan));
}

TEST(DebtsChangeTerms, InstalmentTermsKeepFirstMonthAndPostponements) {
  auto clock = clock_on(ymd(2026, 6, 15));
  DebtInput d = instalments(50000, 0, 0, monthly(10000, 2026, 7, {{2026, 8}}));
  // No first year or month is given, so July 2026 and the skipped August must survive from the
  // stored plan while the amount and days are replaced.
  TermsBody t = asked(5000, 1, 5);
  auto after = project_change(d, {.kind = "correction", .terms = t}, clock);
  ASSERT_TRUE(after) << after.error().message();
  const auto& now = std::get<InstallmentTerms>(after->plan);
  EXPECT_EQ(now.first_year, 2026);
  EXPECT_EQ(now.first_month, 7u);
  EXPECT_EQ(now.skipped, (std::vector<YearMonth>{{2026, 8}}));
  EXPECT_EQ(now.monthly, 5000);
  EXPECT_EQ(now.alert_day, 1u);
}

TEST(DebtsChangeTerms, OpenDebtToInstalmentsStartsNextMonthFromDecember) {
  // The last day of December makes "next month" cross the year: the plan has to start in 2027-01,
  // not in month 13 or in January 2026.
  auto clock = clock_on(ymd(2026, 12, 31));
  DebtInput d = open_debt(50000, 0, 0, ymd(2027, 3, 1));
  // The first month counts only together with a year. Were the 5 used, the plan would start in May
  // instead of January.
  TermsBody t = asked(10000, 20, 25, std::nullopt, 5);  // a lone month is ignored
  auto after = project_change(d, {.kind = "correction", .terms = t}, clock);
  ASSERT_TRUE(after) << after.error().message();
  const auto& now = std::get<InstallmentTerms>(after->plan);
  EXPECT_EQ(now.first_year, 2027);
  EXPECT_EQ(now.first_month, 1u);
  EXPECT_TRUE(now.skipped.empty());
}

TEST(DebtsChangeTerms, RepeatedTermsAreNoChange) {
  auto clock = clock_on(ymd(2026, 6, 15));
  DebtInput d = instalments(50000, 0, 0, monthly(10000, 2026, 7, {{2026, 8}}));
  // Same amount and days as monthly() gives, with the first month left out. The result must
  // compare equal to the stored plan, skipped month included, so that repeating the terms is not
  // taken for a change.
  TermsBody same = asked(10000, 20, 25);
  auto after = project_change(d, {.kind = "correction", .terms = same}, clock);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_FALSE(terms_changed(d.plan, after->plan));
}

TEST(DebtsChangeTerms, TwoPostponementsOfOneMonthSkipTwoMonthsAndTheScheduleResumes) {
  auto clock = clock_on(ymd(2026, 6, 15));
  DebtInput d = instalments(30000, 0, 0, monthly(10000, 2026, 7));
  Change one{.kind = "correction", .postpone_months = 1};
  auto first = project_change(d, one, clock);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(std::get<InstallmentTerms>(first->plan).skipped, (std::vector<YearMonth>{{2026, 7}}));
  // Starts from the result of the first postponement. July is already skipped, so the next month
  // to skip is August; skipping July twice would leave the schedule where it was.
  auto second = project_change(*first, one, clock);
  ASSERT_TRUE(second) << second.error().message();
  const auto& skipped = std::get<InstallmentTerms>(second->plan).skipped;
  EXPECT_EQ(skipped, (std::vector<YearMonth>{{2026, 7}, {2026, 8}}));
  EXPECT_EQ(skipped_months_text(skipped), "2026-07,2026-08");

  // 30000 at 10000 a month is three instalments. Postponing drops none of them: July and August
  // are passed over and the three lines land in September, October and November.
  auto state = compute_debt_state(*second, 0, ymd(2026, 6, 15));
  ASSERT_TRUE(state);
  std::vector<YearMonth> months;
  for (const auto& line : state->schedule) months.push_back({line.year, line.month});
  EXPECT_EQ(months, (std::vector<YearMonth>{{2026, 9}, {2026, 10}, {2026, 11}}));

  auto cleared = project_change(*second, {.kind = "correction", .clear_postponed = true}, clock);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(std::get<InstallmentTerms>(cleared->plan).skipped.empty());
  EXPECT_TRUE(terms_changed(second->plan, cleared->plan));
  // Clearing when nothing is postponed is accepted, not refused as an empty correction, but the
  // plan then counts as unchanged.
  auto cleared_again = project_change(*cleared, {.kind = "correction", .clear_postponed = true}, clock);
  ASSERT_TRUE(cleared_again);
  EXPECT_FALSE(terms_changed(cleared->plan, cleared_again->plan));
}

struct RefusalCase {
  const char* name;
  DebtInput input;
  Change change;
  std::string error;
};

class DebtsChangeRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DebtsChangeRefusals, Refused) {
  const RefusalCase& c = GetParam();
  auto clock = clock_on(ymd(2026, 6, 15));
  EXPECT_EQ(error_of(project_change(c.input, c.change, clock)), c.error) << c.name;
}

// The schedule limits are approached from both sides. 600 at 1 a month is 600 lines, so adding 1
// makes 601; 601 in one instalment becomes 601 lines when the monthly amount drops to 1. For the
// year limit, two instalments from December 9999 would put the second in 10000, and skipping
// November and December 9999 would push the first one there. The bad days have the alert on 10,
// after the due day 5.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DebtsChangeRefusals,
    ::testing::Values(
        RefusalCase{"postpone an open debt", open_debt(5000, 0, 0, std::nullopt),
                    {.kind = "correction", .postpone_months = 1}, "التأجيل للديون بالأقساط فقط"},
        RefusalCase{"clear an open debt", open_debt(5000, 0, 0, std::nullopt),
                    {.kind = "correction", .clear_postponed = true}, "التأجيل للديون بالأقساط فقط"},
        RefusalCase{"postpone a paid-off debt", instalments(5000, 0, 5000, monthly(1000, 2026, 1)),
                    {.kind = "correction", .postpone_months = 1}, "لا أقساط باقية لتأجيلها"},
        RefusalCase{"terms without a monthly amount", instalments(5000, 0, 0, monthly(1000, 2026, 7)),
                    {.kind = "correction", .terms = asked(std::nullopt, 1, 2)},
                    "اكتب القسط الشهري، أو اختر «على الحساب»"},
        RefusalCase{"bad terms days", instalments(5000, 0, 0, monthly(1000, 2026, 7)),
                    {.kind = "correction", .terms = asked(1000, 10, 5)},
                    "يوم التنبيه يجب أن يكون بين 1 و 31 وقبل أو يساوي يوم الاستحقاق"},
        RefusalCase{"addition that makes 601 instalments", instalments(600, 0, 0, monthly(1, 2026, 7)),
                    {.kind = "addition", .amount = 1}, std::string(kTooManyInstallmentsText)},
        RefusalCase{"monthly amount that makes 601 instalments", instalments(601, 0, 0, monthly(601, 2026, 7)),
                    {.kind = "correction", .terms = asked(1, 1, 2)},
                    std::string(kTooManyInstallmentsText)},
        RefusalCase{"first month past the year 9999", instalments(2000, 0, 0, monthly(1000, 2026, 7)),
                    {.kind = "correction",
                     .terms = asked(1000, 1, 2, 9999, 12)},
                    std::string(kScheduleYearText)},
        RefusalCase{"postponement past the year 9999", instalments(2000, 0, 0, monthly(1000, 9999, 11)),
                    {.kind = "correction", .postpone_months = 2}, std::string(kPostponeBeyondText)},
        RefusalCase{"plan text", instalments(2000, 0, 0, monthly(1000, 2026, 7)),
                    {.kind = "correction", .terms = plan_only("weekly")}, "طريقة السداد: أقساط أو على الحساب"}),
    case_name<::testing::TestParamInfo<RefusalCase>>);

// --- text forms, the change body ---------------------------------------------

TEST(DebtsTextForms, PostponedMonthsZeroPadded) {
  EXPECT_EQ(skipped_months_text(std::vector<YearMonth>{}), "");
  EXPECT_EQ(skipped_months_text(std::vector<YearMonth>{{2027, 3}}), "2027-03");
  // The year 987 shows the padding to four digits; without it the stored text would have a shorter
  // year field. The list is written in the order given, unsorted.
  EXPECT_EQ(skipped_months_text(std::vector<YearMonth>{{2027, 2}, {2027, 3}, {987, 12}}), "2027-02,2027-03,0987-12");
}

TEST(DebtsChangeReader, DefaultsAndNullTerms) {
  // A null `terms` must read the same as a missing one, as no new terms, whereas the number 5 in
  // the loop below is refused.
  auto body = Body::of(Json::parse(R"({"kind":"correction","terms":null})"));
  ASSERT_TRUE(body);
  auto change = read_change(*body);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->amount, 0);
  EXPECT_FALSE(change->terms);
  EXPECT_EQ(change->postpone_months, 0u);
  EXPECT_FALSE(change->clear_postponed);
  auto no_kind = Body::of(Json::parse(R"({"amount":5})"));
  EXPECT_FALSE(read_change(*no_kind));
  // One wrong value for each optional field other than the amount: a number for an object, a
  // negative count, a day February does not have, and 1 for a boolean, which is not converted to
  // true.
  for (const char* bad : {R"({"kind":"correction","terms":5})", R"({"kind":"correction","postpone_months":-1})",
                          R"({"kind":"correction","terms":{"due_date":"2027-02-30"}})",
                          R"({"kind":"correction","clear_postponed":1})"}) {
    auto refused = read_change(*Body::of(Json::parse(bad)));
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().status, 422u) << bad;
  }
}

// --- the summary's month ------------------------------------------------------

TEST(DebtsSummaryMonth, LastDayOfTheMonth) {
  // The first and last day of a month must give the same answer. February needs both a common year
  // (2027) and a leap year (2028), and December must not slip into the next year.
  EXPECT_EQ(month_end(ymd(2027, 1, 31)), ymd(2027, 1, 31));
  EXPECT_EQ(month_end(ymd(2027, 1, 1)), ymd(2027, 1, 31));
  EXPECT_EQ(month_end(ymd(2027, 2, 10)), ymd(2027, 2, 28));
  EXPECT_EQ(month_end(ymd(2028, 2, 10)), ymd(2028, 2, 29));
  EXPECT_EQ(month_end(ymd(2026, 12, 5)), ymd(2026, 12, 31));
  EXPECT_EQ(month_end(ymd(2026, 4, 30)), ymd(2026, 4, 30));
}

struct DueCase {
  const char* name;
  DebtInput input;
  Date today;
  std::int64_t due;
};

class DebtsSummaryDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(DebtsSummaryDue, DueByTheMonthEnd) {
  const DueCase& c = GetParam();
  // The horizon is the end of today's month, so an instalment due later this month already counts,
  // while one due on the 1st of the next does not.
  auto due = due_by(c.input, c.today, month_end(c.today));
  ASSERT_TRUE(due) << c.name;
  EXPECT_EQ(*due, c.due) << c.name;
}

// The alert is on day 1 because it may not be later than the due day, and cases here are due as
// early as the 1st; the 20 of monthly() would make those terms invalid.
InstallmentTerms days(std::int32_t year, std::uint32_t month, std::uint32_t due_day) {
  return {.skipped = {}, .monthly = 10000, .alert_day = 1, .due_day = due_day, .first_year = year, .first_month = month};
}

// Payments are taken off the unpaid instalments: November, December and January make 30000, less
// 5000 paid gives 25000. A due day of 31 becomes the 28th or 29th in February and so stays within
// the month. An open debt counts whole or not at all: 50000 less 5000 down and 5000 paid is 40000
// once its date falls within the month, and 0 without a date. Overpayment gives 0, not a negative
// sum that would lower a summary.
INSTANTIATE_TEST_SUITE_P(
    Debts, DebtsSummaryDue,
    ::testing::Values(
        // Due on the 31st: the January instalment falls on the month's last day.
        DueCase{"due on the last day of January", instalments(30000, 0, 0, days(2027, 1, 31)), ymd(2027, 1, 10), 10000},
        // Due on the 1st of the next month: not this month.
        DueCase{"due on the first of next month", instalments(30000, 0, 0, days(2027, 2, 1)), ymd(2027, 1, 31), 0},
        DueCase{"February clamps to the 28th", instalments(30000, 0, 0, days(2027, 2, 31)), ymd(2027, 2, 1), 10000},
        DueCase{"leap February", instalments(30000, 0, 0, days(2028, 2, 31)), ymd(2028, 2, 29), 10000},
        DueCase{"earlier unpaid months count", instalments(50000, 0, 5000, days(2026, 11, 10)), ymd(2027, 1, 20),
                25000},
        DueCase{"partly paid this month", instalments(30000, 0, 4000, days(2027, 1, 10)), ymd(2027, 1, 5), 6000},
        DueCase{"open, due the 15th", open_debt(50000, 5000, 5000, ymd(2027, 1, 15)), ymd(2027, 1, 2), 40000},
        DueCase{"open, due next month", open_debt(50000, 0, 0, ymd(2027, 2, 1)), ymd(2027, 1, 2), 0},
        DueCase{"open, no due date", open_debt(50000, 0, 0, std::nullopt), ymd(2027, 1, 2), 0},
        DueCase{"open, paid above what it owes", open_debt(50000, 0, 60000, ymd(2027, 1, 2)), ymd(2027, 1, 2), 0}),
    case_name<::testing::TestParamInfo<DueCase>>);

}  // namespace
}  // namespace dremo::debts
