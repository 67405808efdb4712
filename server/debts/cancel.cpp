// Cancelling a debt that should not stand: it stays in the books, flagged,
// with the reason added to its notes, once nothing live stands on it.
#include "debts/changes.h"
#include "platform/audit.h"
#include "platform/db.h"
#include "platform/write.h"

namespace dremo::debts {

namespace {

constexpr std::string_view kDebtRow = "SELECT * FROM debts WHERE id = ?1";


}  // namespace

// POST /api/debts/{id}/cancel: refused while a payment in force (other than
// an opening balance) or a sale not returned stands on the debt.
awaitable<Response> cancel_debt(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto reason = void_reason(request, user, Permission::DebtsVoid);
  if (!reason) co_return std::move(reason.error());

  auto job = [&](WriteTx& tx) -> Result<Json> {
    auto before = query_one_json(tx.db, kDebtRow, *id);
    if (!before) return before;
    if ((*before)["cancelled"].get<std::int64_t>() == 1) return refuse("هذا الدين ملغى مسبقًا");
    auto payments = checked(tx.db.one<std::int64_t>(
        "SELECT count(*) FROM payments WHERE debt_id = ?1 AND voided = 0 AND opening = 0", *id));
    if (!payments) return std::unexpected(payments.error());
    if (*payments > 0) return refuse("على هذا الدين دفعات؛ ألغِ الدفعات أولًا");
    auto sales = checked(tx.db.one<std::int64_t>("SELECT count(*) FROM sales WHERE debt_id = ?1 AND returned = 0", *id));
    if (!sales) return std::unexpected(sales.error());
    if (*sales > 0) return refuse("هذا الدين لبضاعة مباعة؛ أرجع البيع بدل إلغاء الدين");

    // Empty notes become the cancel line alone; other notes gain it on a
    // line of its own.
    auto cancelled = checked(tx.db.execute(
        "UPDATE debts SET cancelled = 1, notes = CASE WHEN notes = '' THEN 'ملغى: ' || ?1 "
        "ELSE notes || char(10) || 'ملغى: ' || ?1 END WHERE id = ?2",
        *reason, *id));
    if (!cancelled) return std::unexpected(cancelled.error());
    auto after = query_one_json(tx.db, kDebtRow, *id);
    if (!after) return after;
    if (auto logged = audit(tx.db, tx.state.clock->now(), user, "debt.cancel", "debt", *id, *before, *after); !logged) {
      return std::unexpected(logged.error());
    }
    return after;
  };
  co_return co_await in_write(state, request, job);
}

}  // namespace dremo::debts
