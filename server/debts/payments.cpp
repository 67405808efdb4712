// The payment routes: money on one debt, money on a customer's account
// (one receipt for every debt it pays), and the void of one payment.
#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/internal.h"
#include "platform/audit.h"
#include "platform/db.h"
#include "platform/write.h"

namespace dremo::debts {

namespace {

// Each handler parses the path id and the body or reason first, then hands one lambda to in_write,
// which does the database work on a single WriteTx and builds the answer from that same
// connection. The two payment routes share read_payment and check_payment and add rows through
// insert_payment, while the void updates its row directly. Any step that fails returns its error
// from the lambda at once, so the later steps rely on the earlier ones having succeeded.
struct PaymentBody {
  std::int64_t amount = 0;
  std::optional<std::int64_t> debt_id;  // the account payment only
  std::optional<std::int64_t> received_by;
  std::string note;
  std::optional<std::string> source;
};

// Stops at the first field that fails and answers that field's error. With `account` false,
// debt_id is never read and stays empty.
Input<PaymentBody> read_payment(const Body& body, bool account) {
  PaymentBody p;
  auto amount = body.integer("amount");
  if (!amount) return std::unexpected(std::move(amount.error()));
  p.amount = *amount;
  if (account) {
    auto debt = body.opt_integer("debt_id");
    if (!debt) return std::unexpected(std::move(debt.error()));
    p.debt_id = *debt;
  }
  auto source = body.opt_text("source");
  if (!source) return std::unexpected(std::move(source.error()));
  p.source = std::move(*source);
  auto received = body.opt_integer("received_by");
  if (!received) return std::unexpected(std::move(received.error()));
  p.received_by = *received;
  auto note = body.text_or("note", "");
  if (!note) return std::unexpected(std::move(note.error()));
  p.note = std::move(*note);
  return p;
}

// The checks that need no database: a positive amount and a known source.
std::optional<ApiError> check_payment(const PaymentBody& p, bool& from_credit) {
  if (p.amount < 1) return ApiError::bad_request("المبلغ يجب أن يكون أكبر من صفر");
  if (p.source && *p.source != "cash" && *p.source != "credit") return ApiError::bad_request("مصدر الدفعة: نقد أو رصيد الزبون");
  // A body without a source passes the check above and leaves this false, just as "cash" does. On
  // a refusal the flag is not set, so callers return before using it.
  from_credit = p.source && *p.source == "credit";
  return std::nullopt;
}

}  // namespace

// POST /api/debts/{id}/payments: answers the payment, its receipt and the
// debt's state after it.
awaitable<Response> pay_debt(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read_object_or_array(request, "PaymentBody", {"amount", "received_by", "note", "source"});
  if (!body) co_return std::move(body.error());
  auto payment = read_payment(*body, false);
  if (!payment) co_return std::move(payment.error());
  bool from_credit = false;
  if (auto refused = check_payment(*payment, from_credit)) co_return into_response(*refused);

  // Captures by reference are enough here: the locals live in the coroutine's frame, which lasts
  // until the co_await on in_write ends. The lambda must not be kept beyond that.
  auto job = [&](WriteTx& tx) -> Result<Json> {
    const Clock& clock = *tx.state.clock;
    // With no receipt number passed, the payment stands as its own receipt, since build_receipt
    // falls back to the row's id.
    auto paid = insert_payment(tx.db, clock, user,
                               NewPayment{.debt_id = *id, .amount = payment->amount,
                                          .received_by = payment->received_by, .note = payment->note,
                                          .from_credit = from_credit, .receipt_no = std::nullopt});
    if (!paid) return std::unexpected(paid.error());
    auto row = query_one_json(tx.db, kPaymentRow, *paid);
    if (!row) return row;
    const Date today = local_today(clock);
    // Loaded after the insert, so the summary already counts the new payment. The receipt uses the
    // same `today`, so both are worked out for one date.
    auto debt = load_debt_input(tx.db, *id);
    if (!debt) return std::unexpected(debt.error());
    auto after = debt_state_for_input(*debt, today);
    if (!after) return std::unexpected(after.error());
    auto receipt = build_receipt(tx.db, *paid, today);
    if (!receipt) return receipt;
    return Json{{"payment", std::move(*row)}, {"receipt", std::move(*receipt)},
                {"summary", debt_state_json(*after, false)}};
  };
  co_return co_await in_write(state, request, job);
}

// POST /api/customers/{id}/payments: one sum on a chosen debt, or spread over
// the customer's open debts oldest first, under one receipt number.
awaitable<Response> pay_account(const ServerState& state, Request& request, CurrentUser& user) {
  auto customer_id = path_id(request);
  if (!customer_id) co_return std::move(customer_id.error());
  auto body = Body::read_object_or_array(request, "AccountPaymentBody",
                                         {"amount", "debt_id", "source", "received_by", "note"});
  if (!body) co_return std::move(body.error());
  auto payment = read_payment(*body, true);
  if (!payment) co_return std::move(payment.error());
  bool from_credit = false;
  if (auto refused = check_payment(*payment, from_credit)) co_return into_response(*refused);

  auto job = [&](WriteTx& tx) -> Result<Json> {
    const Clock& clock = *tx.state.clock;
    // Only the outcome of this lookup matters; the id it reads is not used again.
    auto customer = checked(tx.db.one<std::int64_t>("SELECT id FROM customers WHERE id = ?1", *customer_id));
    if (!customer) return std::unexpected(customer.error());

    // Pairs of debt id and amount, in the order their payments will be inserted. Both branches
    // fill it, so the insert loop need not know which one ran.
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    if (payment->debt_id) {
      auto debt = load_debt_input(tx.db, *payment->debt_id);
      if (!debt) return std::unexpected(debt.error());
      // The debt id comes from the body and the customer from the path, so without this check the
      // money could land on another customer's debt.
      if (debt->customer_id != *customer_id) return std::unexpected(ApiError::bad_request("هذا الدين ليس لهذا الزبون"));
      parts.emplace_back(*payment->debt_id, payment->amount);
    } else {
      // The id settles the order of debts created at the same moment, so the same debts are always
      // paid in the same sequence.
      auto ids = query_json(tx.db, "SELECT id FROM debts WHERE customer_id = ?1 AND cancelled = 0 ORDER BY created_at, id",
                            *customer_id);
      if (!ids) return std::unexpected(ids.error());
      std::vector<std::int64_t> order;
      for (const Json& row : *ids) order.push_back(row["id"].get<std::int64_t>());
      auto inputs = load_debt_inputs(tx.db, order);
      if (!inputs) return std::unexpected(inputs.error());
      std::vector<std::pair<std::int64_t, std::int64_t>> owed;
      // Used only for the refusal's text: if 100,000 is refused against debts with 30,000 and
      // 50,000 left, the message names 80,000.
      WideSum total;
      // Goes through `order`, not `inputs`, to keep `owed` oldest first.
      for (std::int64_t debt_id : order) {
        const std::int64_t left = left_to_pay(inputs->at(debt_id));
        owed.emplace_back(debt_id, left);
        total.add(left);
      }
      auto spread = allocate_payment(payment->amount, owed);
      if (!spread) {
        if (spread.error() == DomainRuleError::PaidAboveRemaining) {
          // Below the amount, so within the 64-bit range.
          return refuse(fmt::format("المبلغ أكبر مما على الزبون ({} د.ع)", total.value(MoneyKind::Debt).value_or(0)));
        }
        return refuse(spread.error());
      }
      parts = std::move(*spread);
    }

    std::optional<std::int64_t> receipt_no;
    // The first insert gets no number, and its id becomes the number for the rest. With new ids
    // 41, 42 and 43, the first is passed none and the other two are passed 41, which is what
    // build_receipt groups by.
    for (const auto& [debt_id, amount] : parts) {
      auto paid = insert_payment(tx.db, clock, user,
                                 NewPayment{.debt_id = debt_id, .amount = amount,
                                            .received_by = payment->received_by, .note = payment->note,
                                            .from_credit = from_credit, .receipt_no = receipt_no});
      if (!paid) return std::unexpected(paid.error());
      if (!receipt_no) receipt_no = *paid;
    }
    // Needs at least one part, because receipt_no is set only inside the loop. A chosen debt gives
    // exactly one; otherwise the parts are what allocate_payment returned for an amount of at
    // least 1.
    auto receipt = build_receipt(tx.db, *receipt_no, local_today(clock));
    if (!receipt) return receipt;
    return Json{{"receipt", std::move(*receipt)}};
  };
  co_return co_await in_write(state, request, job);
}

// POST /api/payments/{id}/void: the payment stops counting; credit it took
// goes back to the customer.
awaitable<Response> void_payment(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto reason = void_reason(request, user, Permission::DebtsVoid);
  if (!reason) co_return std::move(reason.error());

  auto job = [&](WriteTx& tx) -> Result<Json> {
    const Clock& clock = *tx.state.clock;
    // Read before the update: the checks below use its kind, source and amount, and the audit
    // entry needs the row as it was.
    auto before = query_one_json(tx.db, kPaymentRow, *id);
    if (!before) return before;
    // Without this refusal, voiding a credit payment twice would give its amount back to the
    // customer twice.
    if ((*before)["voided"].get<std::int64_t>() == 1) return std::unexpected(ApiError::bad_request("الدفعة ملغاة مسبقًا"));
    if ((*before)["kind"] == "refund") {
      return std::unexpected(ApiError::bad_request("هذا مبلغ أُعيد للزبون بعد إرجاع؛ لا يُلغى وحده"));
    }
    // Runs before the paid check on purpose, so that load_debt_input sees the debt without this
    // payment. A refusal after this point counts on in_write not keeping the update when the
    // lambda returns an error.
    auto voided = checked(tx.db.execute("UPDATE payments SET voided = 1, void_reason = ?1 WHERE id = ?2", *reason, *id));
    if (!voided) return std::unexpected(voided.error());
    const std::int64_t debt_id = (*before)["debt_id"].get<std::int64_t>();
    auto debt = load_debt_input(tx.db, debt_id);
    if (!debt) return std::unexpected(debt.error());
    // Below zero means more was refunded than the remaining payments cover. With one payment of
    // 100,000 and a refund of 40,000, voiding the payment would leave -40,000, so it is refused.
    if (debt->paid < 0) {
      return std::unexpected(ApiError::bad_request(
          "لا تُلغى هذه الدفعة: أُعيد مبلغها للزبون عند إرجاع البضاعة. إن كان في الدين خطأ فصحّحه من «تصحيح»"));
    }
    // Only a payment taken from credit has something to return; voiding a cash payment adds no
    // credit movement. The new movement carries the payment's full amount and its id.
    if ((*before)["source"] == "credit") {
      auto customer = checked(tx.db.one<std::int64_t>("SELECT customer_id FROM debts WHERE id = ?1", debt_id));
      if (!customer) return std::unexpected(customer.error());
      auto given = checked(tx.db.execute(kCreditInsert, *customer, (*before)["amount"].get<std::int64_t>(), *id,
                                         "إلغاء دفعة: " + *reason, user.id, clock.now().rfc3339()));
      if (!given) return std::unexpected(given.error());
    }
    auto after = query_one_json(tx.db, kPaymentRow, *id);
    if (!after) return after;
    // The entry is written on the same transaction, and a failure to log fails the whole void.
    if (auto logged = audit(tx.db, clock.now(), user, "payment.void", "payment", *id, *before, *after); !logged) {
      return std::unexpected(logged.error());
    }
    return after;
  };
  co_return co_await in_write(state, request, job);
}

}  // namespace dremo::debts
