/*
 * Checks validation, replacement and trimming against tables of byte strings, with the case name
 * printed on a failure. Many inputs sit at the limits of well-formed text or of the white space
 * set, so a decoder that is slightly too lenient fails here.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dremo {
namespace {

// Every place that checks text decodes it the same way, so the edges that
// decoders get wrong are pinned here once.
TEST(Utf8, WellFormedMeansWhatUnicodeSays) {
  struct Case {
    std::string name;
    std::string bytes;
    bool valid;
    std::string replaced;
  };
  const std::string r = "\xEF\xBF\xBD";
  // Replacement goes byte by byte, so the surrogate's three bytes give three U+FFFD. In these
  // literals a hex escape ends at the first character that is no hex digit, which is why x may
  // follow one directly while a letter from a to f may not.
  const std::vector<Case> cases = {
      {"ascii", "abc", true, "abc"},
      {"arabic", "\xD8\xB9\xD8\xB7\xD8\xB1", true, "\xD8\xB9\xD8\xB7\xD8\xB1"},
      {"largest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r},
      {"surrogate", "a\xED\xA0\x80", false, "a" + r + r + r},
      {"over-long slash", "\xC0\xAF", false, r + r},
      {"over-long three bytes", "\xE0\x80\xAF", false, r + r + r},
      {"cut off", "\xD8", false, r},
      {"stray continuation", "\x80x", false, r + "x"},
      {"lead byte never used", "\xF8\x88\x80\x80\x80", false, r + r + r + r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << c.name;
    EXPECT_EQ(utf8::with_replacement(c.bytes), c.replaced) << c.name;
  }
}

TEST(Utf8, TrimTakesUnicodeSpaceAndNothingThatOnlyLooksLikeIt) {
  struct Case {
    std::string name;
    std::string text;
    std::string kept;
  };
  // The zero width space, U+200B, comes right after the range of spaces ending at U+200A.
  const std::vector<Case> cases = {
      {"ascii spaces and tabs", " \t a b \n", "a b"},
      {"no-break and ideographic spaces", "\xC2\xA0x\xE3\x80\x80", "x"},
      {"line separator", "\xE2\x80\xA8x", "x"},
      {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"over-long space is not a space", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"surrogate is kept", " \xED\xA0\x80 ", "\xED\xA0\x80"},
      {"only spaces", " \xC2\xA0 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::trim(c.text), c.kept) << c.name;
}

}  // namespace
}  // namespace dremo
