// The eleven business-rule failures shared by debts, sales and returns,
// each with its fixed Arabic text. Plain values: nothing here
// knows about HTTP; the platform maps them to an answer (`from_rule_error`).
#pragma once

#include <cstddef>
#include <string_view>

namespace dremo {

// The numbers are fixed: do not reorder or insert.
enum class DomainRuleError {
  AmountNotPositive,      // 0
  DownPaymentAboveTotal,  // 1
  BadTermsDay,            // 2
  PaidAboveRemaining,     // 3
  QuantityNotPositive,    // 4
  TotalBelowPaid,         // 5
  DiscountAboveRemaining, // 6
  ReturnAboveSold,        // 7
  CreditTooSmall,         // 8
  CorrectionNoChange,     // 9
  NothingToPostpone,      // 10
};

inline constexpr std::size_t kDomainRuleErrorCount = 11;

// The rule's fixed Arabic text, word for word (UTF-8, static
// storage: the view never dangles). A value outside the enumeration gives
// an empty view.
std::string_view rule_text(DomainRuleError error) noexcept;

}  // namespace dremo
