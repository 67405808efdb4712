// The return core: part or all of what is left of one sale line taken back.
// What a line has given back lives in its `sale_returns` rows; the last
// return of a line takes exactly what the earlier ones left of its total
// and cost, so the returns of a line always add up to the sale.
#include <fmt/format.h>

#include "core/cost.h"
#include "platform/audit.h"
#include "platform/rows.h"
#include "sales/credit.h"
#include "sales/internal.h"
#include "stock/stock.h"

namespace dremo::sales {

namespace {

constexpr std::string_view kRefundCash = "cash";
constexpr std::string_view kRefundDebt = "debt";
constexpr std::string_view kRefundLegacy = "legacy";

// A stored integer of the row, 0 when missing or of another type.
std::int64_t integer_of(const Json& row, std::string_view key) { return integer_member(row, key).value_or(0); }

// Puts the goods of a return back into stock at the cost they left at and
// gives what they cost. Only the return that takes the rest brings back the
// components and the phone; earlier ones bring back the line's own item.
Result<std::int64_t> restore_sale_stock(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                                        const Json& sale, std::int64_t quantity, std::int64_t left, bool takes_rest,
                                        std::string_view note) {
  const std::int64_t line_id = integer_of(sale, "id");
  auto taken = sale_line_moves(db, line_id);
  if (!taken) return std::unexpected(taken.error());
  const std::vector<SaleMove>& moves = *taken;

  const bool item_line = integer_member(sale, "item_id").has_value();
  std::int64_t cost = 0;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const SaleMove& move = moves[i];
    const bool own_item = i == 0 && item_line;
    if (!takes_rest && !own_item) break;
    std::int64_t back = 0;
    if (own_item) {
      back = takes_rest ? left : quantity;
    } else {
      auto taken = checked_sub(0, move.quantity, MoneyKind::SaleLine);
      if (!taken) return refuse(taken.error());
      back = *taken;
    }
    if (back == 0) continue;

    auto put = put_back(db, clock.now(), user, move.item_id, back, move.unit_cost, note);
    if (!put) return std::unexpected(put.error());
    auto part = checked_mul(back, move.unit_cost, MoneyKind::SaleLine);
    if (!part) return refuse(part.error());
    if (auto added = add_to(cost, *part, MoneyKind::SaleLine); !added) return refuse(added.error());
  }

  if (takes_rest) {
    if (auto phone = integer_member(sale, "phone_id")) {
      if (auto back = phone_back_in_stock(db, *phone); !back) return std::unexpected(back.error());
    }
  }
  return cost;
}

}  // namespace

