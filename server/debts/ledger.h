// The ledger: a debt's calculator input loaded from its row, its adjustment
// lines and its payments, for one debt or for many in a fixed number of
// statements, and the small figures read beside it. Internal to
// server/debts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/debt.h"
#include "debts/debts.h"
#include "platform/error.h"
#include "platform/sqlite.h"
#include "platform/write.h"

namespace dremo {

// The refusal of a sum of amounts that would leave the 64-bit range.
inline constexpr std::string_view kAmountOutOfRangeText = overflow_text(MoneyKind::Debt);

enum class AdjustmentKind { Addition = 0, Return = 1, Discount = 2, Correction = 3 };

// "addition", "return", "discount" or "correction", exactly; anything else
// is an internal error (logged "unknown adjustment kind {}").
Result<AdjustmentKind> parse_adjustment_kind(std::string_view text);

// The inputs of many debts in three statements whatever their number; ids
// without a debt are absent from the map.
Result<std::unordered_map<std::int64_t, DebtInput>> load_debt_inputs(sql::Connection& conn,
                                                                     std::span<const std::int64_t> debt_ids);

// What is left to pay on the debt: owed minus down payment minus paid,
// never below 0.
std::int64_t left_to_pay(const DebtInput& debt);

// The schedule lines as JSON objects (seq, year, month, amount, paid,
// due_date, alert_date).
Json schedule_json(std::span<const Installment> schedule);

// The customer's credit balance (positive: the shop owes the customer).
Result<std::int64_t> customer_credit_balance(sql::Connection& conn, std::int64_t customer_id);

namespace debts {

// ---- the loader's parts, shared with the listing ---------------------------

// Where a statement's row holds the debt's own columns.
struct DebtColumns {
  int customer_id, cancelled, total, down_payment, plan, monthly, alert_day, due_day, first_year, first_month,
      due_date, skipped_months;
};

// The debt's own columns, in DebtColumns' order, as a SELECT list.
inline constexpr std::string_view kDebtColumns =
    "customer_id, cancelled, total, down_payment, plan, monthly, alert_day, due_day, first_year, first_month, "
    "due_date, skipped_months";

// kDebtColumns from `first` on.
constexpr DebtColumns columns_from(int first) {
  return {first,     first + 1, first + 2, first + 3, first + 4,  first + 5,
          first + 6, first + 7, first + 8, first + 9, first + 10, first + 11};
}

// Whether the row's columns at `at` are the debt's own, by name: a query
// reordered without its DebtColumns following it is caught here.
bool named_as_debt_columns(const sql::Row& row, const DebtColumns& at);

// The debt's own columns into an input whose total is the stored one and
// paid 0. A stored value that does not read (a plan's day out of range, a
// due date that is not a day) is a type mismatch.
sql::SqlResult<DebtInput> read_debt_row(const sql::Row& row, const DebtColumns& at);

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

// The ids as a JSON array, for `IN (SELECT value FROM json_each(?1))`.
std::string id_list(std::span<const std::int64_t> ids);

// Where each debt of a batch goes, by id: a table over the ids' range when
// they lie close together, as table ids do, else a hash map. Distinct ids
// take the slots 0, 1, ... in the order first given.
class DebtSlots {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit DebtSlots(std::span<const std::int64_t> ids);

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
  std::span<const std::int64_t> ids() const { return ids_; }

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

// ---- long tables read in ranges of ids, side by side ------------------------

// A table read through is read on up to this many connections at once, all
// holding one snapshot (share_snapshot), in this many ranges of ids per
// connection: each connection reads the next range nobody has taken, so
// one that starts late or reads slowly does not hold up the rest.
inline constexpr std::size_t kMostShards = 4;
inline constexpr std::size_t kRangesPerShard = 4;

struct IdRange {
  std::int64_t from;
  std::int64_t to;  // inclusive
};

// `parts` ranges in id order covering every id of `table` (one of our own
// table names, its id the rowid), about as many ids in each.
Result<std::vector<IdRange>> id_ranges(sql::Connection& conn, std::string_view table, std::size_t parts);

// Runs `job(shard, j)` for j = 0 ... count - 1, each once, the connections
// of `shards` side by side taking the next job in turn; answers the first
// failure in job order, else success.
Result<void> take_turns(const SharedSnapshot& shards, std::size_t count,
                        const std::function<Result<void>(std::size_t shard, std::size_t job)>& job);

// Runs `sql` with the range bound as ?1 and ?2 and hands every row to
// `take`; the first failure ends the walk.
template <typename F>
Result<void> each_row_in(sql::Connection& conn, std::string_view sql, IdRange range, F&& take) {
  auto stmt = checked(conn.prepare(sql));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = checked(stmt->bind_all(range.from, range.to)); !bound) return std::unexpected(bound.error());
  while (true) {
    auto more = checked(stmt->step());
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto taken = take(stmt->row()); !taken) return taken;
  }
}

// As add_lines, read side by side on `shards` when they are more than one
// connection (the first of them `conn`'s).
Result<void> add_lines(sql::Connection& conn, const SharedSnapshot& shards, DebtBatch& batch);

// Adds the batch's non-voided adjustment lines to each loaded debt's total
// and its non-voided payments, refunds negative, to its paid amount: two
// statements whatever the number of debts. A sum past the 64-bit range is
// the 422 kAmountOutOfRangeText.
Result<void> add_lines(sql::Connection& conn, DebtBatch& batch);

// The inputs of the debts `ids` in three statements: the debts' rows, then
// their lines. Ids without a debt stay unloaded.
Result<DebtBatch> load_batch(sql::Connection& conn, std::span<const std::int64_t> ids);

}  // namespace debts

}  // namespace dremo
