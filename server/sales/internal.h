// The sales area's own operations, shared by its files: the sale-line
// insert every sale goes through, the invoice document, the return core
// and the route handlers. Internal to server/sales.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/body.h"
#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/http.h"
#include "platform/sqlite.h"
#include "platform/state.h"

namespace dremo::sales {

// An extra stock item that leaves the shop with a line, taken once per
// line whatever the line's quantity.
struct Component {
  std::int64_t item_id = 0;
  std::int64_t quantity = 0;
};

// One line to sell: an item in some quantity, or one phone.
struct Line {
  std::optional<std::int64_t> item_id;
  std::optional<std::int64_t> phone_id;
  std::int64_t quantity = 1;  // ignored for a phone: a phone line is always 1
  std::int64_t unit_price = 0;
  std::vector<Component> components;
};

// What a written line gives back to the sale that wrote it.
struct SoldLine {
  std::string label;                    // the name, or "{name} × {quantity}" from 2 up
  std::optional<std::string> category;  // none for a phone
  std::int64_t sale_id = 0;
  std::int64_t total = 0;
};

inline constexpr std::string_view kPaymentCash = "cash";
inline constexpr std::string_view kPaymentCredit = "credit";

inline constexpr std::string_view kNegativeText = "لا تُقبل القيم السالبة";
inline constexpr std::string_view kBadPaymentText = "طريقة الدفع غير صحيحة";


// Writes one `sales` row for `line`, takes its item (or marks its phone
// sold) and its components out of stock with one "sale" move each, noted
// "sale:{id}", and stores the line's cost and profit. The first failing
// check answers; the caller's rollback removes whatever was written.
// REQUIRES: inside the caller's write transaction; never commits.
Result<SoldLine> insert_sale_line(sql::Connection& db, const Clock& clock, const CurrentUser& user, const Line& line,
                                  std::string_view payment, std::optional<std::int64_t> seller_id,
                                  std::string_view note, std::optional<std::int64_t> invoice_id);

// The sold line's name: the item's, or the phone's brand and model.
Result<std::string> sale_line_name(sql::Connection& db, std::int64_t sale_id);

// The body's line fields as a Line: `quantity` 1 when absent, `components`
// empty when absent; null only where the field is optional.
Input<Line> read_line(const Body& body);

// The invoice document: the invoice row with the names a receipt needs and
// its lines with their returns so far. NotFound for an unknown invoice.
Result<Json> invoice_json(sql::Connection& db, std::int64_t invoice_id);

// What a return is asked to do.
struct ReturnRequest {
  std::int64_t sale_id = 0;
  std::optional<std::int64_t> quantity;  // none: all that is left
  std::string reason;                    // trimmed
  std::optional<std::string> excess;     // "cash", "credit" or none
  bool preview = false;
};

// Takes back part or all of what is left of one sale line: the return row,
// the goods back into stock at their sale cost, the money settled on the
// sale's debt for a credit sale, the line marked, the audit entry. Answers
// the outcome object (sale, return, debt_before, debt, given_back,
// excess_needed, legacy_credit).
// REQUIRES: inside the caller's write transaction; never commits.
Result<Json> apply_return(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                          const ReturnRequest& request);

// Route handlers.
boost::asio::awaitable<Response> create_sale(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> create_invoice(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> get_invoice(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> list_sales(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> return_sale(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> return_whole_sale(const ServerState& state, Request& request, CurrentUser& user);
boost::asio::awaitable<Response> preview_return(const ServerState& state, Request& request, CurrentUser& user);

// The sale lines of one local day (`day` as sent, compared with the first
// ten characters of `created_at`), newest first, as GET /api/sales answers
// them.
Result<Json> sales_of_day(sql::Connection& db, const std::string& day);

}  // namespace dremo::sales