Result<Json> apply_return(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                          const ReturnRequest& request) {
  if (request.excess && *request.excess != "cash" && *request.excess != "credit") {
    return refuse("مصدر الدفعة: نقد أو رصيد الزبون");
  }
  const std::int64_t sale_id = request.sale_id;
  auto found = query_json(db, "SELECT * FROM sales WHERE id = ?1", sale_id);
  if (!found) return found;
  if (found->empty()) return std::unexpected(ApiError::not_found());
  const Json sale = std::move((*found)[0]);
  const std::int64_t sold = integer_of(sale, "quantity");
  const std::int64_t total = integer_of(sale, "total");
  const std::int64_t cost = integer_of(sale, "cost");

  auto earlier = checked(db.one_row<std::int64_t, std::int64_t, std::int64_t>(
      "SELECT coalesce(sum(quantity), 0), coalesce(sum(amount), 0), coalesce(sum(cost), 0) FROM sale_returns "
      "WHERE sale_id = ?1",
      sale_id));
  if (!earlier) return std::unexpected(earlier.error());
  const auto [returned_quantity, returned_amount, returned_cost] = *earlier;

  const auto not_returned = checked_sub(sold, returned_quantity, MoneyKind::SaleLine);
  if (!not_returned || *not_returned <= 0) return refuse("تم إرجاع هذا البيع مسبقًا");
  const std::int64_t left = *not_returned;
  const std::int64_t quantity = request.quantity.value_or(left);
  if (quantity < 1) return refuse(DomainRuleError::QuantityNotPositive);
  // Compared with what is left, so no sum of quantities can overflow.
  if (quantity > left) return refuse(fmt::format("بقي من هذا البيع {} فقط", left));
  const bool takes_rest = quantity == left;

  // The rest of the amount, or a share of the total: quantity < left <= sold,
  // so a share fits in 64 bits once divided.
  auto share = takes_rest ? checked_sub(total, returned_amount, MoneyKind::SaleLine)
                          : checked_mul_div(quantity, total, sold, MoneyKind::SaleLine);
  if (!share) return refuse(share.error());
  const std::int64_t amount = *share;

  const std::string note = fmt::format("return:{} {}", sale_id, request.reason);
  auto stock_cost = restore_sale_stock(db, clock, user, sale, quantity, left, takes_rest, note);
  if (!stock_cost) return std::unexpected(stock_cost.error());
  auto cost_back = takes_rest ? checked_sub(cost, returned_cost, MoneyKind::SaleLine) : Money(*stock_cost);
  if (!cost_back) return refuse(cost_back.error());

  const auto debt_id = integer_member(sale, "debt_id");
  const std::string_view refund = sale.value("payment", "") == kPaymentCash ? kRefundCash
                                  : debt_id                                 ? kRefundDebt
                                                                            : kRefundLegacy;
  const std::string now = clock.now().rfc3339();
  auto inserted = checked(db.execute(
      "INSERT INTO sale_returns (sale_id, quantity, amount, cost, refund, reason, created_by, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      sale_id, quantity, amount, *cost_back, refund, request.reason, user.id, now));
  if (!inserted) return std::unexpected(inserted.error());
  const std::int64_t return_id = db.last_insert_rowid();

  std::optional<DebtReturn> on_debt;
  if (refund == kRefundDebt) {
    auto settled = return_onto_debt(db, clock, user, *debt_id, return_id, amount, quantity, request);
    if (!settled) return std::unexpected(settled.error());
    on_debt = std::move(*settled);
  }

  const std::string sale_note = takes_rest ? fmt::format("(مرتجع: {})", request.reason)
                                           : fmt::format("(مرتجع {}: {})", quantity, request.reason);
  auto marked = checked(db.execute(
      "UPDATE sales SET returned = ?1, returned_at = CASE WHEN ?1 = 1 THEN ?2 ELSE returned_at END, "
      "note = trim(note || ' ' || ?3) WHERE id = ?4",
      takes_rest, now, sale_note, sale_id));
  if (!marked) return std::unexpected(marked.error());

  auto after = query_one_json(db, "SELECT * FROM sales WHERE id = ?1", sale_id);
  if (!after) return after;
  auto returned = query_one_json(db, "SELECT * FROM sale_returns WHERE id = ?1", return_id);
  if (!returned) return returned;
  Json audited = *after;
  audited["return"] = *returned;
  if (auto logged = audit(db, clock.now(), user, "sale.return", "sale", sale_id, sale, audited); !logged) {
    return std::unexpected(logged.error());
  }

  Json outcome = {
      {"sale", std::move(*after)},
      {"return", std::move(*returned)},
      {"debt_before", nullptr},
      {"debt", nullptr},
      {"given_back", nullptr},
      {"excess_needed", nullptr},
      {"legacy_credit", refund == kRefundLegacy},
  };
  if (on_debt) {
    auto state = debt_after_return(db, clock, *debt_id, on_debt->pending_excess);
    if (!state) return state;
    outcome["debt_before"] = std::move(on_debt->before);
    outcome["debt"] = std::move(*state);
    if (on_debt->given_back) outcome["given_back"] = std::move(*on_debt->given_back);
    if (on_debt->pending_excess > 0) outcome["excess_needed"] = on_debt->pending_excess;
  }
  return outcome;
}

}  // namespace dremo::sales
