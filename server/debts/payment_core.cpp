// The one place a payment on a debt is written, and its opposite, the
// refund that gives money back. Both run inside the caller's write.
#include <fmt/format.h>

#include <limits>

#include "debts/debts.h"
#include "debts/internal.h"
#include "platform/audit.h"
#include "platform/utf8.h"

namespace dremo {

namespace {

using debts::kCreditInsert;
using debts::kPaymentRow;


}  // namespace

// Every refusal comes before the INSERT. A failure after it is only returned, so undoing the rows
// already written is left to the caller's write. Returns the new payment's id.
Result<std::int64_t> insert_payment(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                    const NewPayment& payment) {
  auto debt = load_debt_input(conn, payment.debt_id);
  if (!debt) return std::unexpected(debt.error());
  if (debt->cancelled) return std::unexpected(ApiError::bad_request("هذا الدين ملغى"));
  if (payment.received_by) {
    auto person = checked(conn.optional<std::int64_t>("SELECT id FROM people WHERE id = ?1 AND active = 1",
                                                      *payment.received_by));
    if (!person) return std::unexpected(person.error());
    if (!*person) return std::unexpected(ApiError::bad_request("اختر المستلم من القائمة"));
  }

  // One reading of the clock gives both the day the debt is judged on and created_at, so the two
  // can't fall on either side of midnight.
  const LocalTime now = clock.now();
  const auto paid_after = checked_add(debt->paid, payment.amount, MoneyKind::Debt);
  if (!paid_after) return refuse(DomainRuleError::AmountNotPositive);
  // The computed state is thrown away; the call serves as the check on the new paid sum. The
  // message quotes what was left before this payment: with 100000 owed, 20000 down and 50000 paid,
  // a payment of 40000 is refused quoting 30000.
  if (auto checked_state = compute_debt_state(*debt, *paid_after, local_day(now)); !checked_state) {
    if (checked_state.error() == DomainRuleError::PaidAboveRemaining) {
      return std::unexpected(ApiError::bad_request(fmt::format("المبلغ أكبر من الباقي ({} د.ع)", left_to_pay(*debt))));
    }
    return refuse(checked_state.error());
  }

  if (payment.from_credit) {
    auto balance = customer_credit_balance(conn, debt->customer_id);
    if (!balance) return std::unexpected(balance.error());
    // A negative amount would pass the balance comparison below, and its negated credit entry
    // would then raise the balance.
    if (payment.amount < 1) return refuse(DomainRuleError::AmountNotPositive);
    if (*balance < payment.amount) {
      return std::unexpected(ApiError::bad_request(fmt::format("رصيد الزبون {} د.ع فقط", *balance)));
    }
  }

  const std::string at = now.rfc3339();
  auto inserted = checked(conn.execute(
      "INSERT INTO payments (debt_id, amount, received_by, note, kind, source, receipt_no, created_by, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, 'payment', ?5, ?6, ?7, ?8)",
      payment.debt_id, payment.amount, payment.received_by, trim_space(payment.note),
      payment.from_credit ? "credit" : "cash", payment.receipt_no, user.id, at));
  if (!inserted) return std::unexpected(inserted.error());
  // Must be read before the credit INSERT, which would replace the connection's last rowid.
  const std::int64_t id = conn.last_insert_rowid();
  // The id exists only after the INSERT, hence a second statement. A receipt number passed in is
  // kept; without one, payment 57 gets receipt 57.
  auto numbered = checked(conn.execute("UPDATE payments SET receipt_no = coalesce(receipt_no, id) WHERE id = ?1", id));
  if (!numbered) return std::unexpected(numbered.error());
  if (payment.from_credit) {
    // Credit is a list of signed entries, so spending it adds a negative one: a balance of 50000
    // less a payment of 20000 leaves 30000.
    auto used = checked(conn.execute(
        "INSERT INTO customer_credits (customer_id, amount, payment_id, note, created_by, created_at)\n"
        "             VALUES (?1, ?2, ?3, 'دفعة من رصيد الزبون', ?4, ?5)",
        debt->customer_id, -payment.amount, id, user.id, at));
    if (!used) return std::unexpected(used.error());
  }
  // Read back after numbering, so the audit entry records the row as finally stored.
  auto row = query_one_json(conn, kPaymentRow, id);
  if (!row) return std::unexpected(row.error());
  if (auto logged = audit(conn, clock.now(), user, "payment.create", "payment", id, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  return id;
}

// The amount is written as passed, with no check here on its sign or on what was paid. It is
// stored positive, and the kind 'refund' marks it to be counted against the paid sum.
Result<std::int64_t> record_refund(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                   std::int64_t debt_id, std::int64_t amount, bool from_credit,
                                   std::string_view note) {
  auto customer = checked(conn.one<std::int64_t>("SELECT customer_id FROM debts WHERE id = ?1", debt_id));
  if (!customer) return std::unexpected(customer.error());
  const std::string at = clock.now().rfc3339();
  auto inserted = checked(conn.execute(
      "INSERT INTO payments (debt_id, amount, note, kind, source, created_by, created_at)\n"
      "         VALUES (?1, ?2, ?3, 'refund', ?4, ?5, ?6)",
      debt_id, amount, note, from_credit ? "credit" : "cash", user.id, at));
  if (!inserted) return std::unexpected(inserted.error());
  const std::int64_t id = conn.last_insert_rowid();
  auto numbered = checked(conn.execute("UPDATE payments SET receipt_no = id WHERE id = ?1", id));
  if (!numbered) return std::unexpected(numbered.error());
  if (from_credit) {
    // The amount keeps its sign here, unlike the negated entry in insert_payment, because the
    // refund is handed back as credit.
    auto given = checked(conn.execute(kCreditInsert, *customer, amount, id, note, user.id, at));
    if (!given) return std::unexpected(given.error());
  }
  auto row = query_one_json(conn, kPaymentRow, id);
  if (!row) return std::unexpected(row.error());
  if (auto logged = audit(conn, clock.now(), user, "payment.refund", "payment", id, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  return id;
}

Result<std::int64_t> customer_credit_balance(sql::Connection& conn, std::int64_t customer_id) {
  // SQL's sum over no rows is NULL; coalesce makes the balance 0 for a customer without credit
  // entries.
  return checked(conn.one<std::int64_t>(
      "SELECT coalesce(sum(amount), 0) FROM customer_credits WHERE customer_id = ?1", customer_id));
}

}  // namespace dremo
