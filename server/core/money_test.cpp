/*
 * Pins 64-bit money arithmetic at its limits, where a wrapped result would look like an ordinary
 * number. The first test builds a table of finished results, then one loop compares each row with
 * its exact value or with the refusal of its kind. The remaining tests cover what that table
 * doesn't: add_to changing its first argument in place, WideSum compared while still out of range,
 * and texts that tell the kinds apart. The tests share nothing but the two limit constants.
 */
#include "core/money.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dremo {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// One further from zero than kMax, so 0 - kMin has no 64-bit result, while -1 - kMax lands exactly
// on kMin.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Each operation at and just past the 64-bit limits: the exact result, or
// the refusal of the kind it was asked under, never a wrapped number.
TEST(Money, EveryOperationAnswersTheExactResultOrItsKindsRefusal) {
  struct Case {
    std::string what;
    Money got;
    std::optional<std::int64_t> exact;  // none: refused
    MoneyKind kind;
  };
  // The results are computed while the table is built, so the loop only compares.
  // 3'074'457'345'618'258'603 * 3 is kMax + 2, -7 / 2 gives -3 and not -4, and the wide products
  // add up to kMax * kMax, which fits again once divided by kMax.
  const std::vector<Case> cases = {
      {"add at the limit", checked_add(kMax - 1, 1, MoneyKind::InvoiceTotal), kMax, MoneyKind::InvoiceTotal},
      {"add past the limit", checked_add(kMax, 1, MoneyKind::InvoiceTotal), std::nullopt, MoneyKind::InvoiceTotal},
      {"add below the limit", checked_add(kMin, -1, MoneyKind::Debt), std::nullopt, MoneyKind::Debt},
      {"sub to the lowest", checked_sub(-1, kMax, MoneyKind::CashBook), kMin, MoneyKind::CashBook},
      {"sub past the lowest", checked_sub(-2, kMax, MoneyKind::CashBook), std::nullopt, MoneyKind::CashBook},
      {"negating the lowest", checked_sub(0, kMin, MoneyKind::SaleLine), std::nullopt, MoneyKind::SaleLine},
      {"mul at the limit", checked_mul(kMax, 1, MoneyKind::SaleLine), kMax, MoneyKind::SaleLine},
      {"mul past the limit", checked_mul(3'074'457'345'618'258'603, 3, MoneyKind::SaleLine), std::nullopt,
       MoneyKind::SaleLine},
      {"product past 64 bits, quotient within",
       checked_mul_div(2, 4'000'000'000'000'000'000, 3, MoneyKind::SaleLine), 2'666'666'666'666'666'666,
       MoneyKind::SaleLine},
      {"quotient truncated toward zero", checked_mul_div(-7, 1, 2, MoneyKind::SaleLine), -3, MoneyKind::SaleLine},
      {"quotient past 64 bits", checked_mul_div(kMax, 3, 2, MoneyKind::StockQuantity), std::nullopt,
       MoneyKind::StockQuantity},
      {"wide sum back within range", WideSum(kMax).add(kMax).sub(kMax).value(MoneyKind::CashBook), kMax,
       MoneyKind::CashBook},
      {"wide sum past the limit", WideSum(kMax).add(1).value(MoneyKind::CashBook), std::nullopt, MoneyKind::CashBook},
      {"wide sum below the limit", WideSum(kMin).sub(1).value(MoneyKind::Debt), std::nullopt, MoneyKind::Debt},
      {"wide products divided", WideSum().add_product(kMax, kMax - 1).add_product(kMax, 1).divided_by(kMax, MoneyKind::Debt),
       kMax, MoneyKind::Debt},
  };
  for (const Case& c : cases) {
    if (c.exact) {
      // ASSERT leaves the test here, so the next line can't read the value of a refused result;
      // the rows after it then go unchecked.
      ASSERT_TRUE(c.got.has_value()) << c.what;
      EXPECT_EQ(*c.got, *c.exact) << c.what;
    } else {
      ASSERT_FALSE(c.got.has_value()) << c.what;
      EXPECT_EQ(c.got.error(), MoneyOverflow{c.kind}) << c.what;
      EXPECT_EQ(c.got.error().text(), overflow_text(c.kind)) << c.what;
    }
  }
}

TEST(Money, AddToKeepsTheRunningSumWhenRefused) {
  std::int64_t sum = kMax - 5;
  ASSERT_TRUE(add_to(sum, 5, MoneyKind::InvoiceTotal));
  EXPECT_EQ(sum, kMax);
  auto refused = add_to(sum, 1, MoneyKind::InvoiceTotal);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, MoneyKind::InvoiceTotal);
  EXPECT_EQ(sum, kMax);
}

TEST(Money, WideSumComparesBeyondSixtyFourBits) {
  // 2 * kMax, held without a refusal because nothing asks for it as a 64-bit value.
  const WideSum above = WideSum(kMax).add(kMax);
  EXPECT_GT(above, kMax);
  EXPECT_LT(WideSum(kMin).sub(1), kMin);
  EXPECT_LT(WideSum(kMax), above);
  EXPECT_EQ(WideSum(5).sub(5), 0);
}

// One text per kind, and every kind has one.
TEST(Money, EachKindHasItsOwnText) {
  // Written by hand: a kind added to MoneyKind is covered only once it is listed here.
  const std::vector<MoneyKind> kinds = {MoneyKind::SaleLine, MoneyKind::InvoiceTotal, MoneyKind::Debt,
                                        MoneyKind::CashBook, MoneyKind::StockQuantity};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_FALSE(overflow_text(kinds[i]).empty()) << i;
    for (std::size_t j = i + 1; j < kinds.size(); ++j) EXPECT_NE(overflow_text(kinds[i]), overflow_text(kinds[j]));
  }
}

}  // namespace
}  // namespace dremo
