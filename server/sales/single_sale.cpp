// POST /api/sales: one line sold for cash or on credit, in one write, and
// answered as the new `sales` row.
#include "platform/audit.h"
#include "platform/rows.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "sales/credit.h"
#include "sales/internal.h"

namespace dremo::sales {

namespace {

// Reads and checks one sale, then runs `record_sale` inside `in_write`. The line goes in first, a
// credit sale then gets its debt and is linked to it, and the finished row is read back, audited
// and returned. Parsing and the payment check come before the write, so input they refuse never
// starts one.
struct NewSale {
  Line line;
  std::string payment{kPaymentCash};
  CreditChoice credit;
  std::optional<std::int64_t> seller_id;
  std::string note;
};

// Three reads share one body: the line, the sale's own fields and the credit choice. The last is
// read for cash sales too, so an error from it refuses those as well.
Input<NewSale> read_new_sale(const Request& request) {
  auto body = Body::read(request);
  if (!body) return std::unexpected(std::move(body.error()));
  auto line = read_line(*body);
  if (!line) return std::unexpected(std::move(line.error()));
  FieldReader r(*body);
  NewSale sale{
      .line = std::move(*line),
      .payment = r.text_or("payment", std::string(kPaymentCash)),
      .credit = {},
      .seller_id = r.opt_integer("seller_id"),
      .note = r.text_or("note", ""),
  };
  auto read = r.done(std::move(sale));
  if (!read) return read;
  auto credit = read_credit_choice(*body);
  if (!credit) return std::unexpected(std::move(credit.error()));
  read->credit = std::move(*credit);
  return read;
}

// `note` is the trimmed text to store; `sale.note` still holds what was typed.
Result<Json> record_sale(WriteTx& tx, const CurrentUser& user, const NewSale& sale, const std::string& note) {
  sql::Connection& db = tx.db;
  const Clock& clock = *tx.state.clock;
  auto sold = insert_sale_line(db, clock, user, sale.line, sale.payment, sale.seller_id, note, std::nullopt);
  if (!sold) return std::unexpected(sold.error());

  if (sale.payment == kPaymentCredit) {
    std::vector<SoldLine> lines{*sold};
    auto outcome = record_credit_sale(db, clock, user, sale.credit, lines, 0, std::nullopt);
    if (!outcome) return std::unexpected(outcome.error());
    // The debt is recorded for a line that already exists, so its id can only be added to the row
    // afterwards.
    auto linked = checked(db.execute("UPDATE sales SET debt_id = ?1 WHERE id = ?2", outcome->debt_id, sold->sale_id));
    if (!linked) return std::unexpected(linked.error());
  }

  // Read after the link, so both the answer and the audit entry show `debt_id`.
  auto row = query_one_json(db, "SELECT * FROM sales WHERE id = ?1", sold->sale_id);
  if (!row) return row;
  if (auto logged = audit(db, clock.now(), user, "sale.create", "sale", sold->sale_id, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  return row;
}

}  // namespace

boost::asio::awaitable<Response> create_sale(const ServerState& state, Request& request, CurrentUser& user) {
  auto sale = read_new_sale(request);
  if (!sale) co_return std::move(sale.error());
  if (sale->payment != kPaymentCash && sale->payment != kPaymentCredit) {
    co_return into_response(ApiError::bad_request(std::string(kBadPaymentText)));
  }
  const std::string note = trim_space(sale->note);
  // The job holds locals by reference; they live in the coroutine frame until the awaited write
  // ends.
  auto job = [&](WriteTx& tx) { return record_sale(tx, user, *sale, note); };
  co_return co_await in_write(state, request, job);
}

}  // namespace dremo::sales
