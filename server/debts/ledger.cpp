// The debt ledger: a debt's calculator input loaded from its row, its
// adjustment lines and its payments, one at a time or many in a fixed number
// of statements, and its computed state as JSON.
#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "debts/debts.h"

namespace dremo {

namespace {

constexpr std::string_view kDebtColumns =
    "customer_id, cancelled, total, down_payment, plan, monthly, alert_day, due_day, first_year, first_month, "
    "due_date, skipped_months";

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
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    auto dash = entry.find('-', entry.empty() || entry[0] != '-' ? 0 : 1);
    if (dash == std::string_view::npos) continue;
    YearMonth ym;
    if (parse_number(entry.substr(0, dash), ym.year) && parse_number(entry.substr(dash + 1), ym.month)) {
      months.push_back(ym);
    }
  }
  return months;
}

}  // namespace

std::optional<Date> parse_date_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0, d = 0;
  if (!parse_number(text.substr(0, 4), y) || !parse_number(text.substr(5, 2), m) ||
      !parse_number(text.substr(8, 2), d)) {
    return std::nullopt;
  }
  Date day{date::year{y}, date::month{m}, date::day{d}};
  if (!day.ok()) return std::nullopt;
  return day;
}

namespace {

template <typename T>
sql::SqlResult<T> narrow(const sql::Row& row, int column) {
  auto value = row.int64(column);
  if (!value) return std::unexpected(value.error());
  if (*value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      *value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return std::unexpected(sql::SqliteError::type_mismatch(fmt::format("column {} out of range", row.name(column))));
  }
  return static_cast<T>(*value);
}

// The debt's own columns from `first` on (customer_id ... skipped_months),
// into an input whose total is the stored one and paid 0.
sql::SqlResult<DebtInput> read_debt_row(const sql::Row& row, int first) {
  DebtInput input;
  auto ints = [&](int i) { return row.int64(first + i); };
  auto customer = ints(0);
  auto cancelled = ints(1);
  auto total = ints(2);
  auto down = ints(3);
  auto plan = row.text(first + 4);
  for (auto* r : {&customer, &cancelled, &total, &down}) {
    if (!*r) return std::unexpected(r->error());
  }
  if (!plan) return std::unexpected(plan.error());
  input.customer_id = *customer;
  input.cancelled = *cancelled == 1;
  input.total = *total;
  input.original_total = *total;
  input.down_payment = *down;
  if (*plan == "open") {
    auto due = row.opt_text(first + 10);
    if (!due) return std::unexpected(due.error());
    OpenTerms open;
    if (*due) {
      open.due_date = parse_date_text(**due);
      if (!open.due_date) return std::unexpected(sql::SqliteError::type_mismatch("due_date is not a day"));
    }
    input.plan = open;
    return input;
  }
  InstallmentTerms terms;
  auto monthly = row.int64(first + 5);
  auto alert = narrow<std::uint32_t>(row, first + 6);
  auto due = narrow<std::uint32_t>(row, first + 7);
  auto year = narrow<std::int32_t>(row, first + 8);
  auto month = narrow<std::uint32_t>(row, first + 9);
  auto skipped = row.opt_text(first + 11);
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
  terms.skipped = parse_skipped(skipped->value_or(""));
  input.plan = std::move(terms);
  return input;
}

// The signed effect of one adjustment line on what is owed.
Result<std::int64_t> signed_adjustment(std::string_view kind, std::int64_t amount) {
  auto k = parse_adjustment_kind(kind);
  if (!k) return std::unexpected(k.error());
  switch (*k) {
    case AdjustmentKind::Return:
    case AdjustmentKind::Discount:
      // Stored amounts of these kinds are positive: negating cannot wrap.
      return -amount;
    default: return amount;
  }
}

int severity(std::string_view status) {
  if (status == "red") return 0;
  if (status == "orange") return 1;
  if (status == "green") return 2;
  if (status == "settled") return 3;
  return 9;
}

// Lists longer than this are loaded by reading the tables through.
constexpr std::size_t kSeekLimit = 256;

// Runs `sql`, with `ids` bound as ?1 unless empty, and hands every row to
// `take`; the first failure ends the walk.
template <typename F>
Result<void> each_row(sql::Connection& conn, std::string_view sql, const std::string& ids, F&& take) {
  auto stmt = checked(conn.prepare(sql));
  if (!stmt) return std::unexpected(stmt.error());
  if (!ids.empty()) {
    if (auto bound = checked(stmt->bind(1, ids)); !bound) return std::unexpected(bound.error());
  }
  while (true) {
    auto more = checked(stmt->step());
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto taken = take(stmt->row()); !taken) return taken;
  }
}

