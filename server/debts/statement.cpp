// The customer's account page: the customer, every debt with its state,
// the dated statement of debts, adjustment lines, payments and refunds, what
// is still owed, and the credit balance with the movements behind it.
#include "debts/changes.h"
#include "platform/write.h"

namespace dremo::debts {

namespace {

// Every debt (its stored total as debit, its down payment as credit),
// adjustment line and payment or refund of the customer, oldest first; on
// one moment a debt comes before its lines and its lines before payments.
// A cancelled debt marks itself and its lines voided.
constexpr std::string_view kStatement = R"sql(
SELECT * FROM (
  SELECT 'debt' AS kind, d.id AS debt_id, NULL AS payment_id, NULL AS adjustment_id, d.created_at AS at,
         CASE WHEN d.description IS NULL OR d.description = '' THEN d.kind
              ELSE d.kind || ' — ' || d.description END AS label,
         d.total AS debit, d.down_payment AS credit, d.cancelled AS voided, d.opening AS opening, 0 AS seq
  FROM debts d WHERE d.customer_id = ?1
  UNION ALL
  SELECT a.kind, a.debt_id, NULL, a.id, a.created_at,
         CASE a.kind WHEN 'addition' THEN 'إضافة' WHEN 'return' THEN 'إرجاع' WHEN 'discount' THEN 'خصم'
                     ELSE 'تصحيح' END
           || CASE WHEN a.description IS NULL OR a.description = '' THEN '' ELSE ' — ' || a.description END,
         CASE WHEN a.kind = 'addition' OR (a.kind = 'correction' AND a.amount > 0) THEN abs(a.amount) ELSE 0 END,
         CASE WHEN a.kind IN ('return', 'discount') OR (a.kind = 'correction' AND a.amount < 0) THEN abs(a.amount)
              ELSE 0 END,
         max(a.voided, d.cancelled), 0, 1
  FROM debt_adjustments a JOIN debts d ON d.id = a.debt_id WHERE d.customer_id = ?1
  UNION ALL
  SELECT CASE WHEN p.kind = 'refund' THEN 'refund' ELSE 'payment' END, p.debt_id, p.id, NULL, p.created_at,
         CASE WHEN p.opening = 1 THEN 'مدفوع سابقًا (رصيد افتتاحي)'
              WHEN p.kind = 'refund' AND p.source = 'credit' THEN 'زيادة أُضيفت لرصيد الزبون'
              WHEN p.kind = 'refund' THEN 'زيادة أُعيدت نقدًا'
              WHEN p.source = 'credit' THEN 'دفعة من رصيد الزبون'
              ELSE 'دفعة' END,
         CASE WHEN p.kind = 'refund' THEN p.amount ELSE 0 END,
         CASE WHEN p.kind = 'refund' THEN 0 ELSE p.amount END,
         p.voided, p.opening, 2
  FROM payments p JOIN debts d ON d.id = p.debt_id WHERE d.customer_id = ?1
)
ORDER BY at, seq, coalesce(payment_id, adjustment_id, debt_id))sql";

Result<Json> account(sql::Connection& db, const Clock& clock, std::int64_t id) {
  auto customers =
      query_json(db, "SELECT id, name, phone, notes, created_at, version FROM customers WHERE id = ?1", id);
  if (!customers) return customers;
  if (customers->empty()) return std::unexpected(ApiError::not_found());
  auto debts = debts_where(db, local_today(clock), "d.customer_id = ?1", id);
  if (!debts) return debts;
  auto statement = query_json(db, kStatement, id);
  if (!statement) return statement;
  auto remaining = sum_remaining(*debts);
  if (!remaining) return std::unexpected(remaining.error());
  auto credit = customer_credit_balance(db, id);
  if (!credit) return std::unexpected(credit.error());
  auto credits = query_json(db,
                            "SELECT c.id, c.amount, c.note, c.payment_id, c.created_at, u.display_name AS entered_by "
                            "FROM customer_credits c JOIN users u ON u.id = c.created_by WHERE c.customer_id = ?1 "
                            "ORDER BY c.id",
                            id);
  if (!credits) return credits;
  return Json{{"credit", *credit},
              {"credits", std::move(*credits)},
              {"customer", std::move((*customers)[0])},
              {"debts", std::move(*debts)},
              {"remaining", *remaining},
              {"statement", std::move(*statement)}};
}

}  // namespace

// GET /api/customers/{id}: everything the customer's account screen shows,
// read in one go.
awaitable<Response> customer_page(const ServerState& state, Request& request, CurrentUser&) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto job = [&](sql::Connection& db) { return account(db, *state.clock, *id); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::debts
