// The debt calculator: instalment schedules, a debt's computed
// state, one payment spread over several debts, and postponement. Pure
// functions of their arguments (no database, no clock, no I/O, no throw
// beyond std::bad_alloc); money is whole dinars in int64_t with no rounding,
// and every failure, an overflow or a limit included, is a returned
// `CoreError`, never a wrapped number.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <date/date.h>

#include "core/core_error.h"

namespace dremo {

// A calendar day (proleptic Gregorian).
using Date = date::year_month_day;

// A calendar month as a (year, month) pair: a skipped month. Compared by
// year, then month. A pair whose month is not 1-12 matches no calendar month.
struct YearMonth {
  std::int32_t year = 0;
  std::uint32_t month = 0;
  friend auto operator<=>(const YearMonth&, const YearMonth&) = default;
};

// Limits: a schedule has at most this many lines, and every date in it
// lies in the years kMinScheduleYear to kMaxScheduleYear (four-digit years).
inline constexpr std::size_t kMaxInstallments = 600;
inline constexpr std::int32_t kMinScheduleYear = 1;
inline constexpr std::int32_t kMaxScheduleYear = 9999;

// The Arabic refusals for those limits (CoreError::message texts).
inline constexpr std::string_view kTooManyInstallmentsText =
    "لا يمكن أن يزيد عدد الأقساط على 600 قسط؛ ارفع مبلغ القسط الشهري";
inline constexpr std::string_view kScheduleYearText =
    "تواريخ الأقساط يجب أن تقع بين سنة 1 وسنة 9999";
inline constexpr std::string_view kPostponeBeyondText =
    "لا يمكن هذا التأجيل: ستقع الأقساط بعد سنة 9999";

// The terms of an instalment plan (also the `plan` of the debt preview).
struct InstallmentPlan {
  std::int64_t total = 0;         // amount owed, down payment included
  std::int64_t down_payment = 0;  // paid at the start; not part of the schedule
  std::int64_t monthly = 0;       // amount of each instalment
  std::uint32_t alert_day = 0;    // 1-31: from this day the instalment is coming due
  std::uint32_t due_day = 0;      // 1-31, not before alert_day: the day it is due
  std::int32_t first_year = 0;    // year of the first instalment
  std::uint32_t first_month = 0;  // month of the first instalment, 1-12
};

// One line of a schedule.
struct Installment {
  std::uint32_t seq = 0;    // 1 for the first instalment, counting up
  std::int32_t year = 0;    // calendar year of the instalment
  std::uint32_t month = 0;  // calendar month, 1-12
  std::int64_t amount = 0;  // what this instalment asks for
  std::int64_t paid = 0;    // how much of it is paid (0 in a fresh schedule)
  Date due_date{};          // due day in that month (clamped to its last day)
  Date alert_date{};        // alert day in that month (clamped to its last day)
  friend bool operator==(const Installment&, const Installment&) = default;
};

// The `installments` form of a debt's plan: its skipped months and terms.
struct InstallmentTerms {
  std::vector<YearMonth> skipped;
  std::int64_t monthly = 0;
  std::uint32_t alert_day = 0;
  std::uint32_t due_day = 0;
  std::int32_t first_year = 0;
  std::uint32_t first_month = 0;
};

// The `open` form of a debt's plan: on account, with an optional due date.
struct OpenTerms {
  std::optional<Date> due_date;
};

// The plan of a debt as the calculator reads it.
using DebtPlan = std::variant<InstallmentTerms, OpenTerms>;

// One debt's calculator input (built by `load_debt_input` of the debts area). The
// calculator reads `plan`, `total` and `down_payment` only; the amount paid
// after the down payment is passed to it beside the input. The other fields
// are carried for the callers and never read here.
struct DebtInput {
  DebtPlan plan;
  std::int64_t total = 0;         // owed now: the debt's total with its non-voided adjustments
  std::int64_t down_payment = 0;
  std::int64_t customer_id = 0;     // not read by the calculator
  std::int64_t original_total = 0;  // not read by the calculator
  std::int64_t paid = 0;            // not read: pass it as compute_debt_state's `paid`
  bool cancelled = false;           // not read: the lists show `cancelled` without the calculator
};

// `cancelled` is never produced by compute_debt_state: the debt lists give it
// to a cancelled debt without running the calculator.
enum class DebtStatus { green, orange, red, settled, cancelled };

// "green", "orange", "red", "settled" or "cancelled".
std::string_view status_name(DebtStatus status) noexcept;

// What a debt comes to on a given day.
struct DebtState {
  std::vector<Installment> schedule;  // with paid parts; empty for an open plan
  std::int64_t paid = 0;              // down payment plus the amount paid after it
  std::int64_t remaining = 0;         // total minus paid
  std::int64_t arrears = 0;           // due by today and not paid
  std::uint32_t months_left = 0;      // instalments not fully paid (0 for an open plan)
  DebtStatus status = DebtStatus::green;
  friend bool operator==(const DebtState&, const DebtState&) = default;
};

// The instalment schedule of `plan`, passing over the `skipped` months.
// Promises: n = ceil((total - down_payment) / monthly) lines (none when the
// down payment covers the total), lines 1..n-1 ask for `monthly` and line n
// for the rest (1..monthly); line k takes the k-th month from (first_year,
// first_month) on that is not skipped; due and alert dates are the due and
// alert days of that month, clamped to its last day; `paid` is 0.
// Fails, in this order: total < 1, monthly < 1 or down_payment < 0:
// AmountNotPositive; down_payment > total: DownPaymentAboveTotal; a day
// outside 1-31, alert_day after due_day or first_month outside 1-12:
// BadTermsDay; more than kMaxInstallments lines: kTooManyInstallmentsText; a
// line dated outside the years 1-9999: kScheduleYearText.
CoreResult<std::vector<Installment>> build_schedule(const InstallmentPlan& plan,
                                                    std::span<const YearMonth> skipped);

// The state of `input` on `today`, with `paid` the amount paid after the
// down payment (refunds counted negative). Promises: `paid` of the result is
// down_payment + paid, `remaining` is total minus that; an instalment plan's
// schedule is built from the current total and filled oldest first; arrears,
// months_left and status follow the shop's rules (red when an earlier month is
// unpaid or today's instalment is on or past its due date, orange from its
// alert date, settled when nothing remains; an open plan is red from its due
// date, never orange).
// Fails, in this order: total or down_payment < 0: AmountNotPositive; an
// instalment plan with monthly < 1: AmountNotPositive, with bad days or
// month: BadTermsDay; down_payment + paid below 0 or beyond the int64_t
// range: AmountNotPositive; above total: PaidAboveRemaining; then any
// failure of build_schedule (the schedule limits).
CoreResult<DebtState> compute_debt_state(const DebtInput& input, std::int64_t paid, Date today);

// The same state written into `out`, whose schedule keeps its capacity: for
// callers that judge many debts one after another. On a failure `out` holds
// no meaningful state.
CoreResult<void> compute_debt_state(const DebtInput& input, std::int64_t paid, Date today, DebtState& out);

// Spreads `amount` over `debts`, (debt id, remaining) pairs in the order the
// money should go. Promises: (debt id, part) pairs in the same order, each
// part positive and at most that debt's remaining, summing to `amount`,
// skipping debts with nothing owing and ending at the debt that takes the
// last dinar.
// Fails: amount < 1: AmountNotPositive; the positive remainings sum below
// `amount` (an empty list included): PaidAboveRemaining. Sums cannot wrap.
CoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> allocate_payment(
    std::int64_t amount, std::span<const std::pair<std::int64_t, std::int64_t>> debts);

// The skipped-months list after postponing by `months` (callers skip the
// call for 0) the debt whose `schedule` (paid parts filled, built with
// `skipped`) is given. Promises: a sorted copy of `skipped` (duplicates
// kept) plus the first `months` months, from the first owing instalment's
// month on, that were not yet in it; rebuilt with it, that instalment and
// every later one move `months` months later and paid ones stay.
// Fails: no instalment owing (or an empty schedule): NothingToPostpone; an
// appended month or a moved instalment past the year 9999: kPostponeBeyondText.
CoreResult<std::vector<YearMonth>> postpone_installments(std::span<const Installment> schedule,
                                                         std::span<const YearMonth> skipped,
                                                         std::uint32_t months);

}  // namespace dremo