std::string id_list(std::span<const std::int64_t> ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) text += ',';
    text += std::to_string(ids[i]);
  }
  text += ']';
  return text;
}

}  // namespace

ApiError bad_request(std::string_view text) { return ApiError::bad_request(std::string(text)); }

ApiError from_core_error(const CoreError& error) { return bad_request(error.text()); }

Date local_day(const LocalTime& time) {
  return Date{date::floor<date::days>(time.instant + time.offset)};
}

Date local_today(const Clock& clock) { return local_day(clock.now()); }

std::string date_text(Date day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

Result<AdjustmentKind> parse_adjustment_kind(std::string_view text) {
  if (text == "addition") return AdjustmentKind::Addition;
  if (text == "return") return AdjustmentKind::Return;
  if (text == "discount") return AdjustmentKind::Discount;
  if (text == "correction") return AdjustmentKind::Correction;
  return std::unexpected(ApiError::internal(fmt::format("unknown adjustment kind {}", text)));
}

sql::SqlResult<std::int64_t> paid_sum(sql::Connection& conn, std::int64_t debt_id) {
  return conn.one<std::int64_t>(
      "SELECT coalesce(sum(CASE kind WHEN 'refund' THEN -amount ELSE amount END), 0)\n"
      "         FROM payments WHERE debt_id = ?1 AND voided = 0",
      debt_id);
}

Result<DebtInput> load_debt_input(sql::Connection& conn, std::int64_t debt_id) {
  auto stmt = checked(conn.prepare(fmt::format("SELECT {} FROM debts WHERE id = ?1", kDebtColumns)));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = checked(stmt->bind(1, debt_id)); !bound) return std::unexpected(bound.error());
  auto found = checked(stmt->step());
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(ApiError::not_found());
  auto input = checked(read_debt_row(stmt->row(), 0));
  if (!input) return std::unexpected(input.error());

  auto lines = query_json(conn, "SELECT kind, amount FROM debt_adjustments WHERE debt_id = ?1 AND voided = 0", debt_id);
  if (!lines) return std::unexpected(lines.error());
  for (const Json& line : *lines) {
    auto delta = signed_adjustment(line["kind"].get<std::string>(), line["amount"].get<std::int64_t>());
    if (!delta) return std::unexpected(delta.error());
    if (__builtin_add_overflow(input->total, *delta, &input->total)) {
      return std::unexpected(bad_request(kAmountOutOfRangeText));
    }
  }
  auto paid = checked(paid_sum(conn, debt_id));
  if (!paid) return std::unexpected(paid.error());
  input->paid = *paid;
  return input;
}

