// Changing a debt after it was opened: adjustment lines with their audit
// entries, new terms and postponements, the void of a line, the slip every
// change answers with, and the preview that shows a change before it is
// saved.
#include <fmt/format.h>

#include "debts/changes.h"
#include "platform/audit.h"
#include "platform/db.h"
#include "platform/utf8.h"
#include "platform/write.h"

namespace dremo {

namespace {

constexpr std::string_view kAdjustmentRow = "SELECT * FROM debt_adjustments WHERE id = ?1";

// Writes one adjustment line and its audit entry. With `check_schedule`,
// the debt as the line leaves it must keep a schedule within the
// calculator's limits; apply_change has already judged the whole change
// (line and new terms together), so it passes false.
Result<std::int64_t> write_adjustment(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                      std::int64_t debt_id, std::string_view kind, std::int64_t amount,
                                      std::string_view description, std::string_view reason,
                                      std::optional<std::int64_t> sale_id, std::optional<std::int64_t> return_id,
                                      bool check_schedule) {
  auto inserted = checked(conn.execute(
      "INSERT INTO debt_adjustments (debt_id, kind, amount, description, reason, sale_id, return_id, created_by, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      debt_id, kind, amount, trim_space(description), trim_space(reason), sale_id, return_id, user.id,
      clock.now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  const std::int64_t id = conn.last_insert_rowid();

  // The debt must stay one the lists can compute: a line that pushes its
  // schedule past the calculator's limits is refused here, for every caller.
  // What a caller settles later in its transaction (a return's refund of
  // money paid above the new total) is left to it.
  if (check_schedule) {
    auto input = load_debt_input(conn, debt_id);
    if (!input) return std::unexpected(input.error());
    if (!input->cancelled) {
      auto state = compute_debt_state(*input, input->paid, local_today(clock));
      if (!state && !state.error().rule()) return refuse(state.error());
    }
  }

  auto row = query_one_json(conn, kAdjustmentRow, id);
  if (!row) return std::unexpected(row.error());
  if (auto logged = audit(conn, clock.now(), user, fmt::format("debt.{}", kind), "debt", debt_id, std::nullopt, *row);
      !logged) {
    return std::unexpected(logged.error());
  }
  return id;
}

}  // namespace

Result<std::int64_t> insert_adjustment(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                       std::int64_t debt_id, std::string_view kind, std::int64_t amount,
                                       std::string_view description, std::string_view reason,
                                       std::optional<std::int64_t> sale_id, std::optional<std::int64_t> return_id) {
  return write_adjustment(conn, clock, user, debt_id, kind, amount, description, reason, sale_id, return_id, true);
}

}  // namespace dremo

namespace dremo::debts {

namespace {

constexpr std::string_view kDebtRow = "SELECT * FROM debts WHERE id = ?1";


// The plan as the preview shows it.
Json terms_json(const DebtPlan& plan) {
  if (const auto* open = std::get_if<OpenTerms>(&plan)) {
    return Json{{"plan", "open"}, {"due_date", open->due_date ? Json(day_text(*open->due_date)) : Json(nullptr)}};
  }
  const auto& t = std::get<InstallmentTerms>(plan);
  Json out{{"plan", "installments"}, {"monthly", t.monthly},       {"alert_day", t.alert_day},
           {"due_day", t.due_day},   {"first_year", t.first_year}, {"first_month", t.first_month}};
  if (!t.skipped.empty()) {
    Json skipped = Json::array();
    for (const YearMonth& m : t.skipped) skipped.push_back(Json::array({m.year, m.month}));
    out["skipped"] = std::move(skipped);
  }
  return out;
}

// Writes the plan of `after` onto the debt, audited as "debt.terms" with
// the reason beside the new row.
Result<void> store_terms(sql::Connection& conn, const Clock& clock, const CurrentUser& user, std::int64_t debt_id,
                         const DebtPlan& plan, std::string_view reason) {
  auto before = query_one_json(conn, kDebtRow, debt_id);
  if (!before) return std::unexpected(before.error());
  sql::SqlResult<std::int64_t> stored;
  if (const auto* t = std::get_if<InstallmentTerms>(&plan)) {
    stored = conn.execute(
        "UPDATE debts SET plan = ?1, monthly = ?2, alert_day = ?3, due_day = ?4, first_year = ?5, first_month = ?6, "
        "due_date = ?7, skipped_months = ?8 WHERE id = ?9",
        "installments", t->monthly, std::int64_t{t->alert_day}, std::int64_t{t->due_day}, std::int64_t{t->first_year},
        std::int64_t{t->first_month}, std::nullopt, skipped_months_text(t->skipped), debt_id);
  } else {
    const auto& open = std::get<OpenTerms>(plan);
    const std::optional<std::string> due = open.due_date ? std::optional(day_text(*open.due_date)) : std::nullopt;
    stored = conn.execute(
        "UPDATE debts SET plan = ?1, monthly = ?2, alert_day = ?3, due_day = ?4, first_year = ?5, first_month = ?6, "
        "due_date = ?7, skipped_months = ?8 WHERE id = ?9",
        "open", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, due, "", debt_id);
  }
  if (auto done = checked(std::move(stored)); !done) return std::unexpected(done.error());
  auto after = query_one_json(conn, kDebtRow, debt_id);
  if (!after) return std::unexpected(after.error());
  (*after)["reason"] = std::string(reason);
  return audit(conn, clock.now(), user, "debt.terms", "debt", debt_id, *before, *after);
}

// The change applied in one write, answered with its line and slip.
awaitable<Response> write_change(const ServerState& state, Request& request, const CurrentUser& user,
                                 std::int64_t debt_id, const Change& change, std::string_view description,
                                 std::string_view reason) {
  auto job = [&](WriteTx& tx) -> Result<Json> {
    auto line = apply_change(tx.db, *tx.state.clock, user, debt_id, change, description, reason);
    if (!line) return std::unexpected(line.error());
    return adjustment_answer(tx.db, *tx.state.clock, debt_id, *line);
  };
  co_return co_await in_write(state, request, job);
}

// The shared tail of the discount and correction routes: the permission,
// the reason, then the change.
awaitable<Response> adjust(const ServerState& state, Request& request, const CurrentUser& user, std::int64_t debt_id,
                           const Change& change, std::string_view reason_text, std::string_view label) {
  if (auto allowed = require_perm(user, Permission::DebtsAdjust); !allowed) co_return into_response(allowed.error());
  auto reason = required_text(reason_text, label);
  if (!reason) co_return into_response(reason.error());
  co_return co_await write_change(state, request, user, debt_id, change, "", *reason);
}

// One state of the preview: the calculator's view with the schedule, the
// total and the plan.
Result<Json> preview_side(const DebtInput& input, Date today) {
  auto state = debt_state_for_input(input, today);
  if (!state) return std::unexpected(state.error());
  Json side = debt_state_json(*state, true);
  side["total"] = input.total;
  side["terms"] = terms_json(input.plan);
  return side;
}

}  // namespace

Result<std::optional<std::int64_t>> apply_change(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                                 std::int64_t debt_id, const Change& change,
                                                 std::string_view description, std::string_view reason) {
  auto input = load_debt_input(conn, debt_id);
  if (!input) return std::unexpected(input.error());
  auto after = project_change(*input, change, clock);
  if (!after) return std::unexpected(after.error());

  std::optional<std::int64_t> line;
  if (change.amount != 0) {
    auto id = write_adjustment(conn, clock, user, debt_id, change.kind, change.amount, description, reason,
                               std::nullopt, std::nullopt, false);
    if (!id) return std::unexpected(id.error());
    line = *id;
  }
  if (terms_changed(input->plan, after->plan)) {
    if (auto stored = store_terms(conn, clock, user, debt_id, after->plan, reason); !stored) {
      return std::unexpected(stored.error());
    }
  }
  return line;
}

Result<Json> adjustment_answer(sql::Connection& conn, const Clock& clock, std::int64_t debt_id,
                               std::optional<std::int64_t> adjustment_id) {
  auto input = load_debt_input(conn, debt_id);
  if (!input) return std::unexpected(input.error());
  auto state = debt_state_for_input(*input, local_today(clock));
  if (!state) return std::unexpected(state.error());

  auto slip = query_one_json(
      conn,
      "SELECT d.id AS debt_id, d.kind, d.description, c.id AS customer_id, c.name AS customer_name, c.phone AS "
      "customer_phone, d.monthly, coalesce((SELECT value FROM meta WHERE key = 'shop_name'), 'Dremo Vevud') AS "
      "shop_name, coalesce((SELECT value FROM meta WHERE key = 'shop_phone'), '') AS shop_phone FROM debts d JOIN "
      "customers c ON c.id = d.customer_id WHERE d.id = ?1",
      debt_id);
  if (!slip) return slip;
  (*slip)["total"] = input->total;
  (*slip)["paid"] = state->paid;
  (*slip)["remaining"] = state->remaining;
  (*slip)["months_left"] = state->months_left;

  Json adjustment = nullptr;
  if (adjustment_id) {
    auto row = query_one_json(conn,
                              "SELECT a.*, u.display_name AS entered_by FROM debt_adjustments a JOIN users u ON u.id "
                              "= a.created_by WHERE a.id = ?1",
                              *adjustment_id);
    if (!row) return row;
    adjustment = std::move(*row);
  }
  (*slip)["adjustment"] = adjustment;
  return Json{{"adjustment", std::move(adjustment)},
              {"slip", std::move(*slip)},
              {"summary", debt_state_json(*state, false)}};
}

// POST /api/debts/{id}/additions: goods or a service added to what is owed.
awaitable<Response> add_addition(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  struct AdditionBody {
    std::int64_t amount;
    std::string description;
    std::optional<std::string> reason;
  };
  auto addition = r.done(AdditionBody{
      .amount = r.integer("amount"), .description = r.text("description"), .reason = r.opt_text("reason")});
  if (!addition) co_return std::move(addition.error());
  auto description = required_text(addition->description, "وصف الإضافة");
  if (!description) co_return into_response(description.error());

  const Change change{.kind = "addition", .amount = addition->amount};
  const std::string reason = addition->reason.value_or("");
  co_return co_await write_change(state, request, user, *id, change, *description, reason);
}

// POST /api/debts/{id}/discounts: money taken off what is owed.
awaitable<Response> add_discount(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  struct DiscountBody {
    std::int64_t amount;
    std::string reason;
  };
  auto discount = r.done(DiscountBody{.amount = r.integer("amount"), .reason = r.text("reason")});
  if (!discount) co_return std::move(discount.error());
  const Change change{.kind = "discount", .amount = discount->amount};
  co_return co_await adjust(state, request, user, *id, change, discount->reason, "سبب الخصم");
}

// POST /api/debts/{id}/corrections: the amount owed, the terms, a
// postponement or the clearing of postponements, corrected together.
awaitable<Response> add_correction(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  auto change = read_change_fields(*body, Change{.kind = "correction"});
  if (!change) co_return std::move(change.error());
  auto reason = body->text("reason");
  if (!reason) co_return std::move(reason.error());
  co_return co_await adjust(state, request, user, *id, *change, *reason, "سبب التصحيح");
}

// POST /api/adjustments/{id}/void: one line stops counting in what is owed.
awaitable<Response> void_adjustment(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto reason = void_reason(request, user, Permission::DebtsAdjust);
  if (!reason) co_return std::move(reason.error());

  auto job = [&](WriteTx& tx) -> Result<Json> {
    const Clock& clock = *tx.state.clock;
    auto line = query_one_json(tx.db, kAdjustmentRow, *id);
    if (!line) return line;
    if ((*line)["voided"].get<std::int64_t>() == 1) return refuse("هذا السطر ملغى مسبقًا");
    if (!(*line)["sale_id"].is_null() || !(*line)["return_id"].is_null()) {
      return refuse("هذا السطر من بيع أو إرجاع؛ أرجع البيع بدل إلغائه");
    }
    const std::int64_t debt_id = (*line)["debt_id"].get<std::int64_t>();
    auto input = load_debt_input(tx.db, debt_id);
    if (!input) return std::unexpected(input.error());
    auto kind = parse_adjustment_kind((*line)["kind"].get<std::string>());
    if (!kind) return std::unexpected(kind.error());
    const std::int64_t amount = (*line)["amount"].get<std::int64_t>();
    const bool adds = *kind == AdjustmentKind::Addition || *kind == AdjustmentKind::Correction;
    WideSum after_void(input->total);
    if (adds) {
      after_void.sub(amount);
    } else {
      after_void.add(amount);
    }
    const WideSum paid_sum = WideSum(input->down_payment).add(input->paid);
    if (after_void < paid_sum) {
      auto paid_all = paid_sum.value(MoneyKind::Debt);
      if (!paid_all) return refuse(paid_all.error());
      return refuse(fmt::format("الزبون دفع {} د.ع؛ لا يصير الدين أقل من ذلك", *paid_all));
    }
    auto total_after = after_void.value(MoneyKind::Debt);
    if (!total_after) return refuse(total_after.error());
    // Voiding a discount raises what is owed: the longer schedule must still
    // be one the lists can compute.
    if (!input->cancelled) {
      DebtInput after = *input;
      after.total = *total_after;
      auto state = compute_debt_state(after, after.paid, local_today(clock));
      if (!state && !state.error().rule()) return refuse(state.error());
    }

    auto voided = checked(
        tx.db.execute("UPDATE debt_adjustments SET voided = 1, void_reason = ?1 WHERE id = ?2", *reason, *id));
    if (!voided) return std::unexpected(voided.error());
    auto after = query_one_json(tx.db, kAdjustmentRow, *id);
    if (!after) return after;
    if (auto logged = audit(tx.db, clock.now(), user, "debt.adjustment_void", "debt", debt_id, *line, *after); !logged) {
      return std::unexpected(logged.error());
    }
    return adjustment_answer(tx.db, clock, debt_id, std::nullopt);
  };
  co_return co_await in_write(state, request, job);
}

// POST /api/debts/{id}/preview: the debt before and after a change, worked
// out in memory; nothing is written, so it also answers while saving is
// locked by the clock guard.
awaitable<Response> preview_change(const ServerState& state, Request& request, CurrentUser&) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  auto change = read_change(*body);
  if (!change) co_return std::move(change.error());

  auto job = [&](sql::Connection& db) -> Result<Json> {
    auto input = load_debt_input(db, *id);
    if (!input) return std::unexpected(input.error());
    auto changed = project_change(*input, *change, *state.clock);
    if (!changed) return std::unexpected(changed.error());
    const Date today = local_today(*state.clock);
    auto before = preview_side(*input, today);
    if (!before) return before;
    auto after = preview_side(*changed, today);
    if (!after) return after;
    return Json{{"after", std::move(*after)}, {"before", std::move(*before)}};
  };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::debts
