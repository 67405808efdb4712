// The two stock primitives every quantity change goes through, and the one
// JSON row helper of our own.
#include "stock/stock.h"

namespace dremo {

Result<ItemStock> item_stock(sql::Connection& conn, std::int64_t item_id) {
  auto stmt = conn.prepare("SELECT quantity, unit_cost FROM items WHERE id = ?1");
  if (!stmt) return std::unexpected(from_sqlite_error(stmt.error()));
  if (auto bound = stmt->bind(1, item_id); !bound) return std::unexpected(from_sqlite_error(bound.error()));
  auto found = stmt->step();
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  if (!*found) return std::unexpected(ApiError::not_found());
  auto quantity = stmt->row().int64(0);
  if (!quantity) return std::unexpected(from_sqlite_error(quantity.error()));
  auto unit_cost = stmt->row().int64(1);
  if (!unit_cost) return std::unexpected(from_sqlite_error(unit_cost.error()));
  return ItemStock{*quantity, *unit_cost};
}

Result<void> record_stock_move(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                               std::int64_t item_id, std::string_view kind, std::int64_t quantity,
                               std::int64_t unit_cost, std::string_view note) {
  auto inserted = conn.execute(
      "INSERT INTO stock_moves (item_id, kind, quantity, unit_cost, note, created_by, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      item_id, kind, quantity, unit_cost, note, user.id, clock.now().rfc3339());
  if (!inserted) return std::unexpected(from_sqlite_error(inserted.error()));
  return {};
}

}  // namespace dremo
