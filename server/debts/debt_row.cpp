// A debt's own row read into its calculator input: the plan and its terms,
// the postponed months, the stored total and down payment.
#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/day_text.h"
#include "debts/ledger.h"

namespace dremo::debts {

namespace {

// The whole text has to be the number. from_chars stops at the first character that does not fit,
// so "03x" reads as 3 but fails the comparison with the end, and a value too large for T comes
// back as an error code. Leading spaces and a plus sign are refused too. `out` may already be
// written when the answer is false, so callers test the result first.
template <typename T>
bool parse_number(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// "2025-03,2025-04": entries that do not read as a year and a month are
// passed over.
std::vector<YearMonth> parse_skipped(std::string_view text) {
  std::vector<YearMonth> months;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    // The last entry has no comma and empties `text`, which ends the loop. An empty entry, as in
    // "2025-03,,2025-04", has no dash and is passed over.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // The search starts after a leading minus, so "-5-03" splits into "-5" and "03". The empty
    // test comes first because entry[0] must not be read on an empty entry.
    auto dash = entry.find('-', entry.empty() || entry[0] != '-' ? 0 : 1);
    if (dash == std::string_view::npos) continue;
    YearMonth ym;
    if (parse_number(entry.substr(0, dash), ym.year) && parse_number(entry.substr(dash + 1), ym.month)) {
      months.push_back(ym);
    }
  }
  return months;
}

template <typename T>
sql::SqlResult<T> narrow(const sql::Row& row, int column) {
  auto value = row.int64(column);
  if (!value) return std::unexpected(value.error());
  // Compared in 64 bits before the cast: for a 32-bit unsigned T, 4294967296 would otherwise turn
  // into 0 and -1 into 4294967295.
  if (*value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      *value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return std::unexpected(sql::SqliteError::type_mismatch(fmt::format("column {} out of range", row.name(column))));
  }
  return static_cast<T>(*value);
}

}  // namespace

bool named_as_debt_columns(const sql::Row& row, const DebtColumns& at) {
  const std::pair<int, std::string_view> expected[] = {
      {at.customer_id, "customer_id"}, {at.cancelled, "cancelled"},     {at.total, "total"},
      {at.down_payment, "down_payment"}, {at.plan, "plan"},             {at.monthly, "monthly"},
      {at.alert_day, "alert_day"},     {at.due_day, "due_day"},         {at.first_year, "first_year"},
      {at.first_month, "first_month"}, {at.due_date, "due_date"},       {at.skipped_months, "skipped_months"}};
  for (const auto& [column, name] : expected) {
    // The count is tested first, so no name is asked for past the row's last column.
    if (column >= row.columns() || row.name(column) != name) return false;
  }
  return true;
}

sql::SqlResult<DebtInput> read_debt_row(const sql::Row& row, const DebtColumns& at) {
  DebtInput input;
  auto customer = row.int64(at.customer_id);
  auto cancelled = row.int64(at.cancelled);
  auto total = row.int64(at.total);
  auto down = row.int64(at.down_payment);
  auto plan = row.text(at.plan);
  // The four integers share one result type and are checked in this order, so the first failing
  // column gives the error.
  for (auto* r : {&customer, &cancelled, &total, &down}) {
    if (!*r) return std::unexpected(r->error());
  }
  if (!plan) return std::unexpected(plan.error());
  input.customer_id = *customer;
  input.cancelled = *cancelled == 1;
  input.total = *total;
  // Keeps the row's own figure: the ledger later adds the adjustment lines to `total` alone.
  input.original_total = *total;
  input.down_payment = *down;
  // An open debt returns from this branch, so its instalment columns are never read and may hold
  // null. Any other plan text is read as instalments.
  if (*plan == "open") {
    auto due = row.opt_text(at.due_date);
    if (!due) return std::unexpected(due.error());
    OpenTerms open;
    // A null due_date leaves the term unset; a text that is present must parse.
    if (*due) {
      open.due_date = parse_day_text(**due);
      if (!open.due_date) return std::unexpected(sql::SqliteError::type_mismatch("due_date is not a day"));
    }
    input.plan = open;
    return input;
  }
  InstallmentTerms terms;
  auto monthly = row.int64(at.monthly);
  auto alert = narrow<std::uint32_t>(row, at.alert_day);
  auto due = narrow<std::uint32_t>(row, at.due_day);
  auto year = narrow<std::int32_t>(row, at.first_year);
  auto month = narrow<std::uint32_t>(row, at.first_month);
  auto skipped = row.opt_text(at.skipped_months);
  if (!monthly) return std::unexpected(monthly.error());
  if (!alert) return std::unexpected(alert.error());
  if (!due) return std::unexpected(due.error());
  if (!year) return std::unexpected(year.error());
  if (!month) return std::unexpected(month.error());
  if (!skipped) return std::unexpected(skipped.error());
  terms.monthly = *monthly;
  terms.alert_day = *alert;
  terms.due_day = *due;
  terms.first_year = *year;
  terms.first_month = *month;
  if (*skipped) terms.skipped = parse_skipped(**skipped);
  input.plan = std::move(terms);
  return input;
}

}  // namespace dremo::debts
