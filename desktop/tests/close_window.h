// Closing a window from outside, as the user does with its close button.
#pragma once

#include <string_view>

namespace dremo::desktop::testing {

// Asks every top-level window titled `title` on the display to close (the
// window manager's close request). Gives how many were asked.
int close_windows_titled(std::string_view title);

}  // namespace dremo::desktop::testing
