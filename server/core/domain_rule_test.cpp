// The eleven rules: their order and their exact Arabic texts.
#include "core/domain_rule.h"

#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "core/core_error.h"

namespace dremo {
namespace {

// Holds the number apart from the enumerator, so a shifted enumerator disagrees with its row
// instead of moving along with it.
struct RuleRow {
  DomainRuleError rule;
  int number;
  std::string_view text;
};

// The expected numbers and texts, written out independently.
constexpr RuleRow kRules[] = {
    {DomainRuleError::AmountNotPositive, 0, "المبلغ يجب أن يكون أكبر من صفر"},
    {DomainRuleError::DownPaymentAboveTotal, 1, "الدفعة الأولى لا يمكن أن تكون أكبر من المبلغ الكلي"},
    {DomainRuleError::BadTermsDay, 2, "يوم التنبيه يجب أن يكون بين 1 و 31 وقبل أو يساوي يوم الاستحقاق"},
    {DomainRuleError::PaidAboveRemaining, 3, "المبلغ المدفوع أكبر من الباقي"},
    {DomainRuleError::QuantityNotPositive, 4, "الكمية يجب أن تكون أكبر من صفر"},
    {DomainRuleError::TotalBelowPaid, 5, "المبلغ الجديد للدين أقل مما دفعه الزبون"},
    {DomainRuleError::DiscountAboveRemaining, 6, "الخصم أكبر من الباقي على الدين"},
    {DomainRuleError::ReturnAboveSold, 7, "الكمية المرجعة أكبر مما بقي من هذا البيع"},
    {DomainRuleError::CreditTooSmall, 8, "رصيد الزبون لا يكفي لهذا المبلغ"},
    {DomainRuleError::CorrectionNoChange, 9, "التصحيح لا يغيّر المبلغ"},
    {DomainRuleError::NothingToPostpone, 10, "لا أقساط باقية لتأجيلها"},
};

TEST(DomainRule, OrderAndTextsAreFixed) {
  // Stops the build when the table and the constant differ in length, so a row cannot be dropped
  // unnoticed.
  static_assert(std::size(kRules) == kDomainRuleErrorCount);
  std::set<std::string_view> seen;
  for (const RuleRow& row : kRules) {
    // EXPECT failures do not end the loop, so the trace tells which row each one came from.
    SCOPED_TRACE(row.number);
    // An enumerator inserted before BadTermsDay would make it 3 while its row still says 2.
    EXPECT_EQ(static_cast<int>(row.rule), row.number);
    EXPECT_EQ(rule_text(row.rule), row.text);
    // The set compares characters, not pointers, so a wording used by two rules makes the second
    // insert return false.
    EXPECT_TRUE(seen.insert(rule_text(row.rule)).second) << "texts are distinct";
  }
}

TEST(DomainRule, OutOfRangeValueGivesEmptyText) {
  // The count, 11, is one past the last enumerator; the cast is well defined because a scoped enum
  // has int as its underlying type.
  EXPECT_TRUE(rule_text(static_cast<DomainRuleError>(kDomainRuleErrorCount)).empty());
}

TEST(CoreError, CarriesARuleOrAMessage) {
  // Copy-initialization compiles only while CoreError converts implicitly from a rule.
  const CoreError rule = DomainRuleError::NothingToPostpone;
  EXPECT_EQ(rule.rule(), DomainRuleError::NothingToPostpone);
  EXPECT_EQ(rule.text(), "لا أقساط باقية لتأجيلها");
  EXPECT_EQ(rule, DomainRuleError::NothingToPostpone);

  const CoreError msg = CoreError::message("نص");
  EXPECT_FALSE(msg.rule().has_value());
  EXPECT_EQ(msg.text(), "نص");
  // A free message must not compare equal to a rule, not even the one numbered 0.
  EXPECT_FALSE(msg == DomainRuleError::AmountNotPositive);
  EXPECT_EQ(msg, CoreError::message("نص"));
  EXPECT_FALSE(msg == CoreError::message("آخر"));
}

}  // namespace
}  // namespace dremo
