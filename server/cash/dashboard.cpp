// The dashboard: the shop at a glance, computed afresh on every call from
// the rows: sales net of returns, stock at cost, what customers owe, the
// cash since the last close, the month's expenses and withdrawals.
#include <cstdint>
#include <string>

#include "cash/handlers.h"
#include "cash/window.h"
#include "debts/debts.h"
#include "platform/rows.h"
#include "platform/write.h"

namespace dremo::cash {

namespace {

constexpr std::string_view kStock =
    "SELECT (SELECT coalesce(checked_sum(quantity * unit_cost), 0) FROM items WHERE active = 1) AS items_value,\n"
    "       (SELECT coalesce(checked_sum(cost), 0) FROM phones WHERE status = 'in_stock') AS phones_value,\n"
    "       (SELECT count(*) FROM phones WHERE status = 'in_stock') AS phones_count,\n"
    "       (SELECT count(*) FROM items WHERE active = 1 AND quantity = 0) AS out_of_stock";

// Sale lines of the period (created_at beginning with ?2, ?1 characters
// long) net of their returns; a line returned whole drops out. ?3 is the
// first text after every one with that beginning, so the index on
// created_at narrows the scan, and only the returns of those lines are
// summed.
constexpr std::string_view kSalesSummary =
    "SELECT count(*) AS count, coalesce(checked_sum(s.total - coalesce(r.amount, 0)), 0) AS total,\n"
    "       coalesce(checked_sum(s.profit - coalesce(r.amount - r.cost, 0)), 0) AS profit\n"
    "FROM sales s LEFT JOIN (SELECT sale_id, checked_sum(quantity) AS quantity, checked_sum(amount) AS amount, checked_sum(cost) AS cost\n"
    "                        FROM sale_returns\n"
    "                        WHERE sale_id IN (SELECT id FROM sales WHERE created_at >= ?2 AND created_at < ?3)\n"
    "                        GROUP BY sale_id) r ON r.sale_id = s.id\n"
    "WHERE coalesce(r.quantity, 0) < s.quantity AND substr(s.created_at, 1, ?1) = ?2\n"
    "  AND s.created_at >= ?2 AND s.created_at < ?3";

ApiError too_large() { return ApiError::bad_request(std::string(kTotalTooLarge)); }

// SQLite turns an integer product or difference past the 64-bit range into
// a real; such a figure is refused rather than shown rounded.
bool integer_figures(const Json& row, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (!integer_member(row, key)) return false;
  }
  return true;
}

// A member read as a signed 64-bit integer; anything else counts 0.
std::int64_t integer_or_zero(const Json& object, std::string_view key) { return integer_member(object, key).value_or(0); }

// "2026-06" gives "2026-07": the first text after all that begin with it.
// REQUIRES: a date prefix of this server's own (never empty).
std::string next_prefix(const std::string& prefix) { return *sql::prefix_end(prefix); }

Result<Json> sales_summary(sql::Connection& db, std::int64_t length, const std::string& prefix) {
  auto row = summed(db.row_json(kSalesSummary, length, prefix, next_prefix(prefix)));
  if (!row) return row;
  if (!integer_figures(*row, {"count", "total", "profit"})) return std::unexpected(too_large());
  return row;
}

Result<Json> figures(sql::Connection& db, const LocalTime& now) {
  const std::string today = now.day();
  const std::string month = today.substr(0, 7);

  auto stock = summed(db.row_json(kStock));
  if (!stock) return stock;
  if (!integer_figures(*stock, {"items_value", "phones_value"})) return std::unexpected(too_large());
  const auto stock_value =
      checked_add(integer_or_zero(*stock, "items_value"), integer_or_zero(*stock, "phones_value"), MoneyKind::CashBook);
  if (!stock_value) return refuse(stock_value.error());
  const std::int64_t capital = *stock_value;

  auto debts = debts_summary(db, local_day(now));
  if (!debts) return debts;

  auto window = close_window(db, now);
  if (!window) return std::unexpected(window.error());
  auto cash_today = movements(db, *window);
  if (!cash_today) return cash_today;
  auto last_at = last_close_at(db);
  if (!last_at) return std::unexpected(last_at.error());
  const std::optional<std::string> cash_since =
      *last_at ? std::optional<std::string>(window->since) : std::nullopt;

  // The month is the texts beginning with `month`; the range before the
  // same test lets the index on created_at narrow the scan.
  const std::string next_month = next_prefix(month);
  auto expenses_month = summed(db.one<std::int64_t>(
      "SELECT coalesce(checked_sum(amount), 0) FROM expenses\n"
      "WHERE created_at >= ?1 AND created_at < ?2 AND substr(created_at, 1, 7) = ?1",
      month, next_month));
  if (!expenses_month) return std::unexpected(expenses_month.error());
  auto withdrawals_month = summed(db.rows_json(
      "SELECT p.name AS person_name, checked_sum(w.amount) AS total FROM withdrawals w JOIN people p ON p.id = w.person_id\n"
      "WHERE w.created_at >= ?1 AND w.created_at < ?2 AND substr(w.created_at, 1, 7) = ?1\n"
      "GROUP BY p.id ORDER BY total DESC",
      month, next_month));
  if (!withdrawals_month) return withdrawals_month;
  auto last_close = checked(db.rows_json("SELECT day, difference FROM day_closes ORDER BY day DESC LIMIT 1"));
  if (!last_close) return last_close;

  auto sales_today = sales_summary(db, 10, today);
  if (!sales_today) return sales_today;
  auto sales_month = sales_summary(db, 7, month);
  if (!sales_month) return sales_month;

  const auto worth = checked_add(capital, integer_or_zero(*debts, "remaining"), MoneyKind::CashBook);
  if (!worth) return refuse(worth.error());
  const std::int64_t shop_worth = *worth;

  return Json{{"capital", capital},
              {"cash_since", optional_text_json(cash_since)},
              {"cash_today", std::move(*cash_today)},
              {"debts", std::move(*debts)},
              {"expenses_month", *expenses_month},
              {"last_close", last_close->empty() ? Json(nullptr) : std::move(last_close->at(0))},
              {"sales_month", std::move(*sales_month)},
              {"sales_today", std::move(*sales_today)},
              {"shop_worth", shop_worth},
              {"stock", std::move(*stock)},
              {"today", today},
              {"withdrawals_month", std::move(*withdrawals_month)}};
}

}  // namespace

// GET /api/dashboard: every signed-in user sees the same figures.
awaitable<Response> dashboard(const ServerState& state, Request& request, CurrentUser&) {
  const LocalTime now = state.clock->now();
  auto job = [&](sql::Connection& db) { return figures(db, now); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::cash
