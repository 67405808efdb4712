/*
 * Turns a calendar day into fixed-width text and back, the reader checking the shape first, then
 * the digits, then the calendar.
 */
#include "core/day_text.h"

#include <charconv>
#include <cstdio>

namespace dremo {

namespace {

bool digits(std::string_view text, int& out) {
  for (char c : text) {
    // from_chars accepts a leading minus, so signs have to be turned away here first.
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::string day_text(date::year_month_day day) {
  // Even a five-digit negative year fits with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

std::optional<date::year_month_day> parse_day_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0, m = 0, d = 0;
  if (!digits(text.substr(0, 4), y) || !digits(text.substr(5, 2), m) || !digits(text.substr(8, 2), d)) {
    return std::nullopt;
  }
  date::year_month_day day{date::year{y}, date::month{static_cast<unsigned>(m)}, date::day{static_cast<unsigned>(d)}};
  // Digits alone let month 13 or 29 February 2026 through; this check stops them.
  if (!day.ok()) return std::nullopt;
  return day;
}

}  // namespace dremo
