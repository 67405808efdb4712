// The rule a PIN must pass besides its form: six digits that step down one
// by one (987654) are as easy to guess as six that step up.
#pragma once

#include <string_view>

namespace dremo {

// True when some neighbouring pair of `pin`'s characters (bytes, compared
// as unsigned codes) does not step down by exactly one; false when every
// pair does (9876, 3210) and for fewer than two characters. Never fails.
bool any_pair_not_descending(std::string_view pin) noexcept;

}  // namespace dremo
