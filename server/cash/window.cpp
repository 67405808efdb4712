// The close window and its cash movements. Times are compared as instants
// (Julian day numbers), so texts written in different offsets order by the
// moment they name.
#include "cash/window.h"

#include <array>
#include <chrono>

#include "platform/audit.h"
#include "platform/rows.h"

namespace dremo::cash {

namespace {

using namespace std::chrono_literals;

// The sums of one window. ?1 since, ?2 until, ?3 counted_since. The text
// ranges ?4..?7 hold each stored time within a day of the instants it is
// compared with, so the indexes on the time columns narrow the scan (for a
// reversal: to the records with a void or cancel line near the window); the
// Julian day tests alone decide what counts.
constexpr std::string_view kMovementsSql = R"sql(
SELECT
  (SELECT coalesce(checked_sum(total), 0) FROM sales
    WHERE payment = 'cash' AND created_at > ?4 AND created_at < ?5
      AND julianday(created_at) > julianday(?1) AND julianday(created_at) <= julianday(?2)),
  (SELECT coalesce(checked_sum(amount), 0) FROM sale_returns
    WHERE refund = 'cash' AND created_at > ?4 AND created_at < ?5
      AND julianday(created_at) > julianday(?1) AND julianday(created_at) <= julianday(?2)),
  (SELECT coalesce(checked_sum(d.down_payment), 0) FROM debts d
    WHERE d.opening = 0 AND d.created_at > ?4 AND d.created_at < ?5
      AND julianday(d.created_at) > julianday(?1) AND julianday(d.created_at) <= julianday(?2)
      AND (d.cancelled = 0 OR julianday(coalesce(
        (SELECT min(a.at) FROM audit_log a WHERE a.action = 'debt.cancel' AND a.entity_id = CAST(d.id AS TEXT)),
        0)) > julianday(?2))),
  (SELECT coalesce(checked_sum(p.amount), 0) FROM payments p
    WHERE p.opening = 0 AND p.kind = 'payment' AND p.source = 'cash' AND p.created_at > ?4 AND p.created_at < ?5
      AND julianday(p.created_at) > julianday(?1) AND julianday(p.created_at) <= julianday(?2)
      AND (p.voided = 0 OR julianday(coalesce(
        (SELECT min(a.at) FROM audit_log a WHERE a.action = 'payment.void' AND a.entity_id = CAST(p.id AS TEXT)),
        0)) > julianday(?2))),
  (SELECT coalesce(checked_sum(amount), 0) FROM payments
    WHERE voided = 0 AND kind = 'refund' AND source = 'cash' AND created_at > ?4 AND created_at < ?5
      AND julianday(created_at) > julianday(?1) AND julianday(created_at) <= julianday(?2)),
  (SELECT coalesce(checked_sum(amount), 0) FROM expenses
    WHERE created_at > ?4 AND created_at < ?5
      AND julianday(created_at) > julianday(?1) AND julianday(created_at) <= julianday(?2)),
  (SELECT coalesce(checked_sum(amount), 0) FROM withdrawals
    WHERE created_at > ?4 AND created_at < ?5
      AND julianday(created_at) > julianday(?1) AND julianday(created_at) <= julianday(?2)),
  (SELECT coalesce(checked_sum(p.amount), 0) FROM payments p
    WHERE p.id IN (SELECT CAST(a.entity_id AS INTEGER) FROM audit_log a
                   WHERE a.action = 'payment.void' AND a.at > ?4 AND a.at < ?5)
      AND p.opening = 0 AND p.kind = 'payment' AND p.source = 'cash' AND p.voided = 1
      AND p.created_at > ?6 AND p.created_at < ?7
      AND julianday(p.created_at) > julianday(?3) AND julianday(p.created_at) <= julianday(?1)
      AND julianday((SELECT min(a.at) FROM audit_log a
                     WHERE a.action = 'payment.void' AND a.entity_id = CAST(p.id AS TEXT))) > julianday(?1)
      AND julianday((SELECT min(a.at) FROM audit_log a
                     WHERE a.action = 'payment.void' AND a.entity_id = CAST(p.id AS TEXT))) <= julianday(?2)),
  (SELECT coalesce(checked_sum(d.down_payment), 0) FROM debts d
    WHERE d.id IN (SELECT CAST(a.entity_id AS INTEGER) FROM audit_log a
                   WHERE a.action = 'debt.cancel' AND a.at > ?4 AND a.at < ?5)
      AND d.opening = 0 AND d.cancelled = 1
      AND d.created_at > ?6 AND d.created_at < ?7
      AND julianday(d.created_at) > julianday(?3) AND julianday(d.created_at) <= julianday(?1)
      AND julianday((SELECT min(a.at) FROM audit_log a
                     WHERE a.action = 'debt.cancel' AND a.entity_id = CAST(d.id AS TEXT))) > julianday(?1)
      AND julianday((SELECT min(a.at) FROM audit_log a
                     WHERE a.action = 'debt.cancel' AND a.entity_id = CAST(d.id AS TEXT))) <= julianday(?2))
)sql";

// These must match the keys movements writes: expected_cash reads a missing key as 0, so a name
// changed in one place would drop out of the sum without an error. There are eight keys for nine
// sums because the two kinds of reversal are merged.
constexpr std::array<std::string_view, 8> kMovementKeys = {
    "cash_sales", "cash_returns", "down_payments", "debt_payments", "refunds", "expenses", "withdrawals", "reversals",
};

// A stored time's first 19 characters are its local date and time, which
// lie less than a day from its instant (offsets stay under 24 hours).
std::string text_floor(std::string_view instant) {
  auto t = parse_rfc3339(instant);
  // Empty text sorts before every stored time, so the bound then narrows nothing.
  if (!t) return "";
  // 2026-06-10T08:00:00+03:00 is 05:00 in UTC, so the bound becomes 2026-06-09T05:00:00.
  return LocalTime{t->instant - 24h, 0s}.rfc3339().substr(0, 19);
}

std::string text_ceiling(std::string_view instant) {
  auto t = parse_rfc3339(instant);
  if (!t) return "~";
  // The added second makes up for what cutting to 19 characters drops: a stored text goes on with
  // its offset, and so sorts after a bound equal to its first 19 characters.
  return LocalTime{t->instant + 24h + 1s, 0s}.rfc3339().substr(0, 19);
}

Result<std::optional<std::string>> optional_text(sql::Connection& db, std::string_view sql, std::string_view arg) {
  return checked(db.optional<std::string>(sql, arg));
}

}  // namespace

