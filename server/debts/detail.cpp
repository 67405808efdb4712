// One debt as the debt screen shows it, and the preview of an instalment
// plan before the debt exists.
#include <limits>

#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/internal.h"
#include "platform/write.h"

namespace dremo {

Result<Json> debt_detail(sql::Connection& conn, std::int64_t debt_id, Date today) {
  // The id matches at most one row, so an empty list means an unknown debt.
  auto rows = debts_where(conn, today, "d.id = ?1", debt_id);
  if (!rows) return rows;
  if (rows->empty()) return std::unexpected(ApiError::not_found());
  Json debt = std::move((*rows)[0]);
  auto input = load_debt_input(conn, debt_id);
  if (!input) return std::unexpected(input.error());
  if (!input->cancelled) {
    auto state = debt_state_for_input(*input, today);
    if (!state) return std::unexpected(state.error());
    debt["schedule"] = schedule_json(state->schedule);
  }
  // Voided payments are listed as well, though the ledger leaves them out of `paid`, and a
  // refund's amount stands as stored, unsigned. Adding up this list therefore need not give the
  // paid figure. The left join keeps payments without a receiver.
  auto payments = query_json(conn,
                             "SELECT p.id, p.amount, p.opening, p.note, p.voided, p.void_reason, p.created_at, p.kind, "
                             "p.source, p.receipt_no, r.name AS received_by_name, u.display_name AS entered_by "
                             "FROM payments p LEFT JOIN people r ON r.id = p.received_by "
                             "JOIN users u ON u.id = p.created_by WHERE p.debt_id = ?1 ORDER BY p.id",
                             debt_id);
  if (!payments) return payments;
  debt["payments"] = std::move(*payments);
  // Voided lines are included and amounts are as stored: a return or discount shows as positive
  // although it lowers the total.
  auto adjustments = query_json(conn,
                                "SELECT a.id, a.kind, a.amount, a.description, a.reason, a.sale_id, a.return_id, "
                                "a.voided, a.void_reason, a.created_at, u.display_name AS entered_by "
                                "FROM debt_adjustments a JOIN users u ON u.id = a.created_by "
                                "WHERE a.debt_id = ?1 ORDER BY a.id",
                                debt_id);
  if (!adjustments) return adjustments;
  debt["adjustments"] = std::move(*adjustments);
  auto credit = customer_credit_balance(conn, input->customer_id);
  if (!credit) return std::unexpected(credit.error());
  debt["customer_credit"] = *credit;
  return debt;
}

namespace debts {

namespace {

// `today` stays empty when the request gives none, and preview_plan then takes the clock's local
// day.
struct PreviewRequest {
  InstallmentPlan plan;
  std::int64_t payments_after_down = 0;
  std::optional<Date> today;
};

template <typename T>
Input<T> ranged(const Body& body, std::string_view key, std::string_view type_name) {
  auto value = body.integer(key);
  if (!value) return std::unexpected(std::move(value.error()));
  // The check is made on the 64-bit value, so a due_day of 4294967296 is refused by name instead
  // of wrapping to 0.
  if (*value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      *value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return std::unexpected(
        body_mismatch(fmt::format("plan.{}: invalid value: integer `{}`, expected {}", key, *value, type_name)));
  }
  return static_cast<T>(*value);
}

// Fields are read one by one and the first that fails decides the answer, so the order of the
// reads fixes which error a body with several mistakes gets. Only types and ranges are checked
// here: a due_day of 99 passes, and judging the plan is left to the calculator calls in preview.
Input<PreviewRequest> read_preview(const Body& body) {
  PreviewRequest p;
  auto plan_value = body.opt_value("plan");
  if (!plan_value) return std::unexpected(body_mismatch("missing field `plan`"));
  auto plan = Body::of(std::move(*plan_value));
  if (!plan) return std::unexpected(body_mismatch("plan: invalid type, expected a record"));
  auto total = plan->integer("total");
  if (!total) return std::unexpected(std::move(total.error()));
  auto down = plan->integer("down_payment");
  if (!down) return std::unexpected(std::move(down.error()));
  auto monthly = plan->integer("monthly");
  if (!monthly) return std::unexpected(std::move(monthly.error()));
  auto alert = ranged<std::uint32_t>(*plan, "alert_day", "u32");
  if (!alert) return std::unexpected(std::move(alert.error()));
  auto due = ranged<std::uint32_t>(*plan, "due_day", "u32");
  if (!due) return std::unexpected(std::move(due.error()));
  auto year = ranged<std::int32_t>(*plan, "first_year", "i32");
  if (!year) return std::unexpected(std::move(year.error()));
  auto month = ranged<std::uint32_t>(*plan, "first_month", "u32");
  if (!month) return std::unexpected(std::move(month.error()));
  p.plan = InstallmentPlan{.total = *total, .down_payment = *down, .monthly = *monthly, .alert_day = *alert,
                           .due_day = *due, .first_year = *year, .first_month = *month};
  auto paid = body.opt_integer("payments_after_down");
  if (!paid) return std::unexpected(std::move(paid.error()));
  p.payments_after_down = paid->value_or(0);
  auto today = read_date_field(body, "today");
  if (!today) return std::unexpected(std::move(today.error()));
  p.today = *today;
  return p;
}

// The preview's answer, its keys in their fixed order.
Result<nlohmann::ordered_json> preview(const PreviewRequest& request, Date today) {
  const InstallmentPlan& plan = request.plan;
  // Run for its checks alone: the lines answered further down come from compute_debt_state. It has
  // to come before the subtraction below, which relies on those checks.
  auto schedule = build_schedule(plan, {});
  if (!schedule) return refuse(schedule.error());
  // build_schedule has checked 0 <= down_payment <= total: no overflow.
  if (request.payments_after_down < 0) return refuse(DomainRuleError::AmountNotPositive);
  // With a total of 1000 and 200 down, 800 paid afterwards is accepted and 801 is refused.
  if (request.payments_after_down > plan.total - plan.down_payment) {
    return refuse(DomainRuleError::PaidAboveRemaining);
  }
  // No stored debt stands behind this input, so the customer and cancelled fields keep their
  // defaults and no month is skipped. The paid amount goes to the calculator as its own argument
  // instead of through the input.
  const DebtInput input{.plan = InstallmentTerms{.skipped = {}, .monthly = plan.monthly, .alert_day = plan.alert_day,
                                                 .due_day = plan.due_day, .first_year = plan.first_year,
                                                 .first_month = plan.first_month},
                        .total = plan.total, .down_payment = plan.down_payment};
  auto state = compute_debt_state(input, request.payments_after_down, today);
  if (!state) return refuse(state.error());
  // Built here instead of with schedule_json because ordered_json writes keys in the order they
  // are set. Moving an assignment changes the text of the answer.
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const Installment& line : state->schedule) {
    nlohmann::ordered_json l;
    l["seq"] = line.seq;
    l["year"] = line.year;
    l["month"] = line.month;
    l["amount"] = line.amount;
    l["paid"] = line.paid;
    l["due_date"] = day_text(line.due_date);
    l["alert_date"] = day_text(line.alert_date);
    lines.push_back(std::move(l));
  }
  nlohmann::ordered_json out;
  out["paid"] = state->paid;
  out["remaining"] = state->remaining;
  out["months_left"] = state->months_left;
  out["arrears"] = state->arrears;
  out["status"] = status_name(state->status);
  out["schedule"] = std::move(lines);
  return out;
}

}  // namespace

// GET /api/debts/{id}.
awaitable<Response> show_debt(const ServerState& state, Request& request, CurrentUser&) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  // The job captures `id` and `state` by reference. That holds because this coroutine's frame
  // lives on until the awaited read has finished.
  auto job = [&](sql::Connection& db) { return debt_detail(db, *id, local_today(*state.clock)); };
  co_return co_await in_read(state, request, job);
}

// POST /api/debts/preview: what a plan comes to; reads no session and no data.
awaitable<Response> preview_plan(const ServerState& state, Request& request) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  auto asked = read_preview(*body);
  // A body that does not fit already carries its response, while a calculator refusal below is an
  // error that into_response still has to turn into one.
  if (!asked) co_return std::move(asked.error());
  auto answer = preview(*asked, asked->today.value_or(local_today(*state.clock)));
  if (!answer) co_return into_response(answer.error());
  Response response;
  response.headers.emplace_back("content-type", "application/json");
  // With the replace handler, invalid UTF-8 becomes the replacement character; the default handler
  // would throw. The indent of -1 gives compact text.
  response.body = answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  co_return response;
}

}  // namespace debts

}  // namespace dremo
