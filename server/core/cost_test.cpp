// The weighted average cost: the worked examples, half-up rounding, stock
// too large for 64-bit products, and refusals at the int64 limits.
#include "core/cost.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace dremo {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// `StockValue` and not in the unnamed one below. With it a failed comparison prints "15 @ 1100" in
// place of raw bytes.
void PrintTo(const StockValue& v, std::ostream* os) { *os << v.quantity << " @ " << v.unit_cost; }

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One row of the table: the stock before, the delivery, and what must come back. The alternative
// held by `expected` decides which branch of the test runs, so a row can't ask for both a value
// and a refusal.
struct CostCase {
  std::string name;
  std::int64_t old_quantity, old_unit_cost, quantity, unit_cost;
  std::variant<StockValue, CoreError> expected;
};

class WeightedAverageCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(WeightedAverageCost, GivesTheRoundedAverageOrTheRefusal) {
  const CostCase& c = GetParam();
  auto got = weighted_average_cost(c.old_quantity, c.old_unit_cost, c.quantity, c.unit_cost);
  if (const auto* value = std::get_if<StockValue>(&c.expected)) {
    // The fatal form ends the test here, because reading `*got` without a value would be
    // undefined.
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, *value);
  } else {
    ASSERT_FALSE(got.has_value()) << got->quantity << " @ " << got->unit_cost;
    // Compares the texts shown to the user, which works alike for a rule and for a message
    // refusal, whose `rule()` is empty.
    EXPECT_EQ(got.error().text(), std::get<CoreError>(c.expected).text());
  }
}

const CoreError kQuantity = DomainRuleError::QuantityNotPositive;
const CoreError kAmount = DomainRuleError::AmountNotPositive;
const CoreError kTooLarge = CoreError::message(std::string(kStockQuantityTooLargeText));

// The rounding rows add half the divisor first: one unit at 0 and one at 1 give (1 + 1) / 2 = 1,
// while two at 0 and one at 1 give (1 + 1) / 3 = 0. In the row past 64 bits the true average is
// 1,000,000,000.5, which goes up. Two halves of kMax / 2 + 1 make 2^63, one more than fits. The
// row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeightedAverageCost,
    ::testing::Values(
        // (16,500 + 7) / 15
        CostCase{"ten_at_1000_plus_five_at_1300", 10, 1000, 5, 1300, StockValue{15, 1100}},
        CostCase{"exact_half_rounds_up", 1, 0, 1, 1, StockValue{2, 1}},
        CostCase{"a_third_rounds_down", 2, 0, 1, 1, StockValue{3, 0}},
        CostCase{"two_thirds_round_up", 1, 0, 2, 1, StockValue{3, 1}},
        CostCase{"empty_stock_takes_the_delivery_cost", 0, 987'654, 4, 1234, StockValue{4, 1234}},
        CostCase{"zero_cost_delivery_lowers_the_average", 3, 900, 6, 0, StockValue{9, 300}},
        // The products pass 2^63; the 128-bit numerator holds them.
        CostCase{"products_beyond_64_bits", 1'000'000'000'000, 1'000'000'000, 1'000'000'000'000, 1'000'000'001,
                 StockValue{2'000'000'000'000, 1'000'000'001}},
        CostCase{"largest_quantity_at_largest_cost", kMax - 1, kMax, 1, kMax, StockValue{kMax, kMax}},
        CostCase{"one_unit_at_largest_cost_into_huge_free_stock", kMax - 1, 0, 1, kMax, StockValue{kMax, 1}},

        CostCase{"zero_quantity", 10, 1000, 0, 1000, kQuantity},
        CostCase{"negative_quantity", 10, 1000, -5, 1000, kQuantity},
        CostCase{"most_negative_quantity", 10, 1000, kMin, 1000, kQuantity},
        CostCase{"negative_cost", 10, 1000, 5, -1, kAmount},
        CostCase{"most_negative_cost", 10, 1000, 5, kMin, kAmount},
        CostCase{"quantity_rule_comes_before_cost_rule", 10, 1000, 0, -1, kQuantity},
        // Stored stock is never negative; such input must not divide by zero.
        CostCase{"negative_old_quantity_cancelling_the_delivery", -5, 100, 5, 100, kQuantity},
        CostCase{"negative_old_cost", 5, -100, 5, 100, kAmount},

        CostCase{"sum_one_past_the_limit", kMax, 10, 1, 10, kTooLarge},
        CostCase{"sum_of_two_halves_past_the_limit", kMax / 2 + 1, 7, kMax / 2 + 1, 7, kTooLarge},
        CostCase{"largest_delivery_into_largest_stock", kMax, kMax, kMax, kMax, kTooLarge}),
    [](const ::testing::TestParamInfo<CostCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dremo
