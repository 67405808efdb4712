// Stock: items counted in one unit and valued at one average cost, the
// append-only stock moves behind every change of an item's quantity, and
// phones kept one by one under their IMEI. Offers the stock routes, the two
// primitives sales and returns take stock through, and the JSON row helpers
// the other areas answer with.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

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

// The kinds of stock move ("opening", "purchase", "sale", "return",
// "adjust"); the table refuses any other text.
inline constexpr std::string_view kMoveOpening = "opening";
inline constexpr std::string_view kMovePurchase = "purchase";
inline constexpr std::string_view kMoveSale = "sale";
inline constexpr std::string_view kMoveReturn = "return";
inline constexpr std::string_view kMoveAdjust = "adjust";

struct ItemStock {
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
};

// The item's quantity and average unit cost, active or not. NotFound when
// there is no such item; other failures as from_sqlite_error maps them.
// Runs on the caller's connection, inside its transaction when it has one.
Result<ItemStock> item_stock(sql::Connection& conn, std::int64_t item_id);

// Appends one stock move (the signed change of quantity, the unit cost it
// carries, the note as given) by `user`, timed by `clock`. Leaves `items`
// alone: the caller changes the item itself. A "sale" move's note is exactly
// "sale:" and the sale line's id, which returns look it up by.
// REQUIRES: inside the caller's write transaction; never commits.
Result<void> record_stock_move(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                               std::int64_t item_id, std::string_view kind, std::int64_t quantity,
                               std::int64_t unit_cost, std::string_view note);

}  // namespace dremo
