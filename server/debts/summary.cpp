// The debt figures of the dashboard: what remains and is in arrears over
// every debt not cancelled, the count at each status, the most pressing
// debts, what falls due by the month's end, and the cash collected on debts
// this month.
#include <vector>

#include <fmt/format.h>

#include "debts/changes.h"

namespace dremo {

namespace {

constexpr std::size_t kUrgentLimit = 10;

std::unexpected<ApiError> out_of_range() { return refuse(MoneyOverflow{MoneyKind::Debt}); }

// The figures summed over the listed debts, or over one part of them.
// Every amount added is at least 0, so whether a sum leaves the 64-bit
// range does not depend on the order the debts come in, nor on how they
// are split into parts.
struct Totals {
  std::int64_t listed = 0;
  std::int64_t remaining = 0;
  std::int64_t arrears = 0;
  std::int64_t red = 0;
  std::int64_t orange = 0;
  std::int64_t green = 0;
  std::int64_t settled = 0;
  std::int64_t due_this_month = 0;
  bool too_large = false;      // remaining or arrears
  bool due_too_large = false;  // due_this_month
};

// Payments whose `created_at` starts with `month` ("2026-06") also lie in
// [month, this text) with its last character one higher: the range lets
// the statement use the index on created_at.
std::string after_month(std::string month) {
  ++month.back();
  return month;
}

}  // namespace

Result<Json> debts_summary(sql::Connection& conn, Date today) {
  // Everything due by the month's last day, earlier months' unpaid parts
  // included, over the debts that still owe.
  const Date last_day = debts::month_end(today);
  // One tally per part of the list, added up once it is ranked.
  std::vector<Totals> parts(debts::rank_parts());
  auto count = [&](std::size_t part, const DebtInput& input, const DebtState& state) {
    Totals& t = parts[part];
    ++t.listed;
    t.too_large = t.too_large || !add_to(t.remaining, state.remaining, MoneyKind::Debt) ||
                  !add_to(t.arrears, state.arrears, MoneyKind::Debt);
    switch (state.status) {
      case DebtStatus::red: ++t.red; break;
      case DebtStatus::orange: ++t.orange; break;
      case DebtStatus::green: ++t.green; break;
      case DebtStatus::settled: ++t.settled; return;
      case DebtStatus::cancelled: break;
    }
    // A share is refused only as out of range, as the sum itself would be.
    auto share = debts::due_by(input, state, last_day);
    t.due_too_large = t.due_too_large || !share || !add_to(t.due_this_month, *share, MoneyKind::Debt);
  };
  auto red_or_orange = [](std::string_view status) { return status == "red" || status == "orange"; };
  auto urgent = debts::ranked_listing(conn, today, "d.cancelled = 0", red_or_orange, kUrgentLimit, count);
  if (!urgent) return urgent;
  Totals t;
  for (const Totals& part : parts) {
    t.listed += part.listed;
    t.red += part.red;
    t.orange += part.orange;
    t.green += part.green;
    t.settled += part.settled;
    t.too_large = t.too_large || part.too_large || !add_to(t.remaining, part.remaining, MoneyKind::Debt) ||
                  !add_to(t.arrears, part.arrears, MoneyKind::Debt);
    t.due_too_large = t.due_too_large || part.due_too_large || !add_to(t.due_this_month, part.due_this_month, MoneyKind::Debt);
  }
  if (t.too_large || t.due_too_large) return out_of_range();

  const std::string month = fmt::format("{:04}-{:02}", static_cast<int>(today.year()), static_cast<unsigned>(today.month()));
  auto collected = conn.one<std::int64_t>(
      "SELECT coalesce(checked_sum(amount), 0) FROM payments\n"
      "WHERE opening = 0 AND voided = 0 AND kind = 'payment' AND source = 'cash' AND substr(created_at, 1, 7) = ?1\n"
      "  AND created_at >= ?1 AND created_at < ?2",
      month, after_month(month));
  if (!collected) {
    // checked_sum() fails past the 64-bit range: a figure too large, not a fault.
    if (collected.error().extended == SQLITE_TOOBIG) return out_of_range();
    return std::unexpected(from_sqlite_error(collected.error()));
  }

  return Json{{"arrears", t.arrears},
              {"collected_this_month", *collected},
              {"due_this_month", t.due_this_month},
              {"green", t.green},
              {"open", t.listed - t.settled},
              {"orange", t.orange},
              {"red", t.red},
              {"remaining", t.remaining},
              {"urgent", std::move(*urgent)}};
}

}  // namespace dremo