// SQLITE_TOOBIG is taken as the sign of a sum out of range and becomes a bad request with its own
// message; other errors keep the general mapping.
ApiError from_sum_error(const sql::SqliteError& error) {
  if (error.extended == SQLITE_TOOBIG) {
    return ApiError::bad_request(std::string(kTotalTooLarge));
  }
  return from_sqlite_error(error);
}

std::string start_of_day(std::string_view text) {
  if (auto t = parse_rfc3339(text)) {
    // The local date is first read as if it were UTC, then moved by the offset. For
    // 2026-06-10T08:30:00+03:00 that is midnight UTC less three hours, 21:00 UTC on 9 June,
    // written back as 2026-06-10T00:00:00+03:00.
    auto midnight = parse_rfc3339(t->day() + "T00:00:00+00:00");
    return LocalTime{midnight->instant - t->offset, t->offset}.rfc3339();
  }
  // Text that does not parse keeps its first ten characters and gets no offset; SQLite reads such
  // a time as UTC.
  return std::string(text.substr(0, 10)) + "T00:00:00";
}

Result<CloseWindow> close_window(sql::Connection& db, const LocalTime& now) {
  CloseWindow window;
  window.until = now.rfc3339();
  // Today's own close counts here (<=), so once today is closed the window starts at that close.
  auto latest = optional_text(db, "SELECT created_at FROM day_closes WHERE day <= ?1 ORDER BY day DESC LIMIT 1",
                              now.day());
  if (!latest) return std::unexpected(latest.error());
  // With the last close on 8 June at 21:00 and now on 10 June, the window starts at that close and
  // takes in the unclosed 9 June. With no close at all it starts at today's midnight.
  window.since = *latest ? std::move(**latest) : start_of_day(window.until);
  auto first = first_close_start(db);
  if (!first) return std::unexpected(first.error());
  // With no close yet this equals since, which leaves the reversal range (counted_since, since]
  // empty: nothing was counted earlier, so nothing is taken back.
  window.counted_since = first->value_or(window.since);
  return window;
}

