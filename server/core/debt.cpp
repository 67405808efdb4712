/*
 * Works out what a debt looks like today from its terms, the money paid and the date, keeping
 * nothing between calls. For an instalment plan, compute_debt_state lays out the schedule around
 * the skipped months, spreads the payments over it oldest first, and reads arrears and status off
 * the filled lines; an open debt has no schedule and depends on its due date. Postponing takes
 * such a filled schedule and returns a longer list of skipped months, from which the next schedule
 * can be built. A separate function splits one payment over several debts.
 */
#include "core/debt.h"

#include <algorithm>
#include <string>

#include "core/money.h"

namespace dremo {
namespace {

// A calendar month during a walk. The year is kept wide so that stepping can
// never overflow; every walk stops once the year passes kMaxScheduleYear.
struct Cursor {
  std::int64_t year;
  std::uint32_t month;
};

Cursor next_month(Cursor c) {
  if (c.month >= 12) return {c.year + 1, 1};
  return {c.year, c.month + 1};
}

// The skipped months, sorted for lookup (copied only when the list given
// is not sorted already).
class SkipSet {
 public:
  // A sorted list is only borrowed, so it must outlive this object. Otherwise `months_` views the
  // sorted `copy_`.
  explicit SkipSet(std::span<const YearMonth> skipped) : months_(skipped) {
    if (!std::is_sorted(skipped.begin(), skipped.end())) {
      copy_.assign(skipped.begin(), skipped.end());
      std::sort(copy_.begin(), copy_.end());
      months_ = copy_;
    }
  }
  // A copied object would have `months_` still viewing the `copy_` of the first one, and dangling
  // once that is gone.
  SkipSet(const SkipSet&) = delete;
  SkipSet& operator=(const SkipSet&) = delete;
  bool contains(Cursor c) const {
    if (months_.empty()) return false;
    // A year outside int32_t cannot be in the list.
    if (c.year < INT32_MIN || c.year > INT32_MAX) return false;
    return std::binary_search(months_.begin(), months_.end(),
                              YearMonth{static_cast<std::int32_t>(c.year), c.month});
  }

