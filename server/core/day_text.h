// The shop's day as text: "YYYY-MM-DD", the one form every route answers
// and reads.
#pragma once

#include <date/date.h>

#include <optional>
#include <string>
#include <string_view>

namespace dremo {

// "2026-06-15".
std::string day_text(date::year_month_day day);

// The day a text names: exactly four digits, "-", two digits, "-", two
// digits, and a day the calendar has; none otherwise.
std::optional<date::year_month_day> parse_day_text(std::string_view text);

}  // namespace dremo
