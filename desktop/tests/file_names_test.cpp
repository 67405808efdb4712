/*
 * Pins, as tables of input and result, how a suggested file name is cleaned and how a chosen path
 * gets its extension. Cleaning replaces forbidden characters first, then trims white space, then
 * dots, falls back to "dremo" when nothing is left and cuts to 120 characters last; many cases
 * exist to fix that order. suggested_file_name adds an extension to the cleaned name, while
 * with_extension works on the path that comes back from the user.
 */
#include <gtest/gtest.h>

#include "core/file_names.h"

namespace dremo::desktop {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DesktopFileNames, CleanedName) {
  const std::string arabic_150 = repeat("ب", 150);
  const std::string emoji = "\U0001F600";
  struct Case {
    std::string name, suggested, cleaned;
  };
  // Each step runs once. "  ..name..  " loses its spaces and then its dots, but ". name ." loses
  // only dots and keeps the spaces they uncovered. A tab is already a dash when trimming starts,
  // so "name\t" gives "name-". 119 letters plus " b" make 121 characters, and the cut to 120
  // leaves the space at the end.
  const Case cases[] = {
      {"forbidden characters", "تقرير: 5/3", "تقرير- 5-3"},
      {"all nine", "a\"b*c/d:e<f>g?h\\i|j", "a-b-c-d-e-f-g-h-i-j"},
      {"tab", "a\tb", "a-b"},
      {"line feed", "a\nb", "a-b"},
      {"nul and escape", std::string("a\0b\x1B", 4), "a-b-"},
      {"delete and C1 controls", "a\x7F" "b\u0085c\u009F", "a-b-c-"},
      {"C1 next line is not trimmed as white space", "\u0085x", "-x"},
      {"left alone", "كشف حساب (2026), ملاحظات ✓ " + emoji, "كشف حساب (2026), ملاحظات ✓ " + emoji},
      {"empty", "", "dremo"},
      {"only spaces", "   ", "dremo"},
      {"only dots", "...", "dremo"},
      {"only forbidden", "///", "---"},
      {"white space then dots", "  ..name..  ", "name"},
      {"dots uncover white space, which stays", ". name .", " name "},
      {"Unicode white space", "\u00A0\u3000\u2028\u202Fname\u205F\u1680\u2009", "name"},
      {"zero-width space is not white space", "\u200Bname", "\u200Bname"},
      {"a trailing tab becomes a dash, not trimmed", "name\t", "name-"},
      {"150 Arabic letters keep 120", arabic_150, repeat("ب", 120)},
      {"an astral character counts one", repeat(emoji, 121), repeat(emoji, 120)},
      {"nothing trimmed after the cut", repeat("a", 119) + " b", repeat("a", 119) + " "},
      {"a cut after a dot keeps it", repeat("a", 119) + ".b", repeat("a", 119) + "."},
      {"invalid UTF-8 becomes a replacement character", "a\xFF" "b", "a\uFFFDb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_file_name(c.suggested), c.cleaned);
  }
  EXPECT_EQ(suggested_file_name("كشف حساب", "pdf"), "كشف حساب.pdf");
  EXPECT_EQ(suggested_file_name("  ", "db"), "dremo.db");
  // The dots stand outermost, so the white space step finds nothing to trim, and the spaces inside
  // them stay in front of the extension.
  EXPECT_EQ(suggested_file_name("..  name  ..", "pdf"), "  name  .pdf");
}

TEST(DesktopFileNames, ChosenPathGetsTheExtension) {
  struct Case {
    std::string chosen, extension, result;
  };
  // An extension that matches apart from case is kept as typed; any other is replaced, and only
  // the last one, so copy.db.bak becomes copy.db.db. A leading dot starts a name, not an
  // extension, which is why ".pdf" gains a second one. A dot in a folder name has no effect.
  const Case cases[] = {
      {"/d/report", "pdf", "/d/report.pdf"},
      {"/d/report.pdf", "pdf", "/d/report.pdf"},
      {"/d/report.txt", "pdf", "/d/report.pdf"},
      {"/d/report.", "pdf", "/d/report.pdf"},
      {"/d/.pdf", "pdf", "/d/.pdf.pdf"},
      {"/d/x.PDF", "pdf", "/d/x.PDF"},
      {"/d/Report.Pdf", "pdf", "/d/Report.Pdf"},
      {"/d/copy.db.bak", "db", "/d/copy.db.db"},
      {"/d/copy.db", "db", "/d/copy.db"},
      {"/d/..", "pdf", "/d/...pdf"},
      {"/d/..pdf", "pdf", "/d/..pdf"},
      {"/d.x/report", "pdf", "/d.x/report.pdf"},
      {"/d/كشف حساب", "pdf", "/d/كشف حساب.pdf"},
      {"/d/كشف.بدف", "pdf", "/d/كشف.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(with_extension(c.chosen, c.extension), std::filesystem::path(c.result));
  }
}

}  // namespace
}  // namespace dremo::desktop
