// The receipt of money received on debts: one or several payments rows
// sharing a receipt number, the id of the first of them.
#include "debts/debts.h"
#include "debts/internal.h"
#include "platform/write.h"

namespace dremo {

// A receipt's number is the id of its first payment, so every payment of it
// has an id of at least that number: the reads start there instead of
// going through the whole table.
Result<Json> build_receipt(sql::Connection& conn, std::int64_t payment_id, Date today) {
  // Any payment of a receipt leads to the whole of it: if payment 42 carries number 41, asking for
  // 42 reads receipt 41.
  auto number = checked(conn.one<std::int64_t>("SELECT coalesce(receipt_no, id) FROM payments WHERE id = ?1", payment_id));
  if (!number) return std::unexpected(number.error());
  // The amount adds up only payments not voided, and min(voided) is 1 only when all of them are.
  // With 30,000 voided and 20,000 standing, the receipt shows 20,000 and voided 0. Columns outside
  // an aggregate, such as the debt's kind and description, come from one row of the group; the
  // parts below give them for each debt.
  auto headers = query_json(
      conn,
      "SELECT coalesce(p.receipt_no, p.id) AS receipt_no, sum(CASE WHEN p.voided = 0 THEN p.amount ELSE 0 END) AS "
      "amount, min(p.voided) AS voided, min(p.created_at) AS created_at, min(p.debt_id) AS debt_id, c.id AS "
      "customer_id, c.name AS customer_name, c.phone AS customer_phone, d.kind, d.description, rp.name AS "
      "received_by_name, u.display_name AS entered_by, p.source, coalesce((SELECT value FROM meta WHERE key = "
      "'shop_name'), 'Dremo Vevud') AS shop_name, coalesce((SELECT value FROM meta WHERE key = 'shop_phone'), '') AS "
      "shop_phone FROM payments p JOIN debts d ON d.id = p.debt_id JOIN customers c ON c.id = d.customer_id LEFT "
      "JOIN people rp ON rp.id = p.received_by JOIN users u ON u.id = p.created_by WHERE coalesce(p.receipt_no, "
      "p.id) = ?1 AND p.id >= ?1 AND p.kind = 'payment' GROUP BY coalesce(p.receipt_no, p.id)",
      *number);
  if (!headers) return headers;
  // A refund's id ends here as not found, because the query keeps only rows of kind 'payment'.
  if (headers->empty()) return std::unexpected(ApiError::not_found());
  Json receipt = std::move((*headers)[0]);
  const std::int64_t customer_id = receipt["customer_id"].get<std::int64_t>();

  // Voided payments are listed too, each with its flag, so the parts can add up to more than the
  // receipt's amount.
  auto paid = query_json(conn,
                         "SELECT debt_id, amount, voided FROM payments WHERE coalesce(receipt_no, id) = ?1 AND "
                         "id >= ?1 AND kind = 'payment' ORDER BY id",
                         *number);
  if (!paid) return paid;
  Json parts = Json::array();
  for (const Json& row : *paid) {
    const std::int64_t debt_id = row["debt_id"].get<std::int64_t>();
    // The state is worked out from the debt as it stands now, so a receipt opened again after
    // later payments shows the newer remaining sum.
    auto input = load_debt_input(conn, debt_id);
    if (!input) return std::unexpected(input.error());
    auto state = debt_state_for_input(*input, today);
    if (!state) return std::unexpected(state.error());
    auto part = query_one_json(conn, "SELECT id AS debt_id, kind, description FROM debts WHERE id = ?1", debt_id);
    if (!part) return part;
    (*part)["amount"] = row["amount"];
    (*part)["voided"] = row["voided"].get<std::int64_t>() != 0;
    (*part)["remaining"] = state->remaining;
    (*part)["months_left"] = state->months_left;
    parts.push_back(std::move(*part));
  }
  // One part shows that debt's own remaining sum and months. Several parts show what the customer
  // owes on all debts not cancelled, including those this receipt did not touch, and set no
  // months_left: 0 and 20,000 left on the paid debts plus 50,000 on a third gives 70,000.
  if (parts.size() == 1) {
    receipt["remaining"] = parts[0]["remaining"];
    receipt["months_left"] = parts[0]["months_left"];
  } else {
    auto open = debts_where(conn, today, "d.customer_id = ?1 AND d.cancelled = 0", customer_id);
    if (!open) return open;
    auto remaining = sum_remaining(*open);
    if (!remaining) return std::unexpected(remaining.error());
    receipt["remaining"] = *remaining;
  }
  receipt["parts"] = std::move(parts);
  // Within a payment's transaction this runs after its inserts, on the same connection.
  auto credit = customer_credit_balance(conn, customer_id);
  if (!credit) return std::unexpected(credit.error());
  receipt["customer_credit"] = *credit;
  return receipt;
}

namespace debts {

// GET /api/payments/{id}/receipt: the receipt holding that payment.
awaitable<Response> show_receipt(const ServerState& state, Request& request, CurrentUser&) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto job = [&](sql::Connection& db) { return build_receipt(db, *id, local_today(*state.clock)); };
  co_return co_await in_read(state, request, job);
}

}  // namespace debts

}  // namespace dremo