Result<std::unordered_map<std::int64_t, DebtInput>> load_debt_inputs(sql::Connection& conn,
                                                                     std::span<const std::int64_t> debt_ids) {
  std::unordered_map<std::int64_t, DebtInput> inputs;
  if (debt_ids.empty()) return inputs;
  // A long list reads the tables through once instead of seeking each
  // debt's rows: the same rows either way, in the same three statements.
  const bool scan = debt_ids.size() > kSeekLimit;
  const std::string ids = scan ? std::string() : id_list(debt_ids);
  std::unordered_set<std::int64_t> wanted;
  if (scan) wanted.insert(debt_ids.begin(), debt_ids.end());

  auto debts = each_row(
      conn,
      scan ? fmt::format("SELECT id, {} FROM debts", kDebtColumns)
           : fmt::format("SELECT id, {} FROM debts WHERE id IN (SELECT value FROM json_each(?1))", kDebtColumns),
      ids, [&](const sql::Row& row) -> Result<void> {
        auto id = checked(row.int64(0));
        if (!id) return std::unexpected(id.error());
        if (scan && !wanted.contains(*id)) return {};
        auto input = checked(read_debt_row(row, 1));
        if (!input) return std::unexpected(input.error());
        inputs.emplace(*id, std::move(*input));
        return {};
      });
  if (!debts) return std::unexpected(debts.error());

  // Adds the signed amount of each line to the debt's `field`.
  auto add_lines = [&](std::string_view sql, std::int64_t DebtInput::*field, auto sign) -> Result<void> {
    return each_row(conn, sql, ids, [&](const sql::Row& row) -> Result<void> {
      auto line = checked(row.read<std::int64_t, std::string, std::int64_t>());
      if (!line) return std::unexpected(line.error());
      auto& [debt, kind, amount] = *line;
      auto found = inputs.find(debt);
      if (found == inputs.end()) return {};
      auto delta = sign(kind, amount);
      if (!delta) return std::unexpected(delta.error());
      std::int64_t& sum = found->second.*field;
      if (__builtin_add_overflow(sum, *delta, &sum)) return std::unexpected(bad_request(kAmountOutOfRangeText));
      return {};
    });
  };
  auto adjusted = add_lines(scan ? "SELECT debt_id, kind, amount FROM debt_adjustments WHERE voided = 0 ORDER BY id"
                                 : "SELECT debt_id, kind, amount FROM debt_adjustments WHERE voided = 0 AND debt_id IN "
                                   "(SELECT value FROM json_each(?1)) ORDER BY id",
                            &DebtInput::total, signed_adjustment);
  if (!adjusted) return std::unexpected(adjusted.error());
  auto paid = add_lines(scan ? "SELECT debt_id, kind, amount FROM payments WHERE voided = 0"
                             : "SELECT debt_id, kind, amount FROM payments WHERE voided = 0 AND debt_id IN "
                               "(SELECT value FROM json_each(?1))",
                        &DebtInput::paid, [](std::string_view kind, std::int64_t amount) -> Result<std::int64_t> {
                          // Stored amounts are positive: negating cannot wrap.
                          return kind == "refund" ? -amount : amount;
                        });
  if (!paid) return std::unexpected(paid.error());
  return inputs;
}

std::int64_t left_to_pay(const DebtInput& debt) {
  const __int128 left = static_cast<__int128>(debt.total) - debt.down_payment - debt.paid;
  if (left < 0) return 0;
  if (left > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(left);
}

Result<DebtState> debt_state_for_input(const DebtInput& input, Date today) {
  auto state = compute_debt_state(input, input.paid, today);
  if (!state) return std::unexpected(from_core_error(state.error()));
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
                         {"due_date", date_text(line.due_date)},
                         {"alert_date", date_text(line.alert_date)}});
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
  out["next_due_date"] = nullptr;
  out["next_amount"] = nullptr;
  for (const Installment& line : state.schedule) {
    if (line.amount - line.paid > 0) {
      out["next_due_date"] = date_text(line.due_date);
      out["next_amount"] = line.amount - line.paid;
      break;
    }
  }
  if (with_schedule) out["schedule"] = schedule_json(state.schedule);
  return out;
}

namespace {

// One listed debt and its place in the severity order. The state itself
// is computed again for the rows answered, so a long list holds no
// schedules.
struct Ranked {
  std::int64_t id;
  const DebtInput* input;
  std::string_view status;
  std::int64_t arrears;
};

// The debts' states, most urgent first: red, orange, green, settled,
// cancelled, larger arrears first, otherwise in the order given.
Result<std::vector<Ranked>> rank(const std::unordered_map<std::int64_t, DebtInput>& inputs,
                                 std::span<const std::int64_t> ids, Date today) {
  std::vector<Ranked> ranked;
  ranked.reserve(ids.size());
  for (std::int64_t id : ids) {
    auto found = inputs.find(id);
    if (found == inputs.end()) return std::unexpected(ApiError::internal("listed debt vanished"));
    const DebtInput& input = found->second;
    if (input.cancelled) {
      ranked.push_back({id, &input, "cancelled", 0});
      continue;
    }
    auto state = debt_state_for_input(input, today);
    if (!state) return std::unexpected(state.error());
    ranked.push_back({id, &input, status_name(state->status), state->arrears});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    const int sa = severity(a.status), sb = severity(b.status);
    if (sa != sb) return sa < sb;
    return a.arrears > b.arrears;
  });
  return ranked;
}

