/*
 * Checks the zero padding when writing, and that the reader refuses both wrong shapes and
 * impossible dates.
 */
#include "core/day_text.h"

#include <gtest/gtest.h>

namespace dremo {
namespace {

TEST(DayText, WritesFourTwoTwoDigits) {
  EXPECT_EQ(day_text(date::year{2026} / 6 / 5), "2026-06-05");
  EXPECT_EQ(day_text(date::year{987} / 12 / 31), "0987-12-31");
}

TEST(DayText, ReadsOnlyARealDayInThatForm) {
  EXPECT_EQ(parse_day_text("2026-02-28"), date::year_month_day(date::year{2026} / 2 / 28));
  EXPECT_EQ(parse_day_text("2024-02-29"), date::year_month_day(date::year{2024} / 2 / 29));
  // "2026-+6-05" has the right length and dashes, so only the digit check stops it; the
  // Arabic-Indic digits take two bytes each and fail on length.
  for (std::string_view bad : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-6-05", "2026-06-5", "2026/06/05",
                               "2026-+6-05", "2026- 6-05", "+026-06-05", "2026-06-05T", "", "٢٠٢٦-٠٦-٠٥"}) {
    EXPECT_FALSE(parse_day_text(bad)) << bad;
  }
}

}  // namespace
}  // namespace dremo
