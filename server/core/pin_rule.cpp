/*
 * Scans neighbouring bytes and stops at the first break: 9875 is settled at 7 followed by 5.
 */
#include "core/pin_rule.h"

namespace dremo {

bool any_pair_not_descending(std::string_view pin) noexcept {
  for (std::size_t i = 1; i < pin.size(); ++i) {
    const int prev = static_cast<unsigned char>(pin[i - 1]);
    const int cur = static_cast<unsigned char>(pin[i]);
    if (cur != prev - 1) return true;
  }
  return false;
}

}  // namespace dremo
