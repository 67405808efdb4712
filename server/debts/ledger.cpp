// The ledger's one loader: the calculator inputs of one debt or of many,
// from the debts' rows, their adjustment lines and their payments, in three
// statements whatever their number.
#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "debts/ledger.h"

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
        auto total = checked_add(input->total, *delta, MoneyKind::Debt);
        if (!total) return refuse(total.error());
        input->total = *total;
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
        auto paid = checked_add(input->paid, *amount, MoneyKind::Debt);
        if (!paid) return refuse(paid.error());
        input->paid = *paid;
        return {};
      });
}

}  // namespace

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
  return add_lines(conn, batch, BatchReads(batch.slots.ids()));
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
