// Text helpers of the shell: Unicode white space, UTF-8 as code points, and
// the system's error texts.
#pragma once

#include <string>
#include <string_view>

namespace dremo::desktop {

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `s` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view s);

// The code points of `text`; invalid bytes become U+FFFD.
std::u32string code_points_of(std::string_view text);
std::string utf8_of(std::u32string_view points);

// The system's message for an errno value, then " (os error N)".
std::string os_error_text(int code);

}  // namespace dremo::desktop
