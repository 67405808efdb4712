// UTF-8 text: the one decoder every check of client text and every log or
// JSON writer uses. Well-formed means what Unicode says: no over-long forms,
// no surrogates, nothing past U+10FFFF, no cut-off sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dremo::utf8 {

// The length of the well-formed sequence starting at s[i] (1 for ASCII),
// its code point in `cp`; 0 when the bytes there are not well-formed.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp);

bool is_valid(std::string_view s);

// `s` with each byte that does not start a well-formed sequence replaced
// by U+FFFD.
std::string with_replacement(std::string_view s);

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// `s` without leading and trailing white space; bytes that are not
// well-formed are never white space.
std::string_view trim(std::string_view s);

// The number of code points of well-formed text.
std::size_t count_code_points(std::string_view s);

}  // namespace dremo::utf8

namespace dremo {

// A typed text as it is stored: without Unicode white space at either end.
std::string trim_space(std::string_view text);

}  // namespace dremo
