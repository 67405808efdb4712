// The day close: the day's cash status, closing today against the counted
// cash with the verified head of the audit chain, and the list of closes.
#include <date/date.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "core/day_text.h"
#include "cash/handlers.h"
#include "cash/window.h"
#include "platform/audit.h"
#include "platform/body.h"
#include "platform/rows.h"
#include "platform/utf8.h"
#include "platform/write.h"

namespace dremo::cash {

namespace {

constexpr std::string_view kNegative = "لا تُقبل القيم السالبة";
constexpr std::string_view kOnlyToday = "يُغلق اليوم الحالي فقط. ما لم يُغلق من الأيام السابقة يدخل في إغلاق اليوم";
constexpr std::string_view kAlreadyClosed = "تم إغلاق هذا اليوم مسبقًا";
constexpr std::string_view kBadDate = "تاريخ غير صحيح";

struct CloseBody {
  std::optional<std::string> day;
  std::int64_t opening_cash = 0;
  std::int64_t counted = 0;
  std::string note;
};


// "+03:00" of a time.
std::string offset_of(const LocalTime& t) {
  std::string text = t.rfc3339();
  return text.substr(text.size() - 6);
}

Result<Json> status(sql::Connection& db, const LocalTime& now, const std::optional<std::string>& asked_day,
                    const std::optional<std::int64_t>& asked_opening) {
  const std::string today = now.day();
  const std::string day = asked_day.value_or(today);

  auto stored = checked(db.rows_json("SELECT * FROM day_closes WHERE day = ?1", day));
  if (!stored) return std::unexpected(stored.error());
  Json closed = stored->empty() ? Json(nullptr) : with_short_head(std::move(stored->at(0)));

  std::int64_t opening_cash = 0;
  if (asked_opening) {
    opening_cash = *asked_opening;
  } else {
    auto before = previous_close(db, day);
    if (!before) return std::unexpected(before.error());
    if (*before) opening_cash = (*before)->counted;
  }

  CloseWindow window;
  Json since;
  bool closable = false;
  if (closed.is_null() && day == today) {
    auto current = close_window(db, now);
    if (!current) return std::unexpected(current.error());
    window = std::move(*current);
    closable = true;
    auto before = previous_close(db, today);
    if (!before) return std::unexpected(before.error());
    since = *before ? Json((*before)->created_at) : Json(nullptr);
  } else if (closed.is_null()) {
    // A day never closed: its own calendar day in the current offset, with
    // nothing counted before it to take back.
    auto date = parse_day_text(day);
    if (!date) return std::unexpected(ApiError::bad_request(std::string(kBadDate)));
    const std::string offset = offset_of(now);
    window.since = start_of_day(day + "T00:00:00" + offset);
    window.until = start_of_day(day_text(date::sys_days(*date) + date::days{1}) + "T00:00:00" + offset);
    window.counted_since = window.since;
    auto before = previous_close(db, day);
    if (!before) return std::unexpected(before.error());
    since = *before ? Json((*before)->created_at) : Json(nullptr);
  } else {
    auto end = closed.find("created_at");
    auto recorded = day_window(db, day, end != closed.end() && end->is_string() ? end->get<std::string>() : "");
    if (!recorded) return std::unexpected(recorded.error());
    window = std::move(*recorded);
    since = window.since;
  }

  auto moved = movements(db, window);
  if (!moved) return moved;
  auto expected = expected_cash(opening_cash, *moved);
  if (!expected) return std::unexpected(expected.error());
  auto last = last_close_at(db);
  if (!last) return std::unexpected(last.error());
  auto first = first_close_start(db);
  if (!first) return std::unexpected(first.error());

  return Json{{"day", day},
              {"opening_cash", opening_cash},
              {"movements", std::move(*moved)},
              {"expected", *expected},
              {"since", std::move(since)},
              {"closable", closable},
              {"last_close_at", optional_text_json(*last)},
              {"counted_since", optional_text_json(*first)},
              {"closed", std::move(closed)}};
}

// REQUIRES: inside the write transaction the template began. `verified` is
// the head a verification of the whole chain on an earlier snapshot gave;
// the lines added since, and that head line itself, are verified here and
// the head read under the same write lock, so the head stored is the
// chain's head when the day closed, without holding the writer for the
// whole chain.
Result<Json> close(WriteTx& tx, const CurrentUser& user, const LocalTime& now, const std::string& day,
                   const CloseBody& body, const AuditHead& verified) {
  sql::Connection& db = tx.db;
  auto head = verify_audit_since(db, verified);
  if (!head) return std::unexpected(from_db_error(head.error()));

  auto done_before = checked(db.one<std::int64_t>("SELECT count(*) > 0 FROM day_closes WHERE day = ?1", day));
  if (!done_before) return std::unexpected(done_before.error());
  if (*done_before) return std::unexpected(ApiError::conflict(std::string(kAlreadyClosed)));

  auto window = close_window(db, now);
  if (!window) return std::unexpected(window.error());
  auto moved = movements(db, *window);
  if (!moved) return moved;
  auto expected = expected_cash(body.opening_cash, *moved);
  if (!expected) return std::unexpected(expected.error());
  const auto counted_difference = checked_sub(body.counted, *expected, MoneyKind::CashBook);
  if (!counted_difference) return refuse(counted_difference.error());
  const std::int64_t difference = *counted_difference;
  const std::string note = trim_space(body.note);
  if (difference != 0 && note.empty()) {
    return std::unexpected(ApiError::bad_request(fmt::format("يوجد فرق {} د.ع؛ اكتب ملاحظة توضح السبب", difference)));
  }

  auto inserted = db.execute(
      "INSERT INTO day_closes (day, opening_cash, expected, counted, difference, note, audit_head, created_by, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      day, body.opening_cash, *expected, body.counted, difference, note, head->hash, user.id, window->until);
  if (!inserted) {
    if (inserted.error().extended == SQLITE_CONSTRAINT_UNIQUE ||
        inserted.error().extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
      return std::unexpected(ApiError::conflict(std::string(kAlreadyClosed)));
    }
    return std::unexpected(from_sqlite_error(inserted.error()));
  }
  auto row = load_close(db, day);
  if (!row) return row;
  // The line carries the close's one reading of the clock, as the row and the window's end do.
  if (auto logged = audit(db, now, user, "day.close", "day", 0, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  Json answer = with_short_head(std::move(*row));
  answer["movements"] = std::move(*moved);
  answer["since"] = window->since;
  return answer;
}

Result<Json> closes(sql::Connection& db) {
  auto rows = query_json(db,
                         "SELECT c.*, u.display_name AS closed_by FROM day_closes c JOIN users u ON u.id = c.created_by "
                         "ORDER BY day DESC LIMIT 60");
  if (!rows) return rows;
  for (auto& row : *rows) row = with_short_head(std::move(row));
  return rows;
}

}  // namespace

// GET /api/close?day=&opening_cash=: what the drawer should hold for a day.
awaitable<Response> day_status(const ServerState& state, Request& request, CurrentUser&) {
  auto query = Query::parse(request.query, {"day", "opening_cash"});
  if (!query) co_return std::move(query.error());
  auto opening = query->integer("opening_cash");
  if (!opening) co_return std::move(opening.error());
  const auto day = query->text("day");
  const LocalTime now = state.clock->now();
  auto job = [&](sql::Connection& db) { return status(db, now, day, *opening); };
  co_return co_await in_read(state, request, job);
}

// POST /api/close: closes today against the counted cash.
awaitable<Response> close_day(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  auto counted = r.done(CloseBody{
      .day = r.opt_text("day"),
      .opening_cash = r.integer("opening_cash"),
      .counted = r.integer("counted"),
      .note = r.opt_text("note").value_or(""),
  });
  if (!counted) co_return std::move(counted.error());

  // Today, the window's end and the row's time come from this one reading.
  const LocalTime now = state.clock->now();
  const std::string day = counted->day.value_or(now.day());
  if (counted->opening_cash < 0 || counted->counted < 0) co_return into_response(refuse(kNegative).error());
  if (day != now.day()) co_return into_response(refuse(kOnlyToday).error());

  // The whole chain is verified on a read snapshot first, off the writer.
  // When that fails, the write verifies the whole chain itself, so the
  // answer (and which refusal comes first) is what it always was.
  auto verify_snapshot = [](sql::Connection& db) -> Result<AuditHead> {
    auto head = verify_audit_chain(db);
    if (!head) return std::unexpected(from_db_error(head.error()));
    return std::move(*head);
  };
  auto snapshot_head = co_await in_read_step(state, request, verify_snapshot);
  const AuditHead verified = snapshot_head ? std::move(*snapshot_head) : AuditHead{};

  auto job = [&](WriteTx& tx) { return close(tx, user, now, day, *counted, verified); };
  co_return co_await in_write(state, request, job);
}

// GET /api/closes: the 60 latest closes, newest day first.
awaitable<Response> list_closes(const ServerState& state, Request& request, CurrentUser&) {
  auto job = [&](sql::Connection& db) { return closes(db); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::cash
