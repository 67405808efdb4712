// The rules a change of a debt is checked against, worked out in memory on
// the debt's calculator input; the change body; and the month arithmetic of
// the debts summary.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "debts/changes.h"

namespace dremo::debts {

namespace {

// Shared by the two steps that need an instalment plan: clearing postponed months and postponing.
constexpr std::string_view kPostponeInstallmentsOnly = "التأجيل للديون بالأقساط فقط";

// New terms for a correction: the debt's first month fills a missing year or
// month while it is on instalments; its postponed months stay with an
// instalment plan that follows an instalment plan.
Result<DebtPlan> merged_plan(const DebtPlan& current, const TermsBody& asked, Date today) {
  // A copy, so filling in the first month leaves the request's own terms as sent. For an open debt
  // `was` is null and nothing is filled in.
  TermsBody terms = asked;
  const auto* was = std::get_if<InstallmentTerms>(&current);
  if (was) {
    if (!terms.first_year) terms.first_year = was->first_year;
    if (!terms.first_month) terms.first_month = was->first_month;
  }
  auto plan = plan_from_terms(terms, today);
  if (!plan) return plan;
  if (auto* now = std::get_if<InstallmentTerms>(&*plan); now && was) now->skipped = was->skipped;
  return plan;
}

}  // namespace

// `change` arrives with its kind set and leaves with the other fields filled: add_correction fixes
// the kind itself, read_change takes it from the body.
Input<Change> read_change_fields(const Body& body, Change change) {
  auto amount = body.opt_integer("amount");
  if (!amount) return std::unexpected(std::move(amount.error()));
  // A missing amount reads as 0, which project_change takes as an unchanged total in a correction
  // and refuses for an addition or a discount.
  change.amount = amount->value_or(0);
  if (auto terms = body.opt_value("terms")) {
    auto nested = Body::of(std::move(*terms));
    if (!nested) return std::unexpected(body_mismatch("terms: invalid type, expected a record"));
    auto read = read_terms(*nested);
    if (!read) return std::unexpected(std::move(read.error()));
    change.terms = std::move(*read);
  }
  auto months = body.opt_integer("postpone_months");
  if (!months) return std::unexpected(std::move(months.error()));
  // Has to precede the narrowing cast below: 4294967296 would become 0 there and pass for no
  // postponement.
  if (*months && (**months < 0 || **months > std::numeric_limits<std::uint32_t>::max())) {
    return std::unexpected(
        body_mismatch(fmt::format("postpone_months: invalid value: integer `{}`, expected u32", **months)));
  }
  change.postpone_months = static_cast<std::uint32_t>(months->value_or(0));
  auto clear = body.opt_boolean("clear_postponed");
  if (!clear) return std::unexpected(std::move(clear.error()));
  change.clear_postponed = clear->value_or(false);
  return change;
}

Input<Change> read_change(const Body& body) {
  auto kind = body.text("kind");
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Any text gets through as the kind here; project_change refuses the ones it doesn't know.
  return read_change_fields(body, Change{.kind = std::move(*kind)});
}

// {2024, 3} and {2024, 11} give "2024-03,2024-11". No months give an empty text, the same value
// store_terms writes for an open plan.
std::string skipped_months_text(std::span<const YearMonth> months) {
  std::string text;
  for (const YearMonth& m : months) {
    if (!text.empty()) text += ',';
    text += fmt::format("{:04}-{:02}", m.year, m.month);
  }
  return text;
}

// Works on a copy and writes nothing, which lets preview_change and apply_change judge a change by
// the same rules.
Result<DebtInput> project_change(const DebtInput& input, const Change& change, const Clock& clock) {
  if (input.cancelled) return refuse("هذا الدين ملغى");
  const Date today = local_today(clock);
  const std::int64_t total = input.total;
  const auto paid_sum = checked_add(input.down_payment, input.paid, MoneyKind::Debt);
  if (!paid_sum) return refuse(paid_sum.error());
  const std::int64_t paid_all = *paid_sum;
  DebtInput result = input;

  if (change.kind == "addition") {
    if (change.amount < 1) return refuse("المبلغ يجب أن يكون أكبر من صفر");
    auto raised = checked_add(total, change.amount, MoneyKind::Debt);
    if (!raised) return refuse(raised.error());
    result.total = *raised;
  } else if (change.kind == "discount") {
    if (change.amount < 1) return refuse(DomainRuleError::AmountNotPositive);
    // With a total of 100 and 30 paid, 70 remains: a discount of 70 passes, 71 is refused. The
    // remainder can be negative, so the message shows at least 0.
    const auto remaining = checked_sub(total, paid_all, MoneyKind::Debt);
    if (!remaining) return refuse(remaining.error());
    if (*remaining < change.amount) {
      return refuse(fmt::format("الخصم أكبر من الباقي على الدين ({} د.ع)", std::max<std::int64_t>(*remaining, 0)));
    }
    // amount <= remaining <= total - paid_all: no overflow.
    result.total = total - change.amount;
  } else if (change.kind == "correction") {
    if (change.amount == 0) {
      if (!change.terms && change.postpone_months == 0 && !change.clear_postponed) {
        return refuse(DomainRuleError::CorrectionNoChange);
      }
    } else {
      // The amount may be negative here, unlike in the other two kinds. With a total of 100 and 30
      // paid, -70 gives 30 and passes, -71 gives 29 and is refused.
      auto corrected = checked_add(total, change.amount, MoneyKind::Debt);
      if (!corrected) return refuse(corrected.error());
      result.total = *corrected;
      if (result.total < 1) return refuse(DomainRuleError::AmountNotPositive);
      if (result.total < paid_all) return refuse(fmt::format("الزبون دفع {} د.ع؛ لا يصير الدين أقل من ذلك", paid_all));
    }

    // The order of these three steps matters: new terms, then the clearing, then the postponement,
    // which thus starts from the new plan and an emptied list when all are asked for at once.
    if (change.terms) {
      auto plan = merged_plan(input.plan, *change.terms, today);
      if (!plan) return std::unexpected(plan.error());
      result.plan = std::move(*plan);
    }
    if (change.clear_postponed) {
      auto* terms = std::get_if<InstallmentTerms>(&result.plan);
      if (!terms) return refuse(kPostponeInstallmentsOnly);
      terms->skipped.clear();
    }
    if (change.postpone_months != 0) {
      // Computed from `result`, not `input`, so the postponement works on the schedule under the
      // new total and terms.
      auto state = compute_debt_state(result, result.paid, today);
      if (!state) return refuse(state.error());
      auto* terms = std::get_if<InstallmentTerms>(&result.plan);
      if (!terms) return refuse(kPostponeInstallmentsOnly);
      auto moved = postpone_installments(state->schedule, terms->skipped, change.postpone_months);
      if (!moved) return refuse(moved.error());
      terms->skipped = std::move(*moved);
    }
  } else {
    return refuse("نوع التغيير: إضافة أو خصم أو تصحيح");
  }

  // The changed debt must still be one the calculator can judge: a schedule
  // within its limits, paid not above the new total.
  if (auto state = compute_debt_state(result, result.paid, today); !state) return refuse(state.error());
  return result;
}

// apply_change stores terms only when this is true, so repeating the current terms writes no
// "debt.terms" entry. A field added to either plan must be compared here, or a change to it alone
// would not be saved.
bool terms_changed(const DebtPlan& before, const DebtPlan& after) {
  const auto* a = std::get_if<InstallmentTerms>(&before);
  const auto* b = std::get_if<InstallmentTerms>(&after);
  if ((a == nullptr) != (b == nullptr)) return true;
  if (a != nullptr) {
    return a->monthly != b->monthly || a->alert_day != b->alert_day || a->due_day != b->due_day ||
           a->first_year != b->first_year || a->first_month != b->first_month || a->skipped != b->skipped;
  }
  // Both plans are open by now, so std::get can't throw; two missing dates compare equal.
  return std::get<OpenTerms>(before).due_date != std::get<OpenTerms>(after).due_date;
}

// Going through the first of next month avoids month lengths: 2024-02-10 leads to 2024-03-01, and
// a day less is 2024-02-29. December rolls into the next year.
Date month_end(Date today) {
  const date::year_month next = today.year() / today.month() + date::months{1};
  return Date{date::sys_days{next / date::day{1}} - date::days{1}};
}

Result<std::int64_t> due_by(const DebtInput& input, Date today, Date last_day) {
  // An open debt's share reads no schedule.
  if (std::holds_alternative<OpenTerms>(input.plan)) return due_by(input, DebtState{}, last_day);
  auto state = compute_debt_state(input, input.paid, today);
  if (!state) return refuse(state.error());
  return due_by(input, *state, last_day);
}

Result<std::int64_t> due_by(const DebtInput& input, const DebtState& state, Date last_day) {
  if (const auto* open = std::get_if<OpenTerms>(&input.plan)) {
    // An open debt falls due whole on one date, so with no date, or one after last_day, nothing is
    // due yet.
    if (!open->due_date || *open->due_date > last_day) return 0;
    // Wide, so only the final remainder has to fit 64 bits. 100 less 20 down and 30 paid leaves
    // 50; an overpaid debt gives 0.
    const WideSum rest = WideSum(input.total).sub(input.down_payment).sub(input.paid);
    if (rest <= 0) return 0;
    auto due = rest.value(MoneyKind::Debt);
    if (!due) return refuse(due.error());
    return *due;
  }
  // The schedule's amounts sum to at most the total: no overflow.
  std::int64_t due = 0;
  for (const Installment& line : state.schedule) {
    // last_day itself counts, and so do unpaid parts of earlier lines: 50 with 50 paid and 50 with
    // 20 paid give 0 + 30.
    if (line.due_date <= last_day) due += line.amount - line.paid;
  }
  return due;
}

}  // namespace dremo::debts
