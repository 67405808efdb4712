// The debt ledger: a debt's calculator input loaded from its row, its
// adjustment lines and its payments, one at a time or many in a fixed number
// of statements, and its computed state as JSON.
#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/internal.h"
#include "platform/rows.h"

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

// Where a statement's row holds the debt's own columns.
struct DebtColumns {
  int customer_id, cancelled, total, down_payment, plan, monthly, alert_day, due_day, first_year, first_month,
      due_date, skipped_months;
};

// kDebtColumns from `first` on.
constexpr DebtColumns columns_from(int first) {
  return {first,     first + 1, first + 2, first + 3,  first + 4,  first + 5,
          first + 6, first + 7, first + 8, first + 9, first + 10, first + 11};
}

// The same columns in a row of kDebtListing.
constexpr DebtColumns kListingColumns{1, 17, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Whether the row's columns at `at` are the debt's own, by name: a listing
// reordered without kListingColumns following it is caught here.
bool named_as_debt_columns(const sql::Row& row, const DebtColumns& at) {
  const std::pair<int, std::string_view> expected[] = {
      {at.customer_id, "customer_id"}, {at.cancelled, "cancelled"},     {at.total, "total"},
      {at.down_payment, "down_payment"}, {at.plan, "plan"},             {at.monthly, "monthly"},
      {at.alert_day, "alert_day"},     {at.due_day, "due_day"},         {at.first_year, "first_year"},
      {at.first_month, "first_month"}, {at.due_date, "due_date"},       {at.skipped_months, "skipped_months"}};
  for (const auto& [column, name] : expected) {
    if (column >= row.columns() || row.name(column) != name) return false;
  }
  return true;
}

// The debt's own columns into an input whose total is the stored one and
// paid 0.
sql::SqlResult<DebtInput> read_debt_row(const sql::Row& row, const DebtColumns& at) {
  DebtInput input;
  auto customer = row.int64(at.customer_id);
  auto cancelled = row.int64(at.cancelled);
  auto total = row.int64(at.total);
  auto down = row.int64(at.down_payment);
  auto plan = row.text(at.plan);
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
    auto due = row.opt_text(at.due_date);
    if (!due) return std::unexpected(due.error());
    OpenTerms open;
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

int severity(DebtStatus status) {
  switch (status) {
    case DebtStatus::red: return 0;
    case DebtStatus::orange: return 1;
    case DebtStatus::green: return 2;
    case DebtStatus::settled: return 3;
    case DebtStatus::cancelled: break;
  }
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

// Where each debt of a batch goes, by id: a table over the ids' range when
// they lie close together, as table ids do, else a hash map. Distinct ids
// take the slots 0, 1, ... in the order first given.
class DebtSlots {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit DebtSlots(std::span<const std::int64_t> ids) {
    if (ids.empty()) return;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    // hi >= lo, so the difference fits 64 unsigned bits.
    const std::uint64_t width = static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo);
    dense_ = width < 4 * static_cast<std::uint64_t>(ids.size()) + 4096;
    if (dense_) {
      base_ = *lo;
      table_.assign(static_cast<std::size_t>(width) + 1, kNone);
    } else {
      map_.reserve(ids.size());
    }
    ids_.reserve(ids.size());
    for (std::int64_t id : ids) {
      if (find(id) != npos) continue;
      const auto slot = static_cast<std::uint32_t>(ids_.size());
      ids_.push_back(id);
      if (dense_) {
        table_[offset(id)] = slot;
      } else {
        map_.emplace(id, slot);
      }
    }
  }

  // The slot of `id`, or npos when the batch does not hold it.
  std::size_t find(std::int64_t id) const {
    if (dense_) {
      const std::uint64_t at = offset(id);
      if (at >= table_.size() || table_[at] == kNone) return npos;
      return table_[at];
    }
    auto it = map_.find(id);
    return it == map_.end() ? npos : it->second;
  }
  std::size_t size() const { return ids_.size(); }
  std::int64_t id(std::size_t slot) const { return ids_[slot]; }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // An id below the base wraps to a large offset, outside the table.
  std::uint64_t offset(std::int64_t id) const {
    return static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(base_);
  }

  bool dense_ = false;
  std::int64_t base_ = 0;
  std::vector<std::uint32_t> table_;
  std::unordered_map<std::int64_t, std::uint32_t> map_;
  std::vector<std::int64_t> ids_;
};

// The calculator inputs of many debts, by slot.
struct DebtBatch {
  explicit DebtBatch(std::span<const std::int64_t> ids)
      : slots(ids), inputs(slots.size()), loaded(slots.size(), 0) {}

  // The debt's input, or nullptr when it was not loaded.
  const DebtInput* find(std::int64_t id) const {
    const std::size_t slot = slots.find(id);
    return slot != DebtSlots::npos && loaded[slot] ? &inputs[slot] : nullptr;
  }
  DebtInput* find(std::int64_t id) { return const_cast<DebtInput*>(std::as_const(*this).find(id)); }

  // Keeps `input` as the debt's own, unless it is loaded already or not
  // part of the batch.
  void put(std::int64_t id, DebtInput&& input) {
    const std::size_t slot = slots.find(id);
    if (slot == DebtSlots::npos || loaded[slot]) return;
    inputs[slot] = std::move(input);
    loaded[slot] = 1;
  }

  DebtSlots slots;
  std::vector<DebtInput> inputs;
  std::vector<char> loaded;
};

// A long batch reads the tables through once instead of seeking each
// debt's rows: the same rows either way, in the same statements.
struct BatchReads {
  explicit BatchReads(std::span<const std::int64_t> ids)
      : scan(ids.size() > kSeekLimit), ids_json(scan ? std::string() : id_list(ids)) {}
  bool scan;
  std::string ids_json;  // bound as ?1 when seeking
};

// Adds the batch's non-voided adjustment lines to each debt's total and its
// non-voided payments, refunds negative, to its paid amount: two statements.
Result<void> add_lines(sql::Connection& conn, DebtBatch& batch, const BatchReads& reads) {
  auto adjusted = each_row(
      conn,
      reads.scan ? "SELECT debt_id, kind, amount FROM debt_adjustments WHERE voided = 0 ORDER BY id"
                 : "SELECT debt_id, kind, amount FROM debt_adjustments WHERE voided = 0 AND debt_id IN "
                   "(SELECT value FROM json_each(?1)) ORDER BY id",
      reads.ids_json, [&](const sql::Row& row) -> Result<void> {
        auto line = checked(row.read<std::int64_t, std::string, std::int64_t>());
        if (!line) return std::unexpected(line.error());
        auto& [debt, kind, amount] = *line;
        DebtInput* input = batch.find(debt);
        if (!input) return {};
        auto delta = signed_adjustment(kind, amount);
        if (!delta) return std::unexpected(delta.error());
        if (__builtin_add_overflow(input->total, *delta, &input->total)) {
          return std::unexpected(ApiError::bad_request(kAmountOutOfRangeText));
        }
        return {};
      });
  if (!adjusted) return adjusted;
  // The sign is given by the statement; stored amounts are positive, so
  // negating a refund's cannot wrap.
  return each_row(
      conn,
      reads.scan ? "SELECT debt_id, CASE kind WHEN 'refund' THEN -amount ELSE amount END FROM payments WHERE voided = 0"
                 : "SELECT debt_id, CASE kind WHEN 'refund' THEN -amount ELSE amount END FROM payments "
                   "WHERE voided = 0 AND debt_id IN (SELECT value FROM json_each(?1))",
      reads.ids_json, [&](const sql::Row& row) -> Result<void> {
        auto debt = row.int64(0);
        if (!debt) return std::unexpected(from_sqlite_error(debt.error()));
        DebtInput* input = batch.find(*debt);
        if (!input) return {};
        auto amount = row.int64(1);
        if (!amount) return std::unexpected(from_sqlite_error(amount.error()));
        if (__builtin_add_overflow(input->paid, *amount, &input->paid)) {
          return std::unexpected(ApiError::bad_request(kAmountOutOfRangeText));
        }
        return {};
      });
}

// The inputs of the debts `ids` in three statements: the debts' rows, then
// their lines.
Result<DebtBatch> load_batch(sql::Connection& conn, std::span<const std::int64_t> ids) {
  DebtBatch batch(ids);
  if (ids.empty()) return batch;
  const BatchReads reads(ids);
  auto debts = each_row(
      conn,
      reads.scan
          ? fmt::format("SELECT id, {} FROM debts", kDebtColumns)
          : fmt::format("SELECT id, {} FROM debts WHERE id IN (SELECT value FROM json_each(?1))", kDebtColumns),
      reads.ids_json, [&](const sql::Row& row) -> Result<void> {
        auto id = checked(row.int64(0));
        if (!id) return std::unexpected(id.error());
        if (batch.slots.find(*id) == DebtSlots::npos) return {};
        auto input = checked(read_debt_row(row, columns_from(1)));
        if (!input) return std::unexpected(input.error());
        batch.put(*id, std::move(*input));
        return {};
      });
  if (!debts) return std::unexpected(debts.error());
  if (auto lines = add_lines(conn, batch, reads); !lines) return std::unexpected(lines.error());
  return batch;
}

}  // namespace


ApiError from_core_error(const CoreError& error) { return ApiError::bad_request(error.text()); }

Date local_day(const LocalTime& time) {
  return Date{date::floor<date::days>(time.instant + time.offset)};
}

Date local_today(const Clock& clock) { return local_day(clock.now()); }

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
  auto input = checked(read_debt_row(stmt->row(), columns_from(0)));
  if (!input) return std::unexpected(input.error());

  auto lines = query_json(conn, "SELECT kind, amount FROM debt_adjustments WHERE debt_id = ?1 AND voided = 0", debt_id);
  if (!lines) return std::unexpected(lines.error());
  for (const Json& line : *lines) {
    auto delta = signed_adjustment(line["kind"].get<std::string>(), line["amount"].get<std::int64_t>());
    if (!delta) return std::unexpected(delta.error());
    if (__builtin_add_overflow(input->total, *delta, &input->total)) {
      return std::unexpected(ApiError::bad_request(kAmountOutOfRangeText));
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
  auto batch = load_batch(conn, debt_ids);
  if (!batch) return std::unexpected(batch.error());
  inputs.reserve(batch->slots.size());
  for (std::size_t slot = 0; slot < batch->slots.size(); ++slot) {
    if (batch->loaded[slot]) inputs.emplace(batch->slots.id(slot), std::move(batch->inputs[slot]));
  }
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
  out["next_due_date"] = nullptr;
  out["next_amount"] = nullptr;
  for (const Installment& line : state.schedule) {
    if (line.amount - line.paid > 0) {
      out["next_due_date"] = day_text(line.due_date);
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
  DebtStatus status;  // cancelled for a cancelled debt
  std::int64_t arrears;
  std::size_t order;  // place in the list given
};

// Most urgent first: red, orange, green, settled, cancelled, larger arrears
// first, otherwise in the order given.
bool ranks_before(const Ranked& a, const Ranked& b) {
  const int sa = severity(a.status), sb = severity(b.status);
  if (sa != sb) return sa < sb;
  if (a.arrears != b.arrears) return a.arrears > b.arrears;
  return a.order < b.order;
}

// The debts' states, in the order of `ids`, each debt not cancelled shown
// to `visit` (when given) with its state. The first refusal of the
// calculator, in that order, fails the whole list.
Result<std::vector<Ranked>> rank(const DebtBatch& batch, std::span<const std::int64_t> ids, Date today,
                                 const debts::DebtStateVisitor* visit = nullptr) {
  std::vector<Ranked> ranked;
  ranked.reserve(ids.size());
  DebtState state;  // one schedule's room, reused for every debt
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const DebtInput* input = batch.find(ids[i]);
    if (!input) return std::unexpected(ApiError::internal("listed debt vanished"));
    if (input->cancelled) {
      ranked.push_back({ids[i], input, DebtStatus::cancelled, 0, i});
      continue;
    }
    if (auto done = compute_debt_state(*input, input->paid, today, state); !done) {
      return std::unexpected(from_core_error(done.error()));
    }
    if (visit) (*visit)(*input, state);
    ranked.push_back({ids[i], input, state.status, state.arrears, i});
  }
  return ranked;
}

// The first `limit` (all without one) of the debts `keep` accepts, most
// urgent first.
std::vector<const Ranked*> first_kept(const std::vector<Ranked>& ranked,
                                      const std::function<bool(std::string_view)>& keep,
                                      std::optional<std::size_t> limit) {
  std::vector<const Ranked*> kept;
  for (const Ranked& r : ranked) {
    if (keep(status_name(r.status))) kept.push_back(&r);
  }
  auto before = [](const Ranked* a, const Ranked* b) { return ranks_before(*a, *b); };
  if (limit && *limit < kept.size()) {
    const auto end = kept.begin() + static_cast<std::ptrdiff_t>(*limit);
    std::partial_sort(kept.begin(), end, kept.end(), before);
    kept.erase(end, kept.end());
  } else {
    std::sort(kept.begin(), kept.end(), before);
  }
  return kept;
}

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

// The listing rows of `kept`, in that order, with their state: one
// statement.
Result<Json> rows_of(sql::Connection& conn, Date today, const std::vector<const Ranked*>& kept) {
  Json rows = Json::array();
  if (kept.empty()) return rows;
  std::vector<std::int64_t> kept_ids;
  kept_ids.reserve(kept.size());
  for (const Ranked* r : kept) kept_ids.push_back(r->id);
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

}  // namespace

Result<Json> with_debt_state(sql::Connection& conn, Date today, Json rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const Json& row : rows) ids.push_back(row["id"].get<std::int64_t>());
  auto batch = load_batch(conn, ids);
  if (!batch) return std::unexpected(batch.error());
  auto ranked = rank(*batch, ids, today);
  if (!ranked) return std::unexpected(ranked.error());
  std::vector<const Ranked*> sorted;
  sorted.reserve(ranked->size());
  for (const Ranked& r : *ranked) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(), [](const Ranked* a, const Ranked* b) { return ranks_before(*a, *b); });
  Json answer = Json::array();
  for (const Ranked* r : sorted) {
    Json& row = rows[r->order];
    if (auto merged = merge_state(row, *r, today); !merged) return std::unexpected(merged.error());
    answer.push_back(std::move(row));
  }
  return answer;
}

Result<Json> ranked_debts_of(sql::Connection& conn, Date today, std::span<const std::int64_t> ids,
                             const std::function<bool(std::string_view)>& keep, std::optional<std::size_t> limit) {
  auto batch = load_batch(conn, ids);
  if (!batch) return std::unexpected(batch.error());
  auto ranked = rank(*batch, ids, today);
  if (!ranked) return std::unexpected(ranked.error());
  return rows_of(conn, today, first_kept(*ranked, keep, limit));
}

namespace debts {

Result<Json> ranked_listing(sql::Connection& conn, Date today, std::string_view where_clause,
                            const std::function<bool(std::string_view)>& keep, std::size_t limit,
                            const DebtStateVisitor& visit) {
  // The listing query itself gives the order of equal debts and their own
  // columns; only its ids and those columns are read.
  std::vector<std::int64_t> ids;
  std::vector<DebtInput> inputs;
  auto listed = each_row(conn, std::string(kDebtListing) + std::string(where_clause), std::string(),
                         [&](const sql::Row& row) -> Result<void> {
                           if (ids.empty() && !named_as_debt_columns(row, kListingColumns)) {
                             return std::unexpected(ApiError::internal("listing columns moved"));
                           }
                           auto id = checked(row.int64(0));
                           if (!id) return std::unexpected(id.error());
                           auto input = checked(read_debt_row(row, kListingColumns));
                           if (!input) return std::unexpected(input.error());
                           ids.push_back(*id);
                           inputs.push_back(std::move(*input));
                           return {};
                         });
  if (!listed) return std::unexpected(listed.error());
  DebtBatch batch(ids);
  for (std::size_t i = 0; i < ids.size(); ++i) batch.put(ids[i], std::move(inputs[i]));
  inputs.clear();
  if (!ids.empty()) {
    if (auto lines = add_lines(conn, batch, BatchReads(ids)); !lines) return std::unexpected(lines.error());
  }
  auto ranked = rank(batch, ids, today, &visit);
  if (!ranked) return std::unexpected(ranked.error());
  return rows_of(conn, today, first_kept(*ranked, keep, limit));
}

}  // namespace debts

Result<std::int64_t> customer_credit_balance(sql::Connection& conn, std::int64_t customer_id) {
  return checked(conn.one<std::int64_t>(
      "SELECT coalesce(sum(amount), 0) FROM customer_credits WHERE customer_id = ?1", customer_id));
}

Result<std::int64_t> sum_remaining(const Json& rows) {
  std::int64_t sum = 0;
  for (const Json& row : rows) {
    auto remaining = integer_member(row, "remaining");
    if (!remaining) continue;
    if (__builtin_add_overflow(sum, *remaining, &sum)) {
      return std::unexpected(ApiError::bad_request(kAmountOutOfRangeText));
    }
  }
  return sum;
}

}  // namespace dremo
