// The credit step of a sale and of its return: the customer's debt opened,
// added to, or lowered again, through the debts area's own operations.
#include "sales/credit.h"

#include <fmt/format.h>

#include "core/debt.h"
#include "platform/utf8.h"

namespace dremo::sales {

namespace {

// What the sold goods were, when the client leaves the debt's kind blank.
std::string default_debt_kind(std::span<const SoldLine> lines) {
  // Reads the first line without a check, so `lines` must not be empty. The first line's category
  // is the yardstick: one differing line makes the sale mixed, and a line without a category
  // differs from one that has any.
  const std::optional<std::string>& first = lines.front().category;
  for (const SoldLine& line : lines) {
    if (line.category != first) return "أخرى";
  }
  // All lines agree from here on. A category outside the three below gets the same word as a mixed
  // sale.
  if (!first) return "موبايل";
  if (*first == "watch") return "ساعات";
  if (*first == "perfume") return "عطور";
  if (*first == "accessory") return "إكسسوارات";
  return "أخرى";
}

std::string default_debt_description(std::span<const SoldLine> lines) {
  std::string text;
  for (const SoldLine& line : lines) {
    if (!text.empty()) text += "، ";
    text += line.label;
  }
  return text;
}

bool blank(std::string_view text) { return trim_space(text).empty(); }

// Used when the sale starts a debt of its own. Blank kind and description are filled from the sold
// lines, then `create_debt` gets the whole amount, with the money paid now inside the spec as its
// down payment.
Result<CreditOutcome> open_new_debt(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                                    std::int64_t customer, DebtSpec spec, std::span<const SoldLine> lines,
                                    std::int64_t amount, std::int64_t paid_now) {
  if (paid_now > 0) {
    // The same money may arrive in both places, so it is never summed: 50 in the spec and 50 paid
    // now give a down payment of 50, while 30 and 50 are refused. A spec of 0 counts as not filled
    // in.
    if (spec.down_payment != 0 && spec.down_payment != paid_now) return refuse("اكتب الواصل مرة واحدة");
    spec.down_payment = paid_now;
  }
  if (blank(spec.kind)) spec.kind = default_debt_kind(lines);
  if (blank(spec.description)) spec.description = default_debt_description(lines);
  auto debt = create_debt(db, clock, user, customer, amount, spec, false, 0);
  if (!debt) return std::unexpected(debt.error());
  // No payment id, because the money paid now went in as the down payment and not as a payment of
  // its own.
  return CreditOutcome{customer, *debt, std::nullopt};
}

// Used when the sale goes onto an existing debt. The checks come before the first insert; then
// each line becomes its own addition tied to its sale, and the money paid now a separate payment.
Result<CreditOutcome> add_to_debt(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                                  std::int64_t customer, std::int64_t debt_id, std::span<const SoldLine> lines,
                                  std::int64_t amount, std::int64_t paid_now,
                                  std::optional<std::int64_t> received_by) {
  auto debt = load_debt_input(db, debt_id);
  if (!debt) return std::unexpected(debt.error());
  if (debt->customer_id != customer) return refuse("هذا الدين ليس لهذا الزبون");
  if (debt->cancelled) return refuse("هذا الدين ملغى");
  if (amount < 1) return refuse(DomainRuleError::AmountNotPositive);
  // Each addition is refused should it make the debt's schedule unreadable.
  for (const SoldLine& line : lines) {
    // A line that cost nothing adds nothing to the debt: totals of 0 and 250 give one addition of
    // 250. As the sum is at least 1 here, at least one line is always added.
    if (line.total <= 0) continue;
    auto added = insert_adjustment(db, clock, user, debt_id, "addition", line.total, line.label, "", line.sale_id,
                                   std::nullopt);
    if (!added) return std::unexpected(added.error());
  }
  std::optional<std::int64_t> payment_id;
  if (paid_now >= 1) {
    auto paid = insert_payment(db, clock, user,
                               NewPayment{.debt_id = debt_id,
                                          .amount = paid_now,
                                          .received_by = received_by,
                                          .note = "",
                                          .from_credit = false,
                                          .receipt_no = std::nullopt});
    if (!paid) return std::unexpected(paid.error());
    payment_id = *paid;
  }
  return CreditOutcome{customer, debt_id, payment_id};
}

}  // namespace

// Checks only that the fields can be read. Whether a customer is named, and whether exactly one of
// the two debt choices is given, is left to `record_credit_sale`.
Input<CreditChoice> read_credit_choice(const Body& body) {
  CreditChoice choice;
  FieldReader r(body);
  choice.customer_id = r.opt_integer("customer_id");
  choice.add_to_debt_id = r.opt_integer("add_to_debt_id");
  auto ids = r.done(true);
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto customer = read_customer_field(body, "new_customer");
  if (!customer) return std::unexpected(std::move(customer.error()));
  choice.new_customer = std::move(*customer);
  if (auto value = body.opt_value("new_debt")) {
    auto record = Body::of(std::move(*value));
    if (!record) return std::unexpected(std::move(record.error()));
    auto spec = read_debt_spec(*record);
    if (!spec) return std::unexpected(std::move(spec.error()));
    choice.new_debt = std::move(*spec);
  }
  return choice;
}

// REQUIRES: inside a write transaction. The customer may be created before a later step refuses,
// and only the rollback takes that back.
Result<CreditOutcome> record_credit_sale(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                                         const CreditChoice& choice, std::span<const SoldLine> lines,
                                         std::int64_t paid_now, std::optional<std::int64_t> received_by) {
  if (!choice.customer_id && !choice.new_customer) return refuse("البيع بالآجل يحتاج اسم الزبون");
  auto customer = find_or_create_customer(db, clock, user, choice.customer_id, choice.new_customer);
  if (!customer) return std::unexpected(customer.error());
  std::int64_t amount = 0;
  for (const SoldLine& line : lines) {
    if (auto added = add_to(amount, line.total, MoneyKind::SaleLine); !added) return refuse(added.error());
  }
  // Equal means both choices were given or neither; exactly one must be.
  if (choice.new_debt.has_value() == choice.add_to_debt_id.has_value()) {
    return refuse("اختر: دين جديد أو إضافة على دين قائم للزبون");
  }
  if (choice.new_debt) return open_new_debt(db, clock, user, *customer, *choice.new_debt, lines, amount, paid_now);
  return add_to_debt(db, clock, user, *customer, *choice.add_to_debt_id, lines, amount, paid_now, received_by);
}

// Lowers the debt by the returned goods, then settles what the customer has now overpaid. With a
// total of 100, a down payment of 20, payments of 50 and a return of 40, the total falls to 60
// against 70 covered, so the excess is 10.
Result<DebtReturn> return_onto_debt(sql::Connection& db, const Clock& clock, const CurrentUser& user,
                                    std::int64_t debt_id, std::int64_t return_id, std::int64_t amount,
                                    std::int64_t quantity, const ReturnRequest& request) {
  auto input = load_debt_input(db, debt_id);
  if (!input) return std::unexpected(input.error());
  auto state = debt_state_for_input(*input, local_today(clock));
  if (!state) return std::unexpected(state.error());
  DebtReturn out{.before = debt_state_json(*state, false), .pending_excess = 0, .given_back = std::nullopt};

  if (amount < 1) return refuse(DomainRuleError::AmountNotPositive);
  // Never lowers the debt below zero: a return of 40 on a total of 30 takes off 30.
  const std::int64_t reduce = std::min(amount, std::max(input->total, std::int64_t{0}));
  const auto total_after = checked_sub(input->total, reduce, MoneyKind::SaleLine);
  if (!total_after) return refuse(total_after.error());
  const auto covered = checked_add(input->down_payment, input->paid, MoneyKind::SaleLine);
  if (!covered) return refuse(covered.error());
  // Negative while the customer still owes something, which the next step turns into an excess of
  // 0.
  const auto paid_beyond = checked_sub(*covered, *total_after, MoneyKind::SaleLine);
  if (!paid_beyond) return refuse(paid_beyond.error());
  const std::int64_t excess = std::max(*paid_beyond, std::int64_t{0});

  // With nothing left on the debt `reduce` is 0, so no adjustment is written; an excess can still
  // exist and is handled below.
  if (input->total > 0) {
    auto name = sale_line_name(db, request.sale_id);
    if (!name) return std::unexpected(name.error());
    auto lowered = insert_adjustment(db, clock, user, debt_id, "return", reduce, fmt::format("{} × {}", *name, quantity),
                                     request.reason, request.sale_id, return_id);
    if (!lowered) return std::unexpected(lowered.error());
  }
  if (excess > 0) {
    // Without a choice, a preview reports the excess as pending, while a real return is refused.
    // The adjustment is already written by then, so the refusal relies on the caller's rollback.
    if (!request.excess) {
      if (!request.preview) {
        return refuse(fmt::format(
            "دفع الزبون {} د.ع أكثر من دينه بعد الإرجاع؛ اختر: تُعاد نقدًا أو تبقى رصيدًا له", excess));
      }
      out.pending_excess = excess;
    } else {
      auto refunded = record_refund(db, clock, user, debt_id, excess, *request.excess == "credit",
                                    fmt::format("زيادة بعد إرجاع: {}", request.reason));
      if (!refunded) return std::unexpected(refunded.error());
      out.given_back = Json{{"amount", excess}, {"source", *request.excess}};
    }
  }
  return out;
}

// Loads the debt afresh, so it must run after `return_onto_debt` in the same transaction to see
// the lowered total. The pending excess is taken off the payments, as if already given back: in
// the example above 50 becomes 40, which with the 20 down covers exactly 60.
Result<Json> debt_after_return(sql::Connection& db, const Clock& clock, std::int64_t debt_id,
                               std::int64_t pending_excess) {
  auto input = load_debt_input(db, debt_id);
  if (!input) return std::unexpected(input.error());
  const auto paid = checked_sub(input->paid, pending_excess, MoneyKind::SaleLine);
  if (!paid) return refuse(paid.error());
  auto state = compute_debt_state(*input, *paid, local_today(clock));
  if (!state) return refuse(state.error());
  return debt_state_json(*state, false);
}

}  // namespace dremo::sales
