/*
 * Handles UTF-8 by code point: code_points finds offsets and lengths, decode_at turns one such
 * pair into a character, and trimming and code_points_of are built on both. The two helpers expect
 * valid UTF-8; code_points_of repairs its input first, while trim_white_space leaves that to its
 * caller. utf8_of is the way back.
 */
#include "core/text.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace dremo::desktop {

namespace {

// Length of the UTF-8 sequence a lead byte starts (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Joins the payload bits of the lead byte and its continuation bytes. C3 A9 with len 2: 0x03 << 6
// is 0xC0, and 0x29 joined to it gives U+00E9.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 2: return char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    case 4: return char32_t(b(0) & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 | char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    default: return b(0);
  }
}

// Splits valid UTF-8 into the byte offsets of its code points.
std::vector<std::pair<std::size_t, std::size_t>> code_points(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < s.size();) {
    // Clamped so that a sequence cut off at the end of `s` is not read past it.
    std::size_t len = std::min(sequence_length(static_cast<unsigned char>(s[i])), s.size() - i);
    out.emplace_back(i, len);
    i += len;
  }
  return out;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
  auto points = code_points(s);
  std::size_t first = 0, last = points.size();
  while (first < last && is_white_space(decode_at(s, points[first].first, points[first].second))) ++first;
  while (last > first && is_white_space(decode_at(s, points[last - 1].first, points[last - 1].second))) --last;
  if (first == last) return {};
  std::size_t begin = points[first].first;
  std::size_t end = points[last - 1].first + points[last - 1].second;
  // A view into the caller's bytes, good only as long as they are.
  return s.substr(begin, end - begin);
}

std::u32string code_points_of(std::string_view text) {
  std::u32string out;
  // Nul bytes are kept as U+0000: the validator would count them invalid.
  for (std::size_t start = 0; start <= text.size();) {
    // npos is the largest size_t, so min turns "no further nul" into the end of the text. An "a"
    // followed by a nul gives "a", U+0000 and an empty last piece that adds nothing.
    std::size_t end = std::min(text.find('\0', start), text.size());
    std::string_view piece = text.substr(start, end - start);
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size())),
                                                    &g_free);
    std::string_view s(valid.get());
    for (auto [at, len] : code_points(s)) out.push_back(decode_at(s, at, len));
    if (end < text.size()) out.push_back(U'\0');
    start = end + 1;
  }
  return out;
}

std::string utf8_of(std::u32string_view points) {
  std::string out;
  for (char32_t c : points) {
    // g_unichar_to_utf8 may need six bytes and adds no nul, so the returned count sets the length.
    char buf[6];
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string os_error_text(int code) { return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")"; }

}  // namespace dremo::desktop