Result<CloseWindow> day_window(sql::Connection& db, std::string_view day, std::string_view end) {
  CloseWindow window;
  window.until = std::string(end);
  // previous_close looks strictly before the day, so a stored close is never taken as the start of
  // its own window.
  auto previous = previous_close(db, day);
  if (!previous) return std::unexpected(previous.error());
  window.since = *previous ? std::move((*previous)->created_at) : start_of_day(end);
  auto first = first_close_start(db);
  if (!first) return std::unexpected(first.error());
  window.counted_since = first->value_or(window.since);
  return window;
}

Result<std::optional<std::string>> first_close_start(sql::Connection& db) {
  auto first = checked(db.optional<std::string>("SELECT created_at FROM day_closes ORDER BY day LIMIT 1"));
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::optional<std::string>{};
  return std::optional<std::string>(start_of_day(**first));
}

// Day texts are compared as text, which follows the calendar for year-month-day. The counted cash
// is returned too, because status uses it as the opening cash when none is asked for.
Result<std::optional<PreviousClose>> previous_close(sql::Connection& db, std::string_view day) {
  auto row = checked(db.optional_row<std::string, std::int64_t>(
      "SELECT created_at, counted FROM day_closes WHERE day < ?1 ORDER BY day DESC LIMIT 1", day));
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<PreviousClose>{};
  auto& [created_at, counted] = **row;
  return std::optional<PreviousClose>(PreviousClose{std::move(created_at), counted});
}

// Has no upper bound on the day, unlike close_window, and empty means that no day was ever closed.
Result<std::optional<std::string>> last_close_at(sql::Connection& db) {
  return checked(db.optional<std::string>("SELECT created_at FROM day_closes ORDER BY day DESC LIMIT 1"));
}

// The window excludes since and includes until, so a sale at the very instant of a close belongs
// to that close and not to the next. A payment of 10000 counted in one window and voided in the
// next stays in the first and appears as a reversal in the second; one made and voided within the
// same window appears in neither sum.
Result<Json> movements(sql::Connection& db, const CloseWindow& w) {
  auto sums = summed(db.one_row<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                std::int64_t, std::int64_t, std::int64_t>(
      kMovementsSql, w.since, w.until, w.counted_since, text_floor(w.since), text_ceiling(w.until),
      text_floor(w.counted_since), text_ceiling(w.since)));
  if (!sums) return std::unexpected(sums.error());
  // The names follow the order of the subqueries in kMovementsSql. All nine have the same type, so
  // the compiler would not notice two of them swapped.
  auto [cash_sales, cash_returns, down_payments, debt_payments, refunds, expenses, withdrawals, voided_payments,
        cancelled_down_payments] = *sums;
  const auto reversals = checked_add(voided_payments, cancelled_down_payments, MoneyKind::CashBook);
  if (!reversals) return refuse(reversals.error());
  return Json{{"cash_sales", cash_sales}, {"cash_returns", cash_returns}, {"down_payments", down_payments},
              {"debt_payments", debt_payments}, {"refunds", refunds}, {"expenses", expenses},
              {"withdrawals", withdrawals}, {"reversals", *reversals}};
}

// An opening of 100 with cash sales of 500, returns of 50 and expenses of 30 gives 520.
Result<std::int64_t> expected_cash(std::int64_t opening, const Json& movements) {
  auto term = [&](std::string_view key) { return integer_member(movements, key).value_or(0); };
  // Nine terms of 64 bits cannot pass 128; only the result must fit, so a
  // large opening amount with more going out than in is still answered.
  WideSum total(opening);
  for (std::string_view key : kMovementKeys) {
    // Sales, down payments and debt payments come in; everything else goes out.
    bool in = key == "cash_sales" || key == "down_payments" || key == "debt_payments";
    if (in) {
      total.add(term(key));
    } else {
      total.sub(term(key));
    }
  }
  auto expected = total.value(MoneyKind::CashBook);
  if (!expected) return refuse(expected.error());
  return *expected;
}

Result<Json> load_close(sql::Connection& db, std::string_view day) {
  return query_one_json(db, "SELECT * FROM day_closes WHERE day = ?1", day);
}

Json with_short_head(Json close) {
  auto head = close.find("audit_head");
  // The right side of an assignment is evaluated first, so head is used before the new member is
  // inserted. A head that is missing or not text is passed on as empty text.
  close["audit_head_short"] = short_head(head != close.end() && head->is_string() ? head->get<std::string>() : "");
  return close;
}

Json optional_text_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace dremo::cash
