// The one error value of the core library: either a business rule
// (`DomainRuleError`) or a fixed Arabic refusal of our own (the overflow
// and limit refusals). Both become a 422 with `text()` in the
// platform layer; nothing here knows about HTTP.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/domain_rule.h"

namespace dremo {

class CoreError {
 public:
  // Implicit, so `return std::unexpected(DomainRuleError::X);` reads plainly.
  CoreError(DomainRuleError rule) : value_(rule) {}  // NOLINT(google-explicit-constructor)

  // A refusal that is not one of the eleven rules; `text` is the Arabic
  // message the user is shown.
  static CoreError message(std::string text) { return CoreError(std::move(text)); }

  // The rule, when this is one; none for a message refusal.
  std::optional<DomainRuleError> rule() const {
    if (const auto* r = std::get_if<DomainRuleError>(&value_)) return *r;
    return std::nullopt;
  }

  // The Arabic text to show: the rule's text or the message.
  std::string_view text() const {
    if (const auto* r = std::get_if<DomainRuleError>(&value_)) return rule_text(*r);
    return std::get<std::string>(value_);
  }

  friend bool operator==(const CoreError&, const CoreError&) = default;
  friend bool operator==(const CoreError& e, DomainRuleError r) { return e.rule() == r; }

 private:
  explicit CoreError(std::string text) : value_(std::move(text)) {}
  std::variant<DomainRuleError, std::string> value_;
};

template <typename T>
using CoreResult = std::expected<T, CoreError>;

}  // namespace dremo
