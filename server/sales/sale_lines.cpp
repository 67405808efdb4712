// Sale lines: the one insert every sale goes through. A line is one `sales`
// row; its item (or phone) and its components leave stock with it through
// the stock operations, which keep the line's moves for its returns.
#include <fmt/format.h>

#include "customers/customers.h"
#include "platform/db.h"
#include "sales/internal.h"
#include "stock/stock.h"

namespace dremo::sales {

namespace {

// Turns one requested line into a stored sale and its stock moves. `read_line` parses the body,
// and `insert_sale_line` checks it, inserts the row with cost and profit at zero, takes the stock
// out under the new row's id, then writes the real cost and profit back. The caller supplies the
// connection and gets a `SoldLine` for the row. A failure returns at once, with the earlier
// statements already executed on that connection, so the caller has to treat an error as the end
// of its write.
constexpr std::string_view kQuantityLabel = "الكمية";

ApiError quantity_not_positive() { return ApiError::bad_request(fmt::format("{} يجب أن يكون أكبر من صفر", kQuantityLabel)); }

// Takes `quantity` units of the item out of stock for a sale line and gives
// their cost at the item's average cost.
Result<std::int64_t> take_item_stock(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                                     std::int64_t item_id, std::int64_t quantity, std::int64_t line_id) {
  // `insert_sale_line` has already checked the line's own quantity; this check is what stops a
  // component of zero or less, which `read_line` lets through.
  if (quantity <= 0) return std::unexpected(quantity_not_positive());
  auto unit_cost = take_for_sale(db, clock.now(), user, item_id, quantity, line_id);
  if (!unit_cost) return std::unexpected(unit_cost.error());
  auto cost = checked_mul(*unit_cost, quantity, MoneyKind::SaleLine);
  if (!cost) return refuse(cost.error());
  return *cost;
}

struct NameAndCategory {
  std::string name;
  std::optional<std::string> category;
};

// Reads the name through the stored row, so it works for either kind of line: an item gives its
// own name, a phone gives brand, a space and model, with no category.
Result<NameAndCategory> line_name_and_category(sql::Connection& db, std::int64_t sale_id) {
  auto row = checked(db.one_row<std::string, std::optional<std::string>>(
      "SELECT coalesce(i.name, ph.brand || ' ' || ph.model), i.category FROM sales s\n"
      "LEFT JOIN items i ON i.id = s.item_id LEFT JOIN phones ph ON ph.id = s.phone_id WHERE s.id = ?1",
      sale_id));
  if (!row) return std::unexpected(row.error());
  return NameAndCategory{std::get<0>(*row), std::get<1>(*row)};
}

}  // namespace


Result<std::string> sale_line_name(sql::Connection& db, std::int64_t sale_id) {
  auto named = line_name_and_category(db, sale_id);
  if (!named) return std::unexpected(named.error());
  return std::move(named->name);
}

Result<SoldLine> insert_sale_line(sql::Connection& db, const Clock& clock, const CurrentUser& user, const Line& line,
                                  std::string_view payment, std::optional<std::int64_t> seller_id,
                                  std::string_view note, std::optional<std::int64_t> invoice_id) {
  if (line.unit_price < 0) return refuse(kNegativeText);
  // Equal means that both ids are set or neither is, so this one test demands exactly one.
  if (line.item_id.has_value() == line.phone_id.has_value()) return refuse("اختر صنفًا أو جهازًا واحدًا");
  const bool phone_line = line.phone_id.has_value();
  if (!phone_line && line.quantity <= 0) return std::unexpected(quantity_not_positive());
  // A phone is a single device, so whatever quantity came with it is ignored and 1 is stored.
  const std::int64_t quantity = phone_line ? 1 : line.quantity;
  const auto line_total = checked_mul(line.unit_price, quantity, MoneyKind::SaleLine);
  if (!line_total) return refuse(line_total.error());
  const std::int64_t total = *line_total;

  // A foreign key of the insert refuses an unknown item, phone, seller or
  // invoice before any stock is looked at.
  auto inserted = checked(db.execute(
      "INSERT INTO sales (item_id, phone_id, quantity, unit_price, total, cost, profit, payment, seller_id, note, "
      "invoice_id, created_by, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?6, ?7, ?8, ?9, ?10, ?11)",
      line.item_id, line.phone_id, quantity, line.unit_price, total, payment, seller_id, note, invoice_id, user.id,
      clock.now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  // Read before any stock moves, since a later insert on this connection would change the last row
  // id.
  const std::int64_t sale_id = db.last_insert_rowid();

  // The line's own item moves first, then its components in order: returns
  // rely on that order.
  auto cost = phone_line ? sell_phone(db, *line.phone_id)
                         : take_item_stock(db, clock, user, *line.item_id, quantity, sale_id);
  if (!cost) return std::unexpected(cost.error());
  std::int64_t line_cost = *cost;
  // Component quantities are for the whole line and are not multiplied by it: a line of 3 with one
  // component of quantity 1 takes 1 of that component.
  for (const Component& component : line.components) {
    auto part = take_item_stock(db, clock, user, component.item_id, component.quantity, sale_id);
    if (!part) return std::unexpected(part.error());
    if (auto added = add_to(line_cost, *part, MoneyKind::SaleLine); !added) return refuse(added.error());
  }
  // Example: 3 at 500 give a total of 1500; an average cost of 300 and one component costing 50
  // make the cost 950 and the profit 550.
  auto profit = checked_sub(total, line_cost, MoneyKind::SaleLine);
  if (!profit) return refuse(profit.error());
  auto priced = checked(db.execute("UPDATE sales SET cost = ?1, profit = ?2 WHERE id = ?3", line_cost, *profit, sale_id));
  if (!priced) return std::unexpected(priced.error());

  auto named = line_name_and_category(db, sale_id);
  if (!named) return std::unexpected(named.error());
  std::string label = quantity <= 1 ? named->name : fmt::format("{} × {}", named->name, quantity);
  return SoldLine{std::move(label), std::move(named->category), sale_id, total};
}

// Checks only the shape of the input; which ids are set and the signs of the numbers are left to
// `insert_sale_line`. A missing quantity counts as 1.
Input<Line> read_line(const Body& body) {
  FieldReader r(body);
  Line line{
      .item_id = r.opt_integer("item_id"),
      .phone_id = r.opt_integer("phone_id"),
      .quantity = r.integer_or("quantity", 1),
      .unit_price = r.integer("unit_price"),
      .components = {},
  };
  auto read = r.done(std::move(line));
  if (!read) return read;
  if (body.json().contains("components")) {
    auto parts = body.record_list("components");
    if (!parts) return std::unexpected(std::move(parts.error()));
    for (const Body& part : *parts) {
      FieldReader p(part);
      auto component = p.done(Component{.item_id = p.integer("item_id"), .quantity = p.integer("quantity")});
      if (!component) return std::unexpected(std::move(component.error()));
      read->components.push_back(*component);
    }
  }
  return read;
}

}  // namespace dremo::sales
