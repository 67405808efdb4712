// The ledger's one loader: the calculator inputs of one debt or of many,
// from the debts' rows, their adjustment lines and their payments, in three
// statements whatever their number.
#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "debts/ledger.h"
#include "platform/side_work.h"
#include "platform/write.h"

namespace dremo {

namespace debts {

namespace {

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

// Lists longer than this are loaded by reading the tables through.
constexpr std::size_t kSeekLimit = 256;

// A long batch reads the tables through once instead of seeking each
// debt's rows: the same rows either way, in the same statements.
struct BatchReads {
  explicit BatchReads(std::span<const std::int64_t> ids)
      : scan(ids.size() > kSeekLimit), ids_json(scan ? std::string() : id_list(ids)) {}
  bool scan;
  std::string ids_json;  // bound as ?1 when seeking
};

// The adjustment lines in id order onto each loaded debt's total.
Result<void> add_adjustments(sql::Connection& conn, DebtBatch& batch, const BatchReads& reads) {
  return each_row(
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
        auto total = checked_add(input->total, *delta, MoneyKind::Debt);
        if (!total) return refuse(total.error());
        input->total = *total;
        return {};
      });
}

// A payment row's debt and its signed amount, as the statements below give
// them. The sign is given by the statement; stored amounts are positive, so
// negating a refund's cannot wrap.
Result<std::pair<std::int64_t, std::int64_t>> payment_of(const sql::Row& row) {
  auto debt = row.int64(0);
  if (!debt) return std::unexpected(from_sqlite_error(debt.error()));
  auto amount = row.int64(1);
  if (!amount) return std::unexpected(from_sqlite_error(amount.error()));
  return std::pair{*debt, *amount};
}

Result<void> add_lines(sql::Connection& conn, DebtBatch& batch, const BatchReads& reads) {
  if (auto adjusted = add_adjustments(conn, batch, reads); !adjusted) return adjusted;
  return each_row(
      conn,
      reads.scan ? "SELECT debt_id, CASE kind WHEN 'refund' THEN -amount ELSE amount END FROM payments WHERE voided = 0"
                 : "SELECT debt_id, CASE kind WHEN 'refund' THEN -amount ELSE amount END FROM payments "
                   "WHERE voided = 0 AND debt_id IN (SELECT value FROM json_each(?1))",
      reads.ids_json, [&](const sql::Row& row) -> Result<void> {
        auto payment = payment_of(row);
        if (!payment) return std::unexpected(payment.error());
        DebtInput* input = batch.find(payment->first);
        if (!input) return {};
        auto paid = checked_add(input->paid, payment->second, MoneyKind::Debt);
        if (!paid) return refuse(paid.error());
        input->paid = *paid;
        return {};
      });
}

// ---- a long batch read in ranges of ids side by side ------------------------
//
// All the connections hold one snapshot, so the rows are exactly those of
// one walk. The ranges follow each other in id order, and the first
// failure in that order is the answer, as it would be walking through.
// Payments are summed per connection in 128 bits and checked once merged:
// a shop whose sums fit gets the very figures of one walk.

// One debt row of a batch load into its slot. Ranges hold distinct ids, so
// they fill distinct slots.
Result<void> keep_debt_row(DebtBatch& batch, const sql::Row& row) {
  auto id = checked(row.int64(0));
  if (!id) return std::unexpected(id.error());
  if (batch.slots.find(*id) == DebtSlots::npos) return {};
  auto input = checked(read_debt_row(row, columns_from(1)));
  if (!input) return std::unexpected(input.error());
  batch.put(*id, std::move(*input));
  return {};
}

Result<void> load_debt_rows(const SharedSnapshot& shards, DebtBatch& batch) {
  auto ranges = id_ranges(shards[0], "debts", shards.size() * kRangesPerShard);
  if (!ranges) return std::unexpected(ranges.error());
  const std::string sql = fmt::format("SELECT id, {} FROM debts WHERE id BETWEEN ?1 AND ?2", kDebtColumns);
  return take_turns(shards, ranges->size(), [&](std::size_t shard, std::size_t j) {
    return each_row_in(shards[shard], sql, (*ranges)[j], [&](const sql::Row& row) { return keep_debt_row(batch, row); });
  });
}

Result<void> add_lines_side_by_side(const SharedSnapshot& shards, DebtBatch& batch, const BatchReads& reads) {
  auto ranges = id_ranges(shards[0], "payments", shards.size() * kRangesPerShard);
  if (!ranges) return std::unexpected(ranges.error());
  const std::size_t slots = batch.slots.size();
  std::vector<std::vector<WideSum>> paid(shards.size(), std::vector<WideSum>(slots));
  // Job 0 is the adjustment lines, few and applied in id order as one walk
  // does; they touch only the totals. Then the payments' ranges.
  auto lines = take_turns(shards, 1 + ranges->size(), [&](std::size_t shard, std::size_t j) -> Result<void> {
    if (j == 0) return add_adjustments(shards[shard], batch, reads);
    std::vector<WideSum>& sums = paid[shard];
    return each_row_in(shards[shard],
                       "SELECT debt_id, CASE kind WHEN 'refund' THEN -amount ELSE amount END FROM payments "
                       "WHERE voided = 0 AND id BETWEEN ?1 AND ?2",
                       (*ranges)[j - 1], [&](const sql::Row& row) -> Result<void> {
                         auto payment = payment_of(row);
                         if (!payment) return std::unexpected(payment.error());
                         const std::size_t slot = batch.slots.find(payment->first);
                         if (slot != DebtSlots::npos && batch.loaded[slot]) sums[slot].add(payment->second);
                         return {};
                       });
  });
  if (!lines) return lines;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    if (!batch.loaded[slot]) continue;
    WideSum sum(batch.inputs[slot].paid);
    for (const auto& sums : paid) sum.add(sums[slot]);
    auto total = sum.value(MoneyKind::Debt);
    if (!total) return refuse(total.error());
    batch.inputs[slot].paid = *total;
  }
  return {};
}

// The lines of a batch: side by side on `shards` when there is more than
// one connection, else on `conn` alone.
Result<void> add_lines(sql::Connection& conn, const SharedSnapshot& shards, DebtBatch& batch, const BatchReads& reads) {
  if (shards.size() > 1) return add_lines_side_by_side(shards, batch, reads);
  return add_lines(conn, batch, reads);
}

}  // namespace