 private:
  std::vector<YearMonth> copy_;
  std::span<const YearMonth> months_;
};

bool year_in_range(std::int64_t year) { return year >= kMinScheduleYear && year <= kMaxScheduleYear; }

// Day `day` of the month, or the month's last day when it is shorter. The
// year must be in range and the month 1-12, day 1-31.
Date clamped_day(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  const date::year y{static_cast<int>(year)};
  const date::month m{month};
  // Day 31 becomes 30 in April and 29 in February 2024, so a line never slips into the next month.
  const date::day last = date::year_month_day_last{y, date::month_day_last{m}}.day();
  const date::day d{day};
  return Date{y, m, d < last ? d : last};
}

// The alert may fall on the due day but not after it. Clamping keeps that order: alert 30 and due
// 31 both become 28 in a common February.
bool bad_terms(std::uint32_t alert_day, std::uint32_t due_day, std::uint32_t first_month) {
  return alert_day < 1 || alert_day > 31 || due_day < 1 || due_day > 31 || alert_day > due_day ||
         first_month < 1 || first_month > 12;
}

std::unexpected<CoreError> fail(DomainRuleError e) { return std::unexpected(CoreError(e)); }
std::unexpected<CoreError> fail(std::string_view text) {
  return std::unexpected(CoreError::message(std::string(text)));
}

// Writes every field, since `s` may still hold the state of another debt. The due day itself
// already counts as late, and without a due date the debt is never in arrears.
void open_state(const OpenTerms& open, std::int64_t paid_so_far, std::int64_t remaining, Date today, DebtState& s) {
  s.schedule.clear();
  s.months_left = 0;
  s.paid = paid_so_far;
  s.remaining = remaining;
  if (open.due_date && *open.due_date <= today) {
    s.arrears = remaining;
    s.status = DebtStatus::red;
  } else {
    s.arrears = 0;
    s.status = DebtStatus::green;
  }
  // Comes last so that a fully paid debt whose due date has passed ends as settled, not red.
  if (remaining == 0) s.status = DebtStatus::settled;
}

}  // namespace

std::string_view status_name(DebtStatus status) noexcept {
  switch (status) {
    case DebtStatus::green: return "green";
    case DebtStatus::orange: return "orange";
    case DebtStatus::red: return "red";
    case DebtStatus::settled: return "settled";
    case DebtStatus::cancelled: return "cancelled";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

namespace {

// build_schedule into `schedule` (cleared first, its capacity kept).
CoreResult<void> fill_schedule(const InstallmentPlan& plan, std::span<const YearMonth> skipped,
                               std::vector<Installment>& schedule) {
  schedule.clear();
  if (plan.total < 1 || plan.monthly < 1 || plan.down_payment < 0) return fail(DomainRuleError::AmountNotPositive);
  if (plan.down_payment > plan.total) return fail(DomainRuleError::DownPaymentAboveTotal);
  if (bad_terms(plan.alert_day, plan.due_day, plan.first_month)) return fail(DomainRuleError::BadTermsDay);

  // 0 <= down_payment <= total, so the difference cannot overflow; the
  // rounded-up quotient is formed without adding monthly - 1.
  const std::int64_t rest = plan.total - plan.down_payment;
  // With total 1,000, down payment 100 and monthly 400, the rest is 900 and n is 2 + 1 = 3; the
  // amounts come out as 400, 400 and 100.
  const std::int64_t n = rest / plan.monthly + (rest % plan.monthly != 0 ? 1 : 0);
  // Must precede the reserve below, or a huge total with a tiny monthly amount would ask for
  // memory for every line.
  if (n > static_cast<std::int64_t>(kMaxInstallments)) return fail(kTooManyInstallmentsText);

  // The down payment covers the whole total: an empty schedule, not a refusal.
  if (n == 0) return {};
  schedule.reserve(static_cast<std::size_t>(n));

  const SkipSet skip(skipped);
  Cursor cur{plan.first_year, plan.first_month};
  for (std::int64_t k = 1; k <= n; ++k) {
    while (true) {
      // Tested on every step, so a long run of skipped months can't carry the walk past the last
      // year.
      if (cur.year > kMaxScheduleYear) return fail(kScheduleYearText);
      if (!skip.contains(cur)) break;
      cur = next_month(cur);
    }
    // The upper end was tested in the loop above, so this catches a first year that is too early,
    // before clamped_day relies on it.
    if (!year_in_range(cur.year)) return fail(kScheduleYearText);
    // monthly * (n - 1) < rest, so neither the product nor the difference
    // can overflow, and the last amount lies in 1..monthly.
    const std::int64_t amount = k < n ? plan.monthly : rest - plan.monthly * (n - 1);
    schedule.push_back(Installment{
        .seq = static_cast<std::uint32_t>(k),
        .year = static_cast<std::int32_t>(cur.year),
        .month = cur.month,
        .amount = amount,
        .paid = 0,
        .due_date = clamped_day(cur.year, cur.month, plan.due_day),
        .alert_date = clamped_day(cur.year, cur.month, plan.alert_day),
    });
    cur = next_month(cur);
  }
  return {};
}

}  // namespace

CoreResult<std::vector<Installment>> build_schedule(const InstallmentPlan& plan,
                                                    std::span<const YearMonth> skipped) {
  std::vector<Installment> schedule;
  if (auto filled = fill_schedule(plan, skipped, schedule); !filled) return std::unexpected(std::move(filled.error()));
  return schedule;
}

CoreResult<DebtState> compute_debt_state(const DebtInput& input, std::int64_t paid, Date today) {
  DebtState s;
  if (auto done = compute_debt_state(input, paid, today, s); !done) return std::unexpected(std::move(done.error()));
  return s;
}

// Fills a caller's state, so that one `DebtState` can serve many debts and reuse the memory of its
// schedule. After a refusal `s` may be untouched or partly written; read it only on success.
CoreResult<void> compute_debt_state(const DebtInput& input, std::int64_t paid, Date today, DebtState& s) {
  if (input.total < 0 || input.down_payment < 0) return fail(DomainRuleError::AmountNotPositive);
  const auto* terms = std::get_if<InstallmentTerms>(&input.plan);
  if (terms) {
    if (terms->monthly < 1) return fail(DomainRuleError::AmountNotPositive);
    if (bad_terms(terms->alert_day, terms->due_day, terms->first_month)) return fail(DomainRuleError::BadTermsDay);
  }
  const auto paid_sum = checked_add(input.down_payment, paid, MoneyKind::Debt);
  if (!paid_sum || *paid_sum < 0) return fail(DomainRuleError::AmountNotPositive);
  const std::int64_t paid_so_far = *paid_sum;
  if (paid_so_far > input.total) return fail(DomainRuleError::PaidAboveRemaining);
  // 0 <= paid_so_far <= total: no overflow.
  const std::int64_t remaining = input.total - paid_so_far;

  if (!terms) {
    open_state(std::get<OpenTerms>(input.plan), paid_so_far, remaining, today, s);
    return {};
  }

  s.paid = paid_so_far;
  s.remaining = remaining;
  s.schedule.clear();
  // With nothing to spread the schedule stays empty. A total of 0 has to skip this step, since
  // fill_schedule refuses totals below 1, and it then ends as settled.
  if (input.total > input.down_payment) {
    auto built = fill_schedule(
        InstallmentPlan{
            .total = input.total,
            .down_payment = input.down_payment,
            .monthly = terms->monthly,
            .alert_day = terms->alert_day,
            .due_day = terms->due_day,
            .first_year = terms->first_year,
            .first_month = terms->first_month,
        },
        terms->skipped, s.schedule);
    if (!built) return std::unexpected(std::move(built.error()));
  }

  // Fill oldest first. The amounts sum to total - down_payment, so every
  // partial sum below stays within int64_t.
  std::int64_t money = paid > 0 ? paid : 0;
  // For amounts 400, 400 and 100, a paid sum of 500 fills the lines with 400, 100 and 0.
  for (Installment& line : s.schedule) {
    line.paid = std::min(line.amount, money);
    money -= line.paid;
  }

  const date::year_month this_month = today.year() / today.month();
  std::int64_t arrears = 0;
  std::uint32_t months_left = 0;
  bool earlier_unpaid = false;
  const Installment* current = nullptr;
  for (const Installment& line : s.schedule) {
    const bool unpaid = line.paid < line.amount;
    // A line due today is already in arrears, and a partly paid one adds only what is missing.
    if (line.due_date <= today) arrears += line.amount - line.paid;
    if (unpaid) ++months_left;
    const date::year_month line_month = line.due_date.year() / line.due_date.month();
    if (unpaid && line_month < this_month) earlier_unpaid = true;
    // The schedule puts at most one line in a month, so there is no second match. The pointer
    // stays valid because the schedule no longer changes.
    if (line_month == this_month) current = &line;
  }
  s.arrears = arrears;
  s.months_left = months_left;

  // The order of the branches matters: settled wins over everything, and an unpaid line from an
  // earlier month makes the debt red even when this month's line is paid.
  if (remaining == 0) {
    s.status = DebtStatus::settled;
  } else if (earlier_unpaid) {
    s.status = DebtStatus::red;
  } else if (current && current->paid < current->amount) {
    // With alert day 5 and due day 10, an unpaid line is green on the 4th, orange from the 5th to
    // the 9th and red from the 10th.
    if (today >= current->due_date) {
      s.status = DebtStatus::red;
    } else if (today >= current->alert_date) {
      s.status = DebtStatus::orange;
    } else {
      s.status = DebtStatus::green;
    }
  } else {
    // Nothing is owed this month: its line is paid, the month is skipped, or the schedule lies in
    // the future.
    s.status = DebtStatus::green;
  }
  return {};
}

// Pays the debts in the order given, so the caller's order decides which is paid first. An amount
// of 500 over (7, 300), (8, 0), (9, 400) gives (7, 300) and (9, 200); debts that receive nothing
// are left out.
CoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> allocate_payment(
    std::int64_t amount, std::span<const std::pair<std::int64_t, std::int64_t>> debts) {
  if (amount < 1) return fail(DomainRuleError::AmountNotPositive);
  // Sum the positive remainings only until they reach `amount`: the running
  // sum stays below `amount` until then, so it cannot wrap.
  std::int64_t available = 0;
  for (const auto& [id, remaining] : debts) {
    if (remaining <= 0) continue;
    if (remaining >= amount - available) {
      available = amount;
      break;
    }
    available += remaining;
  }
  // An amount above the sum of the debts is refused whole, before any part is made.
  if (available < amount) return fail(DomainRuleError::PaidAboveRemaining);

  std::vector<std::pair<std::int64_t, std::int64_t>> parts;
  std::int64_t left = amount;
  for (const auto& [id, remaining] : debts) {
    if (left == 0) break;
    const std::int64_t part = std::min(remaining > 0 ? remaining : 0, left);
    if (part > 0) {
      parts.emplace_back(id, part);
      left -= part;
    }
  }
  return parts;
}

// Adds `months` new skipped months, starting at the month of the first line not fully paid. If
// that is March, April is already skipped and `months` is 2, March and May are added and the owing
// lines resume in June.
CoreResult<std::vector<YearMonth>> postpone_installments(std::span<const Installment> schedule,
                                                         std::span<const YearMonth> skipped,
                                                         std::uint32_t months) {
  const auto first_owing = std::find_if(schedule.begin(), schedule.end(),
                                        [](const Installment& l) { return l.paid < l.amount; });
  if (first_owing == schedule.end()) return fail(DomainRuleError::NothingToPostpone);

  const SkipSet already(skipped);
  std::vector<YearMonth> result(skipped.begin(), skipped.end());
  Cursor cur{first_owing->year, first_owing->month};
  for (std::uint32_t appended = 0; appended < months; cur = next_month(cur)) {
    if (cur.year > kMaxScheduleYear) return fail(kPostponeBeyondText);
    // The loop header still steps to the next month here, but a month skipped earlier doesn't
    // count towards `months`.
    if (already.contains(cur)) continue;
    result.push_back(YearMonth{static_cast<std::int32_t>(cur.year), cur.month});
    ++appended;
  }
  // The owing instalments take the next months that are in neither list:
  // every one of them must still lie within kMaxScheduleYear.
  for (auto left = schedule.end() - first_owing; left > 0; cur = next_month(cur)) {
    if (cur.year > kMaxScheduleYear) return fail(kPostponeBeyondText);
    if (!already.contains(cur)) --left;
  }
  // Sorted, the list can be borrowed by the next SkipSet without a copy.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace dremo
