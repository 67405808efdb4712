// Stock items: creation with its opening stock, the list with each item's
// stock value, the descriptive edit, receiving a delivery at the weighted
// average cost, and adjusting a counted quantity.
#include <algorithm>
#include <array>
#include <string>

#include "core/cost.h"
#include "platform/audit.h"
#include "platform/db.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "stock/handlers.h"
#include "stock/stock.h"

namespace dremo::stock {

namespace {

// Serves the item endpoints in two layers: coroutine handlers parse and check the request, and
// plain functions in the unnamed namespace do the database work as a job passed to `in_read` or
// `in_write`. Apart from the zero written at creation, quantities are not set here: opening,
// receiving and counting go through the stock operations. A change to an existing item reads the
// row, applies the change, reads the row again, gives both images to the audit and answers with
// the second.
constexpr std::array<std::string_view, 5> kCategories = {"accessory", "perfume", "watch", "box", "other"};
constexpr std::array<std::string_view, 3> kUnits = {"piece", "gram", "ml"};

// Selects all columns, so the audit images and the answers pick up a new column without a change
// here.
constexpr std::string_view kItemById = "SELECT * FROM items WHERE id = ?1";

// The comparison is exact and case-sensitive: "Watch" does not match "watch".
bool one_of(std::string_view value, const auto& allowed) {
  return std::ranges::find(allowed, value) != allowed.end();
}


// The numbers are optional so that `check_new` can tell a missing one from zero: a missing
// quantity is refused, while a missing cost or price becomes 0.
struct NewItem {
  std::string category;
  std::string name;
  std::string unit;
  std::optional<std::int64_t> quantity;
  std::optional<std::int64_t> unit_cost;
  std::optional<std::int64_t> sale_price;
};

// Carries no category, unit, quantity or cost, so this edit cannot change them.
struct UpdateItem {
  std::string name;
  std::int64_t sale_price = 0;
  std::optional<bool> active;
  std::optional<std::int64_t> version;
};

// `unit_cost` is the cost of one unit in this delivery, not the item's average.
struct ReceiveBody {
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
  std::string note;
};

// `delta` is the difference, not the new count: 10 on record and 8 on the shelf is sent as -2.
struct AdjustBody {
  std::int64_t delta = 0;
  std::string reason;
};

// The new item's fields once checked; empty `name` until then.
struct CheckedItem {
  std::string name;
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
  std::int64_t sale_price = 0;
};

// Answers with the first rule broken, in the order category, unit, name, quantity, signs. Zero
// passes for quantity, cost and price.
Result<CheckedItem> check_new(const NewItem& item) {
  if (!one_of(item.category, kCategories)) return refuse("اختر القسم");
  if (!one_of(item.unit, kUnits)) return refuse("اختر الوحدة");
  auto name = required_text(item.name, "اسم الصنف");
  if (!name) return std::unexpected(name.error());
  if (!item.quantity) return refuse("العدد مطلوب");
  // Filled by position: the last three fields share a type, so reordering them in `CheckedItem`
  // would swap their values without a compile error.
  CheckedItem out{*name, *item.quantity, item.unit_cost.value_or(0), item.sale_price.value_or(0)};
  if (out.quantity < 0 || out.unit_cost < 0 || out.sale_price < 0) return refuse("لا تُقبل القيم السالبة");
  return out;
}

// Needs both forms of the input: category and unit come from `item`, as `check_new` tests them
// without copying them, and the rest comes from `checked_item`, with its checked name and filled
// defaults.
Result<Json> create(WriteTx& tx, const CurrentUser& user, const NewItem& item, const CheckedItem& checked_item) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  const std::string& name = checked_item.name;
  const std::int64_t quantity = checked_item.quantity;
  const std::int64_t unit_cost = checked_item.unit_cost;
  const std::int64_t sale_price = checked_item.sale_price;

