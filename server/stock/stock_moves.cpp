// The stock operations: the one place an item's quantity and cost, a
// phone's status and the stock moves behind them are written.
#include <fmt/format.h>

#include "core/cost.h"
#include "stock/stock.h"

namespace dremo {

namespace {

// Reads an item's current stock, works out the next quantity and cost, then writes the item row
// and its move together through store_move. Incoming goods share bring_in, which averages the cost
// anew; counts and sales change the quantity and keep the cost. Nothing here begins or commits a
// transaction, so the read, the update and the insert hold together only inside the caller's.
// Phones change in their status column alone and append no move.
constexpr std::string_view kMoveOpening = "opening";
constexpr std::string_view kMovePurchase = "purchase";
// sale_line_moves spells this kind out as a literal in its SQL, so the two must change together.
constexpr std::string_view kMoveSale = "sale";
constexpr std::string_view kMoveReturn = "return";
constexpr std::string_view kMoveAdjust = "adjust";


// The note a sale line's moves carry: how its return finds them.
std::string sale_note(std::int64_t line_id) { return fmt::format("sale:{}", line_id); }

// Stores the item's new stock and appends the move that made it, the one
// writer of both. REQUIRES: `next` is what the move leads to from the stock
// read in this transaction.
Result<ItemStock> store_move(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                             std::int64_t item_id, ItemStock next, std::string_view kind, std::int64_t quantity,
                             std::int64_t unit_cost, std::string_view note) {
  // The item is updated before its move is inserted, so a failed insert leaves the new quantity in
  // place until the caller rolls back. An update that matches no row is not an error here; the
  // callers have read the item first.
  auto stored =
      conn.execute("UPDATE items SET quantity = ?1, unit_cost = ?2 WHERE id = ?3", next.quantity, next.unit_cost, item_id);
  if (!stored) return std::unexpected(from_sqlite_error(stored.error()));
  auto inserted = conn.execute(
      "INSERT INTO stock_moves (item_id, kind, quantity, unit_cost, note, created_by, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      item_id, kind, quantity, unit_cost, note, user.id, at.rfc3339());
  if (!inserted) return std::unexpected(from_sqlite_error(inserted.error()));
  return next;
}

// Goods coming in at their own cost: the average moves.
Result<ItemStock> bring_in(sql::Connection& conn, const LocalTime& at, const CurrentUser& user, std::int64_t item_id,
                           std::string_view kind, std::int64_t quantity, std::int64_t unit_cost,
                           std::string_view note) {
  auto stock = item_stock(conn, item_id);
  if (!stock) return stock;
  // With 10 units at 100 in stock, 10 more at 200 lead to 20 at 150.
  auto next = weighted_average_cost(stock->quantity, stock->unit_cost, quantity, unit_cost);
  if (!next) return refuse(next.error().text());
  // The move records the incoming price, not the new average: in that example the item row gets 20
  // at 150 and the move 10 at 200.
  return store_move(conn, at, user, item_id, ItemStock{next->quantity, next->unit_cost}, kind, quantity, unit_cost,
                    note);
}

}  // namespace

Result<ItemStock> item_stock(sql::Connection& conn, std::int64_t item_id) {
  auto stmt = conn.prepare("SELECT quantity, unit_cost FROM items WHERE id = ?1");
  if (!stmt) return std::unexpected(from_sqlite_error(stmt.error()));
  if (auto bound = stmt->bind(1, item_id); !bound) return std::unexpected(from_sqlite_error(bound.error()));
  auto found = stmt->step();
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  // A step that succeeds without a row means there is no such item, which is kept apart from a
  // database failure.
  if (!*found) return std::unexpected(ApiError::not_found());
  auto quantity = stmt->row().int64(0);
  if (!quantity) return std::unexpected(from_sqlite_error(quantity.error()));
  auto unit_cost = stmt->row().int64(1);
  if (!unit_cost) return std::unexpected(from_sqlite_error(unit_cost.error()));
  return ItemStock{*quantity, *unit_cost};
}

Result<ItemStock> open_stock(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                             std::int64_t item_id, std::int64_t quantity, std::int64_t unit_cost) {
  // The item row must exist already, because bring_in reads it before adding to it and passes
  // NotFound on.
  return bring_in(conn, at, user, item_id, kMoveOpening, quantity, unit_cost, "");
}

Result<ItemStock> receive_stock(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                                std::int64_t item_id, std::int64_t quantity, std::int64_t unit_cost,
                                std::string_view note) {
  return bring_in(conn, at, user, item_id, kMovePurchase, quantity, unit_cost, note);
}

// The move's kind is "return", so sale_line_moves, which filters on "sale", never lists it among
// what the line took out, whatever note it carries.
Result<ItemStock> put_back(sql::Connection& conn, const LocalTime& at, const CurrentUser& user, std::int64_t item_id,
                           std::int64_t quantity, std::int64_t unit_cost, std::string_view note) {
  return bring_in(conn, at, user, item_id, kMoveReturn, quantity, unit_cost, note);
}

Result<ItemStock> count_stock(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                              std::int64_t item_id, std::int64_t delta, std::string_view reason) {
  auto stock = item_stock(conn, item_id);
  if (!stock) return stock;
  // An overflowing sum and a negative one get the same refusal. From 5 units a delta of -5 gives 0
  // and passes, while -6 gives -1 and is refused.
  const auto counted = checked_add(stock->quantity, delta, MoneyKind::StockQuantity);
  if (!counted || *counted < 0) return refuse("الكمية لا يمكن أن تصبح أقل من صفر");
  // The move stores the delta rather than the counted total, which keeps the sum of the moves
  // equal to the item's quantity.
  return store_move(conn, at, user, item_id, ItemStock{*counted, stock->unit_cost}, kMoveAdjust, delta,
                    stock->unit_cost, reason);
}

Result<std::int64_t> take_for_sale(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                                   std::int64_t item_id, std::int64_t quantity, std::int64_t line_id) {
  auto item = conn.one_row<std::string, std::int64_t, std::int64_t>(
      "SELECT name, quantity, unit_cost FROM items WHERE id = ?1", item_id);
  if (!item) return refuse("الصنف غير موجود");
  const auto& [name, available, unit_cost] = *item;
  // Taking the whole stock is allowed, since only a shortage is refused. Taking 3 of 5 stores 2 on
  // the item and a move of -3.
  if (available < quantity) return refuse(fmt::format("الكمية المتوفرة من \"{}\" هي {} فقط", name, available));
  auto taken = store_move(conn, at, user, item_id, ItemStock{available - quantity, unit_cost}, kMoveSale, -quantity,
                          unit_cost, sale_note(line_id));
  if (!taken) return std::unexpected(taken.error());
  // A sale leaves the average as it was, so the cost read before the move is still the item's cost
  // after it.
  return unit_cost;
}

Result<std::vector<SaleMove>> sale_line_moves(sql::Connection& conn, std::int64_t line_id) {
  // Move ids follow the order of insertion, which gives the order the units were taken in. A line
  // that took nothing gives an empty list, not an error.
  auto stmt = conn.prepare(
      "SELECT item_id, quantity, unit_cost FROM stock_moves WHERE note = ?1 AND kind = 'sale' ORDER BY id");
  if (!stmt) return std::unexpected(from_sqlite_error(stmt.error()));
  if (auto bound = stmt->bind(1, sale_note(line_id)); !bound) return std::unexpected(from_sqlite_error(bound.error()));
  std::vector<SaleMove> moves;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(from_sqlite_error(more.error()));
    if (!*more) break;
    auto row = stmt->row().read<std::int64_t, std::int64_t, std::int64_t>();
    if (!row) return std::unexpected(from_sqlite_error(row.error()));
    moves.push_back({std::get<0>(*row), std::get<1>(*row), std::get<2>(*row)});
  }
  return moves;
}

Result<std::int64_t> sell_phone(sql::Connection& conn, std::int64_t phone_id) {
  auto phone = conn.one_row<std::string, std::int64_t>("SELECT status, cost FROM phones WHERE id = ?1", phone_id);
  if (!phone) return refuse("الجهاز غير موجود");
  // Any status other than "in_stock" counts as sold.
  if (std::get<0>(*phone) != "in_stock") return refuse("هذا الجهاز مباع");
  // The update does not test the status again; it relies on the caller's write transaction to keep
  // the row as it was read above.
  auto sold = conn.execute("UPDATE phones SET status = 'sold' WHERE id = ?1", phone_id);
  if (!sold) return std::unexpected(from_sqlite_error(sold.error()));
  return std::get<1>(*phone);
}

// Sets the status without reading it first, so repeating the call leaves the phone in stock.
Result<void> phone_back_in_stock(sql::Connection& conn, std::int64_t phone_id) {
  auto back = conn.execute("UPDATE phones SET status = 'in_stock' WHERE id = ?1", phone_id);
  if (!back) return std::unexpected(from_sqlite_error(back.error()));
  return {};
}

}  // namespace dremo