std::string_view ranked_status(const Ranked& r) { return r.status; }

// The listing row with the debt's totals and state merged in.
Result<void> merge_state(Json& row, const Ranked& r, Date today) {
  row["original_total"] = r.input->original_total;
  row["total"] = r.input->total;
  if (r.input->cancelled) {
    row["status"] = "cancelled";
    row["remaining"] = 0;
    row["arrears"] = 0;
    return {};
  }
  auto state = debt_state_for_input(*r.input, today);
  if (!state) return std::unexpected(state.error());
  row.update(debt_state_json(*state, false));
  return {};
}

}  // namespace

Result<Json> with_debt_state(sql::Connection& conn, Date today, Json rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  std::unordered_map<std::int64_t, std::size_t> index;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ids.push_back(rows[i]["id"].get<std::int64_t>());
    index.emplace(ids.back(), i);
  }
  auto inputs = load_debt_inputs(conn, ids);
  if (!inputs) return std::unexpected(inputs.error());
  auto ranked = rank(*inputs, ids, today);
  if (!ranked) return std::unexpected(ranked.error());
  Json sorted = Json::array();
  for (const Ranked& r : *ranked) {
    Json& row = rows[index.at(r.id)];
    if (auto merged = merge_state(row, r, today); !merged) return std::unexpected(merged.error());
    sorted.push_back(std::move(row));
  }
  return sorted;
}

Result<Json> ranked_debts_of(sql::Connection& conn, Date today, std::span<const std::int64_t> ids,
                             const std::function<bool(std::string_view)>& keep, std::optional<std::size_t> limit) {
  auto inputs = load_debt_inputs(conn, ids);
  if (!inputs) return std::unexpected(inputs.error());
  auto ranked = rank(*inputs, ids, today);
  if (!ranked) return std::unexpected(ranked.error());
  std::vector<const Ranked*> kept;
  std::vector<std::int64_t> kept_ids;
  for (const Ranked& r : *ranked) {
    if (limit && kept.size() >= *limit) break;
    if (!keep(ranked_status(r))) continue;
    kept.push_back(&r);
    kept_ids.push_back(r.id);
  }
  Json rows = Json::array();
  if (kept.empty()) return rows;
  auto listed = query_json(conn, std::string(kDebtListing) + "d.id IN (SELECT value FROM json_each(?1))",
                           id_list(kept_ids));
  if (!listed) return listed;
  std::unordered_map<std::int64_t, Json*> by_id;
  for (Json& row : *listed) by_id.emplace(row["id"].get<std::int64_t>(), &row);
  for (const Ranked* r : kept) {
    auto found = by_id.find(r->id);
    if (found == by_id.end()) return std::unexpected(ApiError::internal("listed debt vanished"));
    if (auto merged = merge_state(*found->second, *r, today); !merged) return std::unexpected(merged.error());
    rows.push_back(std::move(*found->second));
  }
  return rows;
}

Result<std::int64_t> customer_credit_balance(sql::Connection& conn, std::int64_t customer_id) {
  return checked(conn.one<std::int64_t>(
      "SELECT coalesce(sum(amount), 0) FROM customer_credits WHERE customer_id = ?1", customer_id));
}

Result<std::int64_t> sum_remaining(const Json& rows) {
  std::int64_t sum = 0;
  for (const Json& row : rows) {
    auto it = row.find("remaining");
    if (it == row.end() || !it->is_number_integer()) continue;
    if (__builtin_add_overflow(sum, it->get<std::int64_t>(), &sum)) {
      return std::unexpected(bad_request(kAmountOutOfRangeText));
    }
  }
  return sum;
}

}  // namespace dremo
