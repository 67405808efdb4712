#include "core/cost.h"

#include <string>

namespace dremo {

CoreResult<StockValue> weighted_average_cost(std::int64_t old_quantity, std::int64_t old_unit_cost,
                                             std::int64_t quantity, std::int64_t unit_cost) {
  if (quantity < 1) return std::unexpected(DomainRuleError::QuantityNotPositive);
  if (unit_cost < 0) return std::unexpected(DomainRuleError::AmountNotPositive);
  if (old_quantity < 0) return std::unexpected(DomainRuleError::QuantityNotPositive);
  if (old_unit_cost < 0) return std::unexpected(DomainRuleError::AmountNotPositive);

  std::int64_t new_quantity = 0;
  if (__builtin_add_overflow(old_quantity, quantity, &new_quantity)) {
    return std::unexpected(CoreError::message(std::string(kStockQuantityTooLargeText)));
  }

  // All four values lie in 0..2^63-1, so each product is below 2^126 and the
  // numerator below 2^127: no 128-bit overflow. Adding half the divisor
  // before the truncating division rounds halves up.
  const __int128 numerator = static_cast<__int128>(old_quantity) * old_unit_cost +
                             static_cast<__int128>(quantity) * unit_cost + new_quantity / 2;
  // Invariant: the average lies between the two costs, so it fits int64_t.
  const auto new_unit_cost = static_cast<std::int64_t>(numerator / new_quantity);
  return StockValue{new_quantity, new_unit_cost};
}

}  // namespace dremo
