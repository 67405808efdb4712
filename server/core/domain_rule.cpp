/*
 * Maps each rule failure to its client wording through one switch that returns string literals, so
 * a lookup allocates nothing and keeps no state.
 */
#include "core/domain_rule.h"

namespace dremo {

std::string_view rule_text(DomainRuleError error) noexcept {
  // With no default label, compilers that check enum switches can warn when a new enumerator lacks
  // a case.
  switch (error) {
    case DomainRuleError::AmountNotPositive:
      return "المبلغ يجب أن يكون أكبر من صفر";
    case DomainRuleError::DownPaymentAboveTotal:
      return "الدفعة الأولى لا يمكن أن تكون أكبر من المبلغ الكلي";
    case DomainRuleError::BadTermsDay:
      return "يوم التنبيه يجب أن يكون بين 1 و 31 وقبل أو يساوي يوم الاستحقاق";
    case DomainRuleError::PaidAboveRemaining:
      return "المبلغ المدفوع أكبر من الباقي";
    case DomainRuleError::QuantityNotPositive:
      return "الكمية يجب أن تكون أكبر من صفر";
    case DomainRuleError::TotalBelowPaid:
      return "المبلغ الجديد للدين أقل مما دفعه الزبون";
    case DomainRuleError::DiscountAboveRemaining:
      return "الخصم أكبر من الباقي على الدين";
    case DomainRuleError::ReturnAboveSold:
      return "الكمية المرجعة أكبر مما بقي من هذا البيع";
    case DomainRuleError::CreditTooSmall:
      return "رصيد الزبون لا يكفي لهذا المبلغ";
    case DomainRuleError::CorrectionNoChange:
      return "التصحيح لا يغيّر المبلغ";
    case DomainRuleError::NothingToPostpone:
      return "لا أقساط باقية لتأجيلها";
  }
  // Reached only when no case matches, such as a cast 11; the view's data pointer is then null.
  return {};
}

}  // namespace dremo
