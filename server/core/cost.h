// The weighted average cost that values stock when goods come in: a
// delivery received, or goods taken back on a return. Pure arithmetic on
// whole dinars; every refusal is a returned `CoreError`, never a wrapped
// number.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/core_error.h"
#include "core/money.h"

namespace dremo {

// An item's stock after goods came in.
struct StockValue {
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;  // dinars per unit
  friend bool operator==(const StockValue&, const StockValue&) = default;
};

// The refusal of a quantity that would pass the largest storable count.
inline constexpr std::string_view kStockQuantityTooLargeText = overflow_text(MoneyKind::StockQuantity);

// Adds `quantity` units at `unit_cost` to `old_quantity` units at
// `old_unit_cost`. The new unit cost is the exact weighted average rounded to
// the nearest dinar, halves up. Refuses, in this order: `quantity` below 1
// (QuantityNotPositive); `unit_cost` below 0 (AmountNotPositive); a negative
// old quantity or old cost, which stored stock never has (the same two
// rules); a new quantity beyond int64_t (kStockQuantityTooLargeText).
CoreResult<StockValue> weighted_average_cost(std::int64_t old_quantity, std::int64_t old_unit_cost,
                                             std::int64_t quantity, std::int64_t unit_cost);

}  // namespace dremo
