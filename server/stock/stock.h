// Stock: items counted in one unit and valued at one average cost, the
// append-only stock moves behind every change of an item's quantity, and
// phones kept one by one under their IMEI. Offers the stock routes and the
// stock operations sales and returns go through.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cost.h"
#include "platform/rows.h"
#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/route.h"
#include "platform/sqlite.h"
#include "platform/state.h"

namespace dremo {

// GET and POST /api/items, PUT /api/items/{id}, POST /api/items/{id}/receive
// and /api/items/{id}/adjust, GET and POST /api/phones, PUT /api/phones/{id}.
Routes stock_routes(const ServerState& state);

struct ItemStock {
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
};

// The item's quantity and average unit cost, active or not. NotFound when
// there is no such item; other failures as from_sqlite_error maps them.
// Runs on the caller's connection, inside its transaction when it has one.
Result<ItemStock> item_stock(sql::Connection& conn, std::int64_t item_id);

// Every change of stock goes through the operations below; each changes
// the item (or phone) and appends its stock move in one step, and nothing
// else writes `items.quantity`, `items.unit_cost` or `phones.status`.
//
// Invariant: an item's quantity is the sum of its moves' quantities, and
// its unit cost the weighted average its incoming moves give (opening
// stock, receipts and returns at their own cost; sales and counts move at
// the current cost and leave it as it is). A phone is "sold" exactly while
// a sale line of it stands unreturned.
//
// REQUIRES (all of them): inside the caller's write transaction; they never
// commit. `user` signs the move and `at` is its time.

// A new item's opening stock: `quantity` units (above 0) at `unit_cost`.
Result<ItemStock> open_stock(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                             std::int64_t item_id, std::int64_t quantity, std::int64_t unit_cost);

// A delivery received: the units come in at their own price and the average
// cost moves; 422 with the cost rule's text for a quantity below 1, a
// negative price or a quantity past the storable range.
Result<ItemStock> receive_stock(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                                std::int64_t item_id, std::int64_t quantity, std::int64_t unit_cost,
                                std::string_view note);

// A count: the quantity moves by `delta` (not 0) at the current cost; 422
// when it would fall below zero.
Result<ItemStock> count_stock(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                              std::int64_t item_id, std::int64_t delta, std::string_view reason);

// `quantity` units (above 0) taken out for sale line `line_id`; gives the
// average unit cost they left at. 422 for an unknown item and for stock
// short of `quantity`.
Result<std::int64_t> take_for_sale(sql::Connection& conn, const LocalTime& at, const CurrentUser& user,
                                   std::int64_t item_id, std::int64_t quantity, std::int64_t line_id);

// What a sale line took out, in the order it was taken (the line's own item
// first, then its components).
struct SaleMove {
  std::int64_t item_id = 0;
  std::int64_t quantity = 0;  // negative: the units that left
  std::int64_t unit_cost = 0;
};
Result<std::vector<SaleMove>> sale_line_moves(sql::Connection& conn, std::int64_t line_id);

// Returned goods put back at `unit_cost`, the cost they left at, noted as
// given; the average cost moves as for a receipt.
Result<ItemStock> put_back(sql::Connection& conn, const LocalTime& at, const CurrentUser& user, std::int64_t item_id,
                           std::int64_t quantity, std::int64_t unit_cost, std::string_view note);

// A phone sold with a sale line; gives its cost. 422 for an unknown phone
// and for one sold already.
Result<std::int64_t> sell_phone(sql::Connection& conn, std::int64_t phone_id);

// A phone taken back by the return that closes its sale line.
Result<void> phone_back_in_stock(sql::Connection& conn, std::int64_t phone_id);

}  // namespace dremo
