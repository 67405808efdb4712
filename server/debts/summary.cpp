// The debt figures of the dashboard: what remains and is in arrears over
// every debt not cancelled, the count at each status, the most pressing
// debts, what falls due by the month's end, and the cash collected on debts
// this month.
#include <fmt/format.h>

#include "debts/changes.h"

namespace dremo {

namespace {

constexpr std::size_t kUrgentLimit = 10;

// A row member that is an integer, else 0.
std::int64_t integer_member(const Json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

bool status_is(const Json& row, std::string_view status) {
  auto it = row.find("status");
  return it != row.end() && it->is_string() && it->get_ref<const std::string&>() == status;
}

std::unexpected<ApiError> out_of_range() { return std::unexpected(bad_request(kAmountOutOfRangeText)); }

}  // namespace

Result<Json> debts_summary(sql::Connection& conn, Date today) {
  auto rows = debts_where(conn, today, "d.cancelled = 0");
  if (!rows) return rows;

  std::int64_t remaining = 0;
  std::int64_t arrears = 0;
  std::int64_t red = 0;
  std::int64_t orange = 0;
  std::int64_t green = 0;
  std::int64_t settled = 0;
  Json urgent = Json::array();
  std::vector<std::int64_t> owing;
  for (const Json& row : *rows) {
    if (__builtin_add_overflow(remaining, integer_member(row, "remaining"), &remaining)) return out_of_range();
    if (__builtin_add_overflow(arrears, integer_member(row, "arrears"), &arrears)) return out_of_range();
    if (status_is(row, "red")) ++red;
    if (status_is(row, "orange")) ++orange;
    if (status_is(row, "green")) ++green;
    if (status_is(row, "settled")) {
      ++settled;
    } else {
      owing.push_back(row["id"].get<std::int64_t>());
    }
    if ((status_is(row, "red") || status_is(row, "orange")) && urgent.size() < kUrgentLimit) urgent.push_back(row);
  }

  // Everything due by the month's last day, earlier months' unpaid parts
  // included, over the debts that still owe.
  const Date last_day = debts::month_end(today);
  auto inputs = load_debt_inputs(conn, owing);
  if (!inputs) return std::unexpected(inputs.error());
  std::int64_t due_this_month = 0;
  for (std::int64_t id : owing) {
    auto input = inputs->find(id);
    if (input == inputs->end()) return std::unexpected(ApiError::not_found());
    auto share = debts::due_by(input->second, today, last_day);
    if (!share) return std::unexpected(share.error());
    if (__builtin_add_overflow(due_this_month, *share, &due_this_month)) return out_of_range();
  }

  const std::string month = fmt::format("{:04}-{:02}", static_cast<int>(today.year()), static_cast<unsigned>(today.month()));
  auto collected = conn.one<std::int64_t>(
      "SELECT coalesce(sum(amount), 0) FROM payments\n"
      "WHERE opening = 0 AND voided = 0 AND kind = 'payment' AND source = 'cash' AND substr(created_at, 1, 7) = ?1",
      month);
  if (!collected) {
    // SQLite's sum() fails past the 64-bit range: a figure too large, not a fault.
    if (collected.error().code == SQLITE_ERROR && collected.error().message == "integer overflow") return out_of_range();
    return std::unexpected(from_sqlite_error(collected.error()));
  }

  const auto listed = static_cast<std::int64_t>(rows->size());
  return Json{{"arrears", arrears},
              {"collected_this_month", *collected},
              {"due_this_month", due_this_month},
              {"green", green},
              {"open", listed - settled},
              {"orange", orange},
              {"red", red},
              {"remaining", remaining},
              {"urgent", std::move(urgent)}};
}

}  // namespace dremo