// `parts` ranges in id order covering every id of `table` (one of our own
// table names, its id the rowid), about as many ids in each.
Result<std::vector<IdRange>> id_ranges(sql::Connection& conn, std::string_view table, std::size_t parts) {
  // Each bound alone, so SQLite reads it off the end of the table's b-tree.
  auto bounds = checked(conn.one_row<std::int64_t, std::int64_t>(
      fmt::format("SELECT coalesce((SELECT min(id) FROM {0}), 0), coalesce((SELECT max(id) FROM {0}), 0)", table)));
  if (!bounds) return std::unexpected(bounds.error());
  const auto [lo, hi] = *bounds;
  const __int128 width = static_cast<__int128>(hi) - lo + 1;
  std::vector<IdRange> ranges;
  std::int64_t from = std::numeric_limits<std::int64_t>::min();
  for (std::size_t k = 1; k < parts; ++k) {
    const auto next = static_cast<std::int64_t>(lo + width * static_cast<__int128>(k) / static_cast<__int128>(parts));
    if (next <= from) continue;
    ranges.push_back({from, next - 1});
    from = next;
  }
  ranges.push_back({from, std::numeric_limits<std::int64_t>::max()});
  return ranges;
}

// Runs `job(shard, j)` for j = 0 ... count - 1, each once, the connections
// of `shards` side by side taking the next job in turn; answers the first
// failure in job order, else success.
Result<void> take_turns(const SharedSnapshot& shards, std::size_t count,
                        const std::function<Result<void>(std::size_t shard, std::size_t job)>& job) {
  std::vector<Result<void>> outcomes(count);
  std::atomic<std::size_t> next{0};
  run_side_by_side(shards.size(), [&](std::size_t shard) {
    for (std::size_t j = next.fetch_add(1); j < count; j = next.fetch_add(1)) outcomes[j] = job(shard, j);
  });
  for (const auto& outcome : outcomes) {
    if (!outcome) return outcome;
  }
  return {};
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

DebtSlots::DebtSlots(std::span<const std::int64_t> ids) {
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

Result<void> add_lines(sql::Connection& conn, DebtBatch& batch) {
  if (batch.slots.size() == 0) return {};
  const BatchReads reads(batch.slots.ids());
  if (!reads.scan) return add_lines(conn, batch, reads);
  return add_lines(conn, share_snapshot(conn, kMostShards), batch, reads);
}

Result<void> add_lines(sql::Connection& conn, const SharedSnapshot& shards, DebtBatch& batch) {
  if (batch.slots.size() == 0) return {};
  return add_lines(conn, shards, batch, BatchReads(batch.slots.ids()));
}

// The inputs of the debts `ids` in three statements: the debts' rows, then
// their lines.
Result<DebtBatch> load_batch(sql::Connection& conn, std::span<const std::int64_t> ids) {
  DebtBatch batch(ids);
  if (ids.empty()) return batch;
  const BatchReads reads(ids);
  if (reads.scan) {
    const SharedSnapshot shards = share_snapshot(conn, kMostShards);
    if (shards.size() > 1) {
      if (auto debts = load_debt_rows(shards, batch); !debts) return std::unexpected(debts.error());
      if (auto lines = add_lines(conn, shards, batch, reads); !lines) return std::unexpected(lines.error());
      return batch;
    }
  }
  auto debts = each_row(
      conn,
      reads.scan
          ? fmt::format("SELECT id, {} FROM debts", kDebtColumns)
          : fmt::format("SELECT id, {} FROM debts WHERE id IN (SELECT value FROM json_each(?1))", kDebtColumns),
      reads.ids_json, [&](const sql::Row& row) { return keep_debt_row(batch, row); });
  if (!debts) return std::unexpected(debts.error());
  if (auto lines = add_lines(conn, batch, reads); !lines) return std::unexpected(lines.error());
  return batch;
}

}  // namespace debts

Result<AdjustmentKind> parse_adjustment_kind(std::string_view text) {
  if (text == "addition") return AdjustmentKind::Addition;
  if (text == "return") return AdjustmentKind::Return;
  if (text == "discount") return AdjustmentKind::Discount;
  if (text == "correction") return AdjustmentKind::Correction;
  return std::unexpected(ApiError::internal(fmt::format("unknown adjustment kind {}", text)));
}

Result<DebtInput> load_debt_input(sql::Connection& conn, std::int64_t debt_id) {
  const std::int64_t ids[] = {debt_id};
  auto batch = debts::load_batch(conn, ids);
  if (!batch) return std::unexpected(batch.error());
  DebtInput* input = batch->find(debt_id);
  if (!input) return std::unexpected(ApiError::not_found());
  return std::move(*input);
}

Result<std::unordered_map<std::int64_t, DebtInput>> load_debt_inputs(sql::Connection& conn,
                                                                     std::span<const std::int64_t> debt_ids) {
  std::unordered_map<std::int64_t, DebtInput> inputs;
  if (debt_ids.empty()) return inputs;
  auto batch = debts::load_batch(conn, debt_ids);
  if (!batch) return std::unexpected(batch.error());
  inputs.reserve(batch->slots.size());
  for (std::size_t slot = 0; slot < batch->slots.size(); ++slot) {
    if (batch->loaded[slot]) inputs.emplace(batch->slots.id(slot), std::move(batch->inputs[slot]));
  }
  return inputs;
}

}  // namespace dremo
