// A debt's computed state: what is left, the calculator's state on a day
// and both as the JSON every debt answer carries.
#include <limits>
#include <utility>

#include "core/day_text.h"
#include "debts/debts.h"
#include "debts/ledger.h"

namespace dremo {


// The offset is added before flooring, so 22:30 with an offset of three hours falls on the next
// day. Flooring also rounds instants before 1970 down to their own day, where truncation would
// give the day after.
Date local_day(const LocalTime& time) {
  return Date{date::floor<date::days>(time.instant + time.offset)};
}

Date local_today(const Clock& clock) { return local_day(clock.now()); }

// Worked out in a WideSum so the subtractions cannot wrap. A total of 1000 with 200 down and 900
// paid gives -100, answered as 0; a sum the money check refuses is answered as the largest 64-bit
// value.
std::int64_t left_to_pay(const DebtInput& debt) {
  const WideSum left = WideSum(debt.total).sub(debt.down_payment).sub(debt.paid);
  if (left < 0) return 0;
  return left.value(MoneyKind::Debt).value_or(std::numeric_limits<std::int64_t>::max());
}

Result<DebtState> debt_state_for_input(const DebtInput& input, Date today) {
  auto state = compute_debt_state(input, input.paid, today);
  if (!state) return refuse(state.error());
  return std::move(*state);
}

Json schedule_json(std::span<const Installment> schedule) {
  Json lines = Json::array();
  for (const Installment& line : schedule) {
    lines.push_back(Json{{"seq", line.seq},
                         {"year", line.year},
                         {"month", line.month},
                         {"amount", line.amount},
                         {"paid", line.paid},
                         {"due_date", day_text(line.due_date)},
                         {"alert_date", day_text(line.alert_date)}});
  }
  return lines;
}

Json debt_state_json(const DebtState& state, bool with_schedule) {
  Json out = Json::object();
  out["paid"] = state.paid;
  out["remaining"] = state.remaining;
  out["months_left"] = state.months_left;
  out["arrears"] = state.arrears;
  out["status"] = status_name(state.status);
  // Set to null first, so both keys are present even when no line has anything left to pay.
  out["next_due_date"] = nullptr;
  out["next_amount"] = nullptr;
  for (const Installment& line : state.schedule) {
    // The first line not fully paid is the next one, which relies on the schedule's order. A line
    // of 500 with 200 paid gives 300.
    if (line.amount - line.paid > 0) {
      out["next_due_date"] = day_text(line.due_date);
      out["next_amount"] = line.amount - line.paid;
      break;
    }
  }
  if (with_schedule) out["schedule"] = schedule_json(state.schedule);
  return out;
}

}  // namespace dremo
