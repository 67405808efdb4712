// Whole-dinar arithmetic that refuses instead of wrapping. Every sum,
// difference and product of int64_t amounts (and quantities) goes through
// here; an operation answers the exact result or `MoneyOverflow`, which
// names the kind of operation and so the one text a client is shown for it.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

namespace dremo {

// The kinds of operation, each with its one refusal text.
enum class MoneyKind {
  SaleLine,       // a sale line's price times quantity, its cost and profit; a return's amounts
  InvoiceTotal,   // the sum of an invoice's lines
  Debt,           // what a debt or a customer owes, and the debts' totals
  CashBook,       // the cash book's, the day close's and the dashboard's totals
  StockQuantity,  // an item's count after goods come in
};

constexpr std::string_view overflow_text(MoneyKind kind) {
  switch (kind) {
    case MoneyKind::SaleLine: return "المبلغ كبير جدًا؛ تحقق من السعر والكمية";
    case MoneyKind::InvoiceTotal: return "المجموع كبير جدًا؛ تحقق من الأسعار";
    case MoneyKind::Debt: return "المبلغ أكبر من الحد المسموح";
    case MoneyKind::CashBook: return "مجموع المبالغ أكبر من الحد الذي يمكن حسابه";
    // Same words as the items table's own check gives for an unstorable
    // quantity, so the client sees one answer for one fault.
    case MoneyKind::StockQuantity: return "قيمة غير مقبولة (CHECK constraint failed: quantity >= 0)";
  }
  return {};
}

// A result that left the 64-bit range.
struct MoneyOverflow {
  MoneyKind kind;
  std::string_view text() const { return overflow_text(kind); }
  friend bool operator==(const MoneyOverflow&, const MoneyOverflow&) = default;
};

using Money = std::expected<std::int64_t, MoneyOverflow>;

inline Money checked_add(std::int64_t a, std::int64_t b, MoneyKind kind) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::unexpected(MoneyOverflow{kind});
  return out;
}

inline Money checked_sub(std::int64_t a, std::int64_t b, MoneyKind kind) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return std::unexpected(MoneyOverflow{kind});
  return out;
}

inline Money checked_mul(std::int64_t a, std::int64_t b, MoneyKind kind) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::unexpected(MoneyOverflow{kind});
  return out;
}

// Adds `term` to the running `sum`, which is left as it was when the result
// would leave the 64-bit range.
inline Money add_to(std::int64_t& sum, std::int64_t term, MoneyKind kind) {
  auto total = checked_add(sum, term, kind);
  if (total) sum = *total;
  return total;
}

// A sum of int64_t terms and products held in 128 bits, for a result that
// is checked once at the end (so a large term with more taken away still
// fits) or divided. Up to 2^62 products of 64-bit values fit; callers add a
// handful.
class WideSum {
 public:
  constexpr WideSum() = default;
  constexpr explicit WideSum(std::int64_t start) : value_(start) {}

  constexpr WideSum& add(std::int64_t term) {
    value_ += term;
    return *this;
  }
  constexpr WideSum& add(const WideSum& other) {
    value_ += other.value_;
    return *this;
  }
  constexpr WideSum& sub(std::int64_t term) {
    value_ -= term;
    return *this;
  }
  constexpr WideSum& add_product(std::int64_t a, std::int64_t b) {
    value_ += static_cast<__int128>(a) * b;
    return *this;
  }

  // The sum, when it fits int64_t.
  Money value(MoneyKind kind) const { return narrowed(value_, kind); }
  // The sum divided by `divisor`, truncated toward zero, when that fits.
  // REQUIRES: divisor != 0.
  Money divided_by(std::int64_t divisor, MoneyKind kind) const { return narrowed(value_ / divisor, kind); }

  friend constexpr auto operator<=>(const WideSum& a, const WideSum& b) { return a.value_ <=> b.value_; }
  friend constexpr bool operator==(const WideSum& a, const WideSum& b) { return a.value_ == b.value_; }
  friend constexpr auto operator<=>(const WideSum& a, std::int64_t b) { return a.value_ <=> b; }
  friend constexpr bool operator==(const WideSum& a, std::int64_t b) { return a.value_ == b; }

 private:
  static Money narrowed(__int128 v, MoneyKind kind) {
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) {
      return std::unexpected(MoneyOverflow{kind});
    }
    return static_cast<std::int64_t>(v);
  }
  __int128 value_ = 0;
};

// a * b / divisor, truncated toward zero; the product is held in 128 bits,
// so only the quotient must fit. REQUIRES: divisor != 0.
inline Money checked_mul_div(std::int64_t a, std::int64_t b, std::int64_t divisor, MoneyKind kind) {
  return WideSum().add_product(a, b).divided_by(divisor, kind);
}

}  // namespace dremo
