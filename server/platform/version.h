// The server's version, as the listening line, health and status answer it.
#pragma once

#include <string_view>

namespace dremo {

inline constexpr std::string_view kVersion = "0.3.0";

}  // namespace dremo
