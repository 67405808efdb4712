#include "core/cost.h"

#include <string>

namespace dremo {

CoreResult<StockValue> weighted_average_cost(std::int64_t old_quantity, std::int64_t old_unit_cost,
                                             std::int64_t quantity, std::int64_t unit_cost) {
  if (quantity < 1) return std::unexpected(DomainRuleError::QuantityNotPositive);
  if (unit_cost < 0) return std::unexpected(DomainRuleError::AmountNotPositive);
  if (old_quantity < 0) return std::unexpected(DomainRuleError::QuantityNotPositive);
  if (old_unit_cost < 0) return std::unexpected(DomainRuleError::AmountNotPositive);

  auto new_quantity = checked_add(old_quantity, quantity, MoneyKind::StockQuantity);
  if (!new_quantity) return std::unexpected(CoreError::message(std::string(new_quantity.error().text())));

  // All four values lie in 0..2^63-1, so the numerator stays below 2^127.
  // Adding half the divisor before the truncating division rounds halves up.
  auto new_unit_cost = WideSum()
                           .add_product(old_quantity, old_unit_cost)
                           .add_product(quantity, unit_cost)
                           .add(*new_quantity / 2)
                           .divided_by(*new_quantity, MoneyKind::StockQuantity);
  // Invariant: the average lies between the two costs, so it fits int64_t.
  if (!new_unit_cost) return std::unexpected(CoreError::message(std::string(new_unit_cost.error().text())));
  return StockValue{*new_quantity, *new_unit_cost};
}

}  // namespace dremo
