// Opening a debt: by hand (POST /api/debts, an opening balance carried over
// from paper included) and for a credit sale, through one core operation.
#include "debts/debts.h"
#include "debts/internal.h"
#include "platform/audit.h"
#include "platform/db.h"
#include "platform/utf8.h"
#include "platform/write.h"

namespace dremo {

// Turns a request or a credit sale into a stored debt, with all checks made before the first
// insert. For the route, new_debt reads the body, checks the earlier payment and runs a job in one
// write transaction that finds or creates the customer, calls create_debt and reads back the
// detail. create_debt writes the debt row, a payment row when something was paid before, and an
// audit line; it does not commit, and it hands any failed write back to its caller, who owns the
// transaction. It takes `paid_before` as given, so the rule tying it to opening balances must be
// kept by the caller.
Result<std::int64_t> create_debt(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                 std::int64_t customer_id, std::int64_t total, const DebtSpec& spec, bool opening,
                                 std::int64_t paid_before) {
  auto kind = required_text(spec.kind, "نوع الحاجة");
  if (!kind) return std::unexpected(kind.error());
  const std::string description = trim_space(spec.description);
  // The description was trimmed first, so one made of spaces counts as missing.
  if (*kind == "أخرى" && description.empty()) {
    return std::unexpected(ApiError::bad_request("اكتب نوع الحاجة عند اختيار \"أخرى\""));
  }
  // One clock reading gives both the day the plan is judged on and the stored time, so the two
  // cannot fall on different sides of midnight.
  const LocalTime now = clock.now();
  const Date today = local_day(now);
  auto plan = plan_from_terms(spec.terms, today);
  if (!plan) return std::unexpected(plan.error());
  if (spec.down_payment < 0 || total < 1) return std::unexpected(ApiError::bad_request("المبلغ يجب أن يكون أكبر من صفر"));
  // Equality is allowed: a total of 5000 with 5000 down is accepted here and leaves nothing to
  // pay.
  if (total < spec.down_payment) {
    return std::unexpected(ApiError::bad_request("الدفعة الأولى لا يمكن أن تكون أكبر من المبلغ الكلي"));
  }
  // At opening the original total is the total itself. The earlier payment is included, so the
  // schedule is judged with it already counted.
  const DebtInput input{.plan = *plan, .total = total, .down_payment = spec.down_payment,
                        .customer_id = customer_id, .original_total = total, .paid = paid_before,
                        .cancelled = false};
  // The whole schedule is built here, so a plan past the schedule's limits
  // is refused before anything is stored.
  if (auto state = debt_state_for_input(input, today); !state) return std::unexpected(state.error());
  if (spec.giver_id) {
    auto giver = conn.optional<std::int64_t>("SELECT id FROM people WHERE id = ?1", *spec.giver_id);
    if (!giver || !*giver) return std::unexpected(ApiError::bad_request("اختر المعطي من القائمة"));
  }

  const std::string at = now.rfc3339();
  // Null for an open plan, which is how the insert below picks the plan's kind and its columns. It
  // points into `plan`, which must stay alive and unchanged until then.
  const auto* terms = std::get_if<InstallmentTerms>(&*plan);
  std::optional<std::string> due_date;
  if (const auto* open = std::get_if<OpenTerms>(&*plan); open && open->due_date) due_date = day_text(*open->due_date);
  // One statement serves both plans: an open debt stores NULL in the five instalment columns, and
  // an instalment debt stores NULL in due_date.
  auto inserted = checked(conn.execute(
      "INSERT INTO debts (customer_id, kind, description, total, down_payment, plan, monthly, alert_day, due_day, "
      "first_year, first_month, due_date, giver_id, opening, notes, created_by, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
      customer_id, *kind, description, total, spec.down_payment, terms ? "installments" : "open",
      terms ? std::optional<std::int64_t>(terms->monthly) : std::nullopt,
      terms ? std::optional<std::int64_t>(terms->alert_day) : std::nullopt,
      terms ? std::optional<std::int64_t>(terms->due_day) : std::nullopt,
      terms ? std::optional<std::int64_t>(terms->first_year) : std::nullopt,
      terms ? std::optional<std::int64_t>(terms->first_month) : std::nullopt, due_date, spec.giver_id, opening,
      trim_space(spec.notes), user.id, at));
  if (!inserted) return std::unexpected(inserted.error());
  // Must be read before the payment insert, which would replace the connection's last row id with
  // its own.
  const std::int64_t id = conn.last_insert_rowid();

  if (paid_before >= 1) {
    auto paid = checked(conn.execute(
        "INSERT INTO payments (debt_id, amount, opening, note, created_by, created_at) "
        "VALUES (?1, ?2, 1, 'رصيد افتتاحي', ?3, ?4)",
        id, paid_before, user.id, at));
    if (!paid) return std::unexpected(paid.error());
    // The receipt number is the payment's own id, known only after the insert, hence a second
    // statement. last_insert_rowid() now means the payment, not the debt.
    auto numbered =
        checked(conn.execute("UPDATE payments SET receipt_no = id WHERE id = ?1", conn.last_insert_rowid()));
    if (!numbered) return std::unexpected(numbered.error());
  }
  // Audits the row as the database holds it, not as it was requested. `paid_before` is added by
  // hand because it is stored as a payment and not in the debt's row.
  auto after = query_one_json(conn, "SELECT * FROM debts WHERE id = ?1", id);
  if (!after) return std::unexpected(after.error());
  (*after)["paid_before"] = paid_before;
  if (auto logged = audit(conn, clock.now(), user, opening ? "debt.create_opening" : "debt.create", "debt", id,
                          std::nullopt, *after);
      !logged) {
    return std::unexpected(logged.error());
  }
  return id;
}

// Stops at the first field that fails, so the order of reading decides which error the client
// sees. A missing kind passes as empty text and is left for create_debt to refuse. The terms are
// read from the same level of the body as the other fields, not from a nested object.
Input<DebtSpec> read_debt_spec(const Body& body) {
  DebtSpec spec;
  auto kind = body.text_or("kind", "");
  if (!kind) return std::unexpected(std::move(kind.error()));
  spec.kind = std::move(*kind);
  auto description = body.text_or("description", "");
  if (!description) return std::unexpected(std::move(description.error()));
  spec.description = std::move(*description);
  auto down = body.integer_or("down_payment", 0);
  if (!down) return std::unexpected(std::move(down.error()));
  spec.down_payment = *down;
  auto giver = body.opt_integer("giver_id");
  if (!giver) return std::unexpected(std::move(giver.error()));
  spec.giver_id = *giver;
  auto notes = body.text_or("notes", "");
  if (!notes) return std::unexpected(std::move(notes.error()));
  spec.notes = std::move(*notes);
  auto terms = read_terms(body);
  if (!terms) return std::unexpected(std::move(terms.error()));
  spec.terms = std::move(*terms);
  return spec;
}

namespace debts {

namespace {

// Both customer fields are optional here; find_or_create_customer settles which one applies.
struct NewDebt {
  std::optional<std::int64_t> customer_id;
  std::optional<CustomerBody> new_customer;
  std::int64_t total = 0;
  bool opening = false;
  std::int64_t paid_before = 0;
  DebtSpec spec;
};

Input<NewDebt> read_new_debt(const Body& body) {
  NewDebt d;
  auto customer_id = body.opt_integer("customer_id");
  if (!customer_id) return std::unexpected(std::move(customer_id.error()));
  d.customer_id = *customer_id;
  auto customer = read_customer_field(body, "new_customer");
  if (!customer) return std::unexpected(std::move(customer.error()));
  d.new_customer = std::move(*customer);
  // Read without a default, unlike its neighbours, so a body lacking a total is refused here; its
  // range is checked in create_debt.
  auto total = body.integer("total");
  if (!total) return std::unexpected(std::move(total.error()));
  d.total = *total;
  auto opening = body.boolean_or("opening", false);
  if (!opening) return std::unexpected(std::move(opening.error()));
  d.opening = *opening;
  auto paid_before = body.integer_or("paid_before", 0);
  if (!paid_before) return std::unexpected(std::move(paid_before.error()));
  d.paid_before = *paid_before;
  auto spec = read_debt_spec(body);
  if (!spec) return std::unexpected(std::move(spec.error()));
  d.spec = std::move(*spec);
  return d;
}

}  // namespace

// POST /api/debts: a new debt, answered with its full detail.
awaitable<Response> new_debt(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  auto debt = read_new_debt(*body);
  if (!debt) co_return std::move(debt.error());
  // A zero is accepted for any debt. 5000 paid before passes only with `opening` set, and a
  // negative amount never does. Checked before the write starts.
  if (debt->paid_before < 0 || (debt->paid_before != 0 && !debt->opening)) {
    co_return into_response(ApiError::bad_request("المدفوع سابقًا يُستعمل فقط للديون الافتتاحية"));
  }
  // Captures by reference, which holds because the coroutine awaits the job below and its frame
  // keeps `debt` and `user` alive until then.
  auto job = [&](WriteTx& tx) -> Result<Json> {
    auto customer = find_or_create_customer(tx.db, *tx.state.clock, user, debt->customer_id, debt->new_customer);
    if (!customer) return std::unexpected(customer.error());
    auto id = create_debt(tx.db, *tx.state.clock, user, *customer, debt->total, debt->spec, debt->opening,
                          debt->paid_before);
    if (!id) return std::unexpected(id.error());
    // Reads through the same transaction, so the answer includes the rows just written.
    return debt_detail(tx.db, *id, local_today(*tx.state.clock));
  };
  co_return co_await in_write(state, request, job);
}

}  // namespace debts

}  // namespace dremo
