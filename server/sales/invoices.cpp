// Sale invoices: up to 100 lines sold at once under one receipt number (the
// invoice's id), for cash or on credit, and the invoice document that the
// sale answers and GET /api/sales/invoices/{id} shows again later.
#include <fmt/format.h>

#include <set>

#include "platform/audit.h"
#include "platform/rows.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "sales/credit.h"
#include "sales/internal.h"

namespace dremo::sales {

namespace {

// An invoice of exactly 100 lines passes and one of 101 is refused. The limit is checked after the
// body has been read, so a malformed line is reported before the count.
constexpr std::size_t kMaxInvoiceLines = 100;

// The request as read, with no sale rule applied yet. `note` is still untrimmed here; the trimmed
// text travels beside it into record_invoice.
struct NewInvoice {
  std::vector<Line> lines;
  std::string payment{kPaymentCash};
  CreditChoice credit;
  std::int64_t paid_now = 0;
  std::optional<std::int64_t> seller_id;
  std::string note;
};

// Reads in stages, and the first stage that fails answers alone: the line list, each line in
// order, the invoice's own fields, then the credit choice. The choice is read for cash too, so a
// malformed one fails a cash invoice.
Input<NewInvoice> read_new_invoice(const Request& request) {
  auto body = Body::read(request);
  if (!body) return std::unexpected(std::move(body.error()));
  auto records = body->record_list("lines");
  if (!records) return std::unexpected(std::move(records.error()));
  NewInvoice invoice;
  for (const Body& record : *records) {
    auto line = read_line(record);
    if (!line) return std::unexpected(std::move(line.error()));
    invoice.lines.push_back(std::move(*line));
  }
  FieldReader r(*body);
  invoice.payment = r.text_or("payment", std::string(kPaymentCash));
  invoice.paid_now = r.integer_or("paid_now", 0);
  invoice.seller_id = r.opt_integer("seller_id");
  invoice.note = r.text_or("note", "");
  // `invoice` is moved away here, so the credit choice has to be stored through `read`.
  auto read = r.done(std::move(invoice));
  if (!read) return read;
  auto credit = read_credit_choice(*body);
  if (!credit) return std::unexpected(std::move(credit.error()));
  read->credit = std::move(*credit);
  return read;
}

// The checks that need no database, in their order.
Result<void> check_invoice(const NewInvoice& invoice) {
  if (invoice.payment != kPaymentCash && invoice.payment != kPaymentCredit) return refuse(kBadPaymentText);
  if (invoice.lines.empty()) return refuse("أضف صنفًا واحدًا على الأقل إلى الفاتورة");
  if (invoice.lines.size() > kMaxInvoiceLines) {
    return refuse(fmt::format("الفاتورة تتسع لـ {} سطر؛ قسّمها على فاتورتين", kMaxInvoiceLines));
  }
  if (invoice.paid_now < 0) return refuse(kNegativeText);
  // A negative amount was refused just above, so cash with -5 gets the negative-value text and
  // cash with 5 gets this one.
  if (invoice.payment == kPaymentCash && invoice.paid_now != 0) return refuse("الواصل يُكتب للبيع بالآجل فقط");
  std::set<std::int64_t> phones;
  for (const Line& line : invoice.lines) {
    // insert() reports false for an id already in the set: phones 7, 9, 7 are refused at the third
    // line. Only phones are compared, so the same item may stand on several lines.
    if (line.phone_id && !phones.insert(*line.phone_id).second) {
      return refuse("الجهاز نفسه مكرر في الفاتورة؛ احذف السطر الزائد");
    }
  }
  return {};
}

// Writes in a fixed order: the invoice row, its sale lines, the debt, then the totals and links
// back onto the invoice. Any error leaves with earlier rows already written, so the caller's
// transaction must roll them back.
Result<Json> record_invoice(WriteTx& tx, const CurrentUser& user, const NewInvoice& invoice, const std::string& note) {
  sql::Connection& db = tx.db;
  const Clock& clock = *tx.state.clock;
  // Inserted first because every sale line stores the invoice's id. The total stays 0 until the
  // lines have been written and summed below.
  auto inserted = checked(db.execute(
      "INSERT INTO sale_invoices (payment, total, paid_now, seller_id, note, created_by, created_at)\n"
      "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6)",
      invoice.payment, invoice.paid_now, invoice.seller_id, note, user.id, clock.now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  // Must be taken before the next insert on this connection, which would replace the value.
  const std::int64_t invoice_id = db.last_insert_rowid();

  std::vector<SoldLine> sold;
  sold.reserve(invoice.lines.size());
  for (const Line& line : invoice.lines) {
    auto one = insert_sale_line(db, clock, user, line, invoice.payment, invoice.seller_id, note, invoice_id);
    if (!one) return std::unexpected(one.error());
    sold.push_back(std::move(*one));
  }
  std::int64_t total = 0;
  for (const SoldLine& line : sold) {
    // The invoice total is the sum of the totals the written lines gave back: lines of 300 and 450
    // make 750. A sum that add_to rejects refuses the whole invoice.
    if (auto added = add_to(total, line.total, MoneyKind::InvoiceTotal); !added) return refuse(added.error());
  }

  std::optional<CreditOutcome> credit;
  if (invoice.payment == kPaymentCredit) {
    // Runs after the lines because the debt is built from what they gave back.
    auto outcome = record_credit_sale(db, clock, user, invoice.credit, sold, invoice.paid_now, invoice.seller_id);
    if (!outcome) return std::unexpected(outcome.error());
    credit = *outcome;
    // The debt did not exist when the lines were inserted, so they are linked now, all at once
    // through the invoice. apply_return picks the debt by this column; a credit line without it
    // would be handled as legacy and leave the debt untouched.
    auto linked =
        checked(db.execute("UPDATE sales SET debt_id = ?1 WHERE invoice_id = ?2", credit->debt_id, invoice_id));
    if (!linked) return std::unexpected(linked.error());
  }
  // A cash invoice stores null for customer, debt and payment. On credit the payment is also null
  // when a new debt was opened, since the paid amount is then its down payment.
  auto settled = checked(db.execute(
      "UPDATE sale_invoices SET total = ?1, customer_id = ?2, debt_id = ?3, payment_id = ?4 WHERE id = ?5", total,
      credit ? std::optional(credit->customer_id) : std::nullopt,
      credit ? std::optional(credit->debt_id) : std::nullopt, credit ? credit->payment_id : std::nullopt, invoice_id));
  if (!settled) return std::unexpected(settled.error());

  // Read back only after the update above, so the answer and the audit entry both carry the final
  // total and customer.
  auto document = invoice_json(db, invoice_id);
  if (!document) return document;
  if (auto logged = audit(db, clock.now(), user, "sale.invoice", "sale_invoice", invoice_id, std::nullopt, *document);
      !logged) {
    return std::unexpected(logged.error());
  }
  return document;
}

}  // namespace

// Also called inside record_invoice's open transaction, where the same connection already sees its
// uncommitted rows.
Result<Json> invoice_json(sql::Connection& db, std::int64_t invoice_id) {
  // Customer and seller are left joins because either id may be null, as the customer is on a cash
  // invoice. The shop fields fall back to fixed texts when `meta` has no value for them.
  auto header = query_json(db,
                           "SELECT si.*, cu.name AS customer_name, cu.phone AS customer_phone, p.name AS seller_name, "
                           "u.display_name AS entered_by,\n"
                           "coalesce((SELECT value FROM meta WHERE key = 'shop_name'), 'Dremo Vevud') AS shop_name,\n"
                           "coalesce((SELECT value FROM meta WHERE key = 'shop_phone'), '') AS shop_phone\n"
                           "FROM sale_invoices si LEFT JOIN customers cu ON cu.id = si.customer_id\n"
                           "LEFT JOIN people p ON p.id = si.seller_id JOIN users u ON u.id = si.created_by\n"
                           "WHERE si.id = ?1",
                           invoice_id);
  if (!header) return header;
  if (header->empty()) return std::unexpected(ApiError::not_found());
  // Returns are summed in subqueries, not joined, so a line returned in parts stays one row:
  // returns of 1 and 2 show as a returned quantity of 3. Ordering by id keeps the order in which
  // the lines were sold.
  auto lines = query_json(db,
                          "SELECT s.id, s.item_id, s.phone_id, s.quantity, s.unit_price, s.total, s.cost, s.profit, "
                          "s.payment, s.returned, s.debt_id,\n"
                          "coalesce(i.name, ph.brand || ' ' || ph.model) AS label, i.unit, ph.imei,\n"
                          "(SELECT coalesce(sum(r.quantity), 0) FROM sale_returns r WHERE r.sale_id = s.id) "
                          "AS returned_quantity,\n"
                          "(SELECT coalesce(sum(r.amount), 0) FROM sale_returns r WHERE r.sale_id = s.id) "
                          "AS returned_amount,\n"
                          "(SELECT coalesce(sum(r.cost), 0) FROM sale_returns r WHERE r.sale_id = s.id) "
                          "AS returned_cost\n"
                          "FROM sales s LEFT JOIN items i ON i.id = s.item_id LEFT JOIN phones ph ON ph.id = s.phone_id\n"
                          "WHERE s.invoice_id = ?1 ORDER BY s.id",
                          invoice_id);
  if (!lines) return lines;
  Json document = std::move((*header)[0]);
  document["lines"] = std::move(*lines);
  return document;
}

boost::asio::awaitable<Response> create_invoice(const ServerState& state, Request& request, CurrentUser& user) {
  auto invoice = read_new_invoice(request);
  if (!invoice) co_return std::move(invoice.error());
  // Checked before in_write, so a refused invoice never reaches the write job.
  if (auto bad = check_invoice(*invoice); !bad) co_return into_response(bad.error());
  const std::string note = trim_space(invoice->note);
  // Captures by reference; `invoice` and `note` live in the coroutine's frame, which outlasts the
  // awaited write.
  auto job = [&](WriteTx& tx) { return record_invoice(tx, user, *invoice, note); };
  co_return co_await in_write(state, request, job);
}

boost::asio::awaitable<Response> get_invoice(const ServerState& state, Request& request, CurrentUser&) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto job = [&](sql::Connection& db) { return invoice_json(db, *id); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::sales
