// GET /api/sales: every sale line of one local day, newest first, with its
// item or phone, seller, the customer of its debt, its invoice and what has
// come back of it.
#include "platform/rows.h"
#include "platform/write.h"
#include "sales/internal.h"

namespace dremo::sales {

namespace {

constexpr std::string_view kSalesOfDay =
    "SELECT s.id, s.quantity, s.unit_price, s.total, s.cost, s.profit, s.payment, s.note, s.returned, s.created_at,\n"
    "coalesce(i.name, ph.brand || ' ' || ph.model) AS label, i.unit, ph.imei, p.name AS seller_name, s.debt_id,\n"
    "s.invoice_id, cu.id AS customer_id, cu.name AS customer_name,\n"
    "(SELECT coalesce(sum(r.quantity), 0) FROM sale_returns r WHERE r.sale_id = s.id) AS returned_quantity,\n"
    "(SELECT coalesce(sum(r.amount), 0) FROM sale_returns r WHERE r.sale_id = s.id) AS returned_amount,\n"
    "(SELECT coalesce(sum(r.cost), 0) FROM sale_returns r WHERE r.sale_id = s.id) AS returned_cost\n"
    "FROM sales s LEFT JOIN items i ON i.id = s.item_id LEFT JOIN phones ph ON ph.id = s.phone_id\n"
    "LEFT JOIN people p ON p.id = s.seller_id LEFT JOIN debts d ON d.id = s.debt_id\n"
    "LEFT JOIN customers cu ON cu.id = d.customer_id\n"
    "WHERE substr(s.created_at, 1, 10) = ?1";

// The same rows, with the range of texts that begin with the day first, so
// the index on created_at finds them instead of a read of every sale.
constexpr std::string_view kInDayRange = " AND s.created_at >= ?1 AND s.created_at < ?2";
constexpr std::string_view kNewestFirst = " ORDER BY s.id DESC";

}  // namespace

Result<Json> sales_of_day(sql::Connection& db, const std::string& day) {
  auto end = sql::prefix_end(day);
  if (!end) return query_json(db, std::string(kSalesOfDay) + std::string(kNewestFirst), day);
  return query_json(db, std::string(kSalesOfDay) + std::string(kInDayRange) + std::string(kNewestFirst), day, *end);
}

boost::asio::awaitable<Response> list_sales(const ServerState& state, Request& request, CurrentUser&) {
  auto query = Query::parse(request.query, {"day"});
  if (!query) co_return std::move(query.error());
  // A given day is matched exactly as sent; one of another form matches
  // nothing.
  const std::string day = query->text("day").value_or(state.clock->now().day());
  auto job = [&](sql::Connection& db) { return sales_of_day(db, day); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::sales
