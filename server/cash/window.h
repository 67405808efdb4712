// The close window (the stretch of time one day close counts), the eight
// cash movements inside it, the expected cash, and the small reads on
// `day_closes` that the day status, the close and the dashboard share.
// Every function runs on the caller's connection; the close calls them
// inside its write transaction, the reads outside any.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/http.h"
#include "platform/sqlite.h"

namespace dremo::cash {

// RFC 3339 texts: movements after `since` and up to `until` count, and
// whatever an earlier close counted lies after `counted_since`.
struct CloseWindow {
  std::string since;
  std::string until;
  std::string counted_since;
};

// The refusal of a total that leaves the 64-bit range.
inline constexpr std::string_view kTotalTooLarge = overflow_text(MoneyKind::CashBook);

// The failure of checked_sum() past the 64-bit range (SQLITE_TOOBIG) as a 422 with
// kTotalTooLarge; every other failure through from_sqlite_error.
ApiError from_sum_error(const sql::SqliteError& error);

template <typename T>
Result<T> summed(sql::SqlResult<T> result) {
  if (!result) return std::unexpected(from_sum_error(result.error()));
  return std::move(*result);
}

// Local midnight at the start of the timestamp's own day, in its own offset
// ("2025-03-01T23:30:00+03:00" gives "2025-03-01T00:00:00+03:00"). A text
// that is not a timestamp gives its first ten characters and "T00:00:00".
std::string start_of_day(std::string_view text);

// The window of a close made at `now`: since the latest close of a day up
// to now's local date (exclusive; local midnight of now when there is
// none) until `now` (inclusive).
Result<CloseWindow> close_window(sql::Connection& db, const LocalTime& now);

// The window of `day` ending at `end`: since the close of the day before it.
Result<CloseWindow> day_window(sql::Connection& db, std::string_view day, std::string_view end);

// Local midnight of the first close ever, or none.
Result<std::optional<std::string>> first_close_start(sql::Connection& db);

struct PreviousClose {
  std::string created_at;
  std::int64_t counted = 0;
};

// The latest close of a day before `day`.
Result<std::optional<PreviousClose>> previous_close(sql::Connection& db, std::string_view day);

// When the latest close was made, or none.
Result<std::optional<std::string>> last_close_at(sql::Connection& db);

// The eight sums of the window: cash_sales, cash_returns, down_payments,
// debt_payments, refunds, expenses, withdrawals, reversals. A sum past the
// 64-bit range is refused with kTotalTooLarge.
Result<Json> movements(sql::Connection& db, const CloseWindow& window);

// The opening amount with the movements added and taken off. A movement
// that is missing or not a 64-bit integer counts 0; a result past the
// 64-bit range is refused with kTotalTooLarge.
Result<std::int64_t> expected_cash(std::int64_t opening, const Json& movements);

// The close row of `day` as stored; NotFound without one.
Result<Json> load_close(sql::Connection& db, std::string_view day);

// A close row with `audit_head_short` added, the short form of its head.
Json with_short_head(Json close);

// None as JSON null, a text as a JSON string.
Json optional_text_json(const std::optional<std::string>& text);

}  // namespace dremo::cash