  // The item starts empty at its cost; its opening stock comes in as a move.
  auto inserted = checked(db.execute(
      "INSERT INTO items (category, name, unit, quantity, unit_cost, sale_price, created_at) "
      "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6)",
      item.category, name, item.unit, unit_cost, sale_price, state.clock->now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  const std::int64_t id = db.last_insert_rowid();

  // Without an opening quantity there is nothing to move, and the item keeps the zero it was
  // inserted with.
  if (quantity != 0) {
    auto opened = open_stock(db, state.clock->now(), user, id, quantity, unit_cost);
    if (!opened) return std::unexpected(opened.error());
  }
  // Read after the opening stock, so that the answer and the audit show the final quantity, for
  // example 12 rather than the inserted 0. A new item has no earlier image to log.
  auto row = query_one_json(db, kItemById, id);
  if (!row) return row;
  if (auto logged = audit(db, state.clock->now(), user, "item.create", "item", id, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  return row;
}

Result<Json> list(sql::Connection& db, const std::optional<std::string>& category,
                  const std::optional<std::string>& q) {
  // An absent category becomes the empty string, which switches that filter off. `value` is
  // computed per row: 4 units at 250 give 1000. The doubled backslash is C++ escaping; SQLite sees
  // a single one as the pattern's escape character.
  auto rows = query_json(db,
                         "SELECT id, category, name, unit, quantity, unit_cost, sale_price, active, "
                         "quantity * unit_cost AS value, version\n"
                         "FROM items WHERE (?1 = '' OR category = ?1) AND name LIKE ?2 ESCAPE '\\'\n"
                         "ORDER BY active DESC, category, name",
                         category.value_or(""), sql::contains_pattern(trim_space(q.value_or(""))));
  return rows;
}

Result<Json> update(WriteTx& tx, const CurrentUser& user, std::int64_t id, const UpdateItem& edit,
                    const std::string& name) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;

  // The earlier image has to be taken before anything is changed, or the audit would lose the old
  // values.
  auto before = query_one_json(db, kItemById, id);
  if (!before) return before;
  // Comes before the UPDATE, so a refused version leaves name, price and `active` untouched.
  if (auto bumped = bump_version(db, "items", id, edit.version); !bumped) return std::unexpected(bumped.error());
  // A left-out `active` is written as true, so an edit that omits it makes an inactive item active
  // again.
  auto changed = checked(db.execute("UPDATE items SET name = ?1, sale_price = ?2, active = ?3 WHERE id = ?4", name,
                                    edit.sale_price, edit.active.value_or(true), id));
  if (!changed) return std::unexpected(changed.error());
  auto after = query_one_json(db, kItemById, id);
  if (!after) return after;
  if (auto logged = audit(db, state.clock->now(), user, "item.update", "item", id, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  return after;
}

Result<Json> receive(WriteTx& tx, const CurrentUser& user, std::int64_t id, const ReceiveBody& delivery) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;

  auto before = query_one_json(db, kItemById, id);
  if (!before) return before;
  // The delivery's numbers are judged only once the item is known to exist.
  auto received =
      receive_stock(db, state.clock->now(), user, id, delivery.quantity, delivery.unit_cost, trim_space(delivery.note));
  if (!received) return std::unexpected(received.error());
  // `receive_stock` does not hand the new row back, so the state after the delivery is known only
  // by reading it again.
  auto after = query_one_json(db, kItemById, id);
  if (!after) return after;
  if (auto logged = audit(db, state.clock->now(), user, "item.receive", "item", id, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  return after;
}

// The counted change checked, then applied inside the caller's write.
Result<Json> adjust(WriteTx& tx, const CurrentUser& user, std::int64_t id, const AdjustBody& change,
                    const std::string& reason) {
  sql::Connection& db = tx.db;
  auto before = query_one_json(db, kItemById, id);
  if (!before) return before;
  // Nothing in this function compares the delta with the quantity on hand; an error from
  // `count_stock` ends the job before the audit.
  auto counted = count_stock(db, tx.state.clock->now(), user, id, change.delta, reason);
  if (!counted) return std::unexpected(counted.error());
  auto after = query_one_json(db, kItemById, id);
  if (!after) return after;
  if (auto logged = audit(db, tx.state.clock->now(), user, "item.adjust", "item", id, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  return after;
}

}  // namespace

boost::asio::awaitable<Response> list_items(const ServerState& state, Request& request, CurrentUser&) {
  auto query = Query::parse(request.query, {"category", "q"});
  if (!query) co_return std::move(query.error());
  auto category = query->text("category");
  auto q = query->text("q");
  auto job = [&](sql::Connection& db) { return list(db, category, q); };
  co_return co_await in_read(state, request, job);
}

boost::asio::awaitable<Response> create_item(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  auto item = r.done(NewItem{
      .category = r.text("category"),
      .name = r.text("name"),
      .unit = r.text("unit"),
      .quantity = r.opt_integer("quantity"),
      .unit_cost = r.opt_integer("unit_cost"),
      .sale_price = r.opt_integer("sale_price"),
  });
  if (!item) co_return std::move(item.error());
  auto checked_item = check_new(*item);
  if (!checked_item) co_return into_response(checked_item.error());

  // The job captures locals by reference, which works because this coroutine keeps them alive
  // until `in_write` finishes. Starting the job without awaiting it would leave the references
  // dangling.
  auto job = [&](WriteTx& tx) { return create(tx, user, *item, *checked_item); };
  co_return co_await in_write(state, request, job);
}

boost::asio::awaitable<Response> update_item(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  auto edit = r.done(UpdateItem{
      .name = r.text("name"),
      .sale_price = r.integer("sale_price"),
      .active = r.opt_boolean("active"),
      .version = r.opt_integer("version"),
  });
  if (!edit) co_return std::move(edit.error());
  // Asked after the body is parsed, so a malformed body is answered as such even to a user without
  // the permission. The name and price rules come after it.
  if (!has_perm(user, Permission::StockManage)) co_return into_response(ApiError::forbidden());
  auto name = required_text(edit->name, "اسم الصنف");
  if (!name) co_return into_response(name.error());
  if (edit->sale_price < 0) co_return into_response(ApiError::bad_request("لا تُقبل القيم السالبة"));

  auto job = [&](WriteTx& tx) { return update(tx, user, *id, *edit, *name); };
  co_return co_await in_write(state, request, job);
}

boost::asio::awaitable<Response> receive_item(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  // `note` may be left out, but a null note does not fit the record.
  auto delivery = r.done(ReceiveBody{
      .quantity = r.integer("quantity"),
      .unit_cost = r.integer("unit_cost"),
      .note = r.text_or("note", ""),
  });
  if (!delivery) co_return std::move(delivery.error());

  // Quantity and cost go on unchecked from here; `receive_stock` judges them inside the write.
  auto job = [&](WriteTx& tx) { return receive(tx, user, *id, *delivery); };
  co_return co_await in_write(state, request, job);
}

// POST /api/items/{id}/adjust: counts an item again and records the difference.
boost::asio::awaitable<Response> adjust_item(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  auto change = r.done(AdjustBody{.delta = r.integer("delta"), .reason = r.text("reason")});
  if (!change) co_return std::move(change.error());

  if (!has_perm(user, Permission::StockManage)) co_return into_response(ApiError::forbidden());
  auto reason = required_text(change->reason, "السبب");
  if (!reason) co_return into_response(reason.error());
  // A zero delta would put an entry in the audit for a count that changed nothing.
  if (change->delta == 0) co_return into_response(ApiError::bad_request("التعديل يجب ألا يكون صفرًا"));

  auto job = [&](WriteTx& tx) { return adjust(tx, user, *id, *change, *reason); };
  co_return co_await in_write(state, request, job);
}

}  // namespace dremo::stock
