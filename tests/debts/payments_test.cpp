// Payments over real HTTP: on one debt, spread over a customer's account
// under one receipt number, from the customer's credit; receipts; voids with
// their permission and approval; nothing derived is ever stored.
#include <fmt/format.h>

#include "debts/debts.h"
#include "debts_fixture.h"
#include "platform/db.h"
#include "team/team.h"

namespace dremo::testing {
namespace {

using DebtsPayments = DebtsFixture;

// Remaining is worked out from the payments still in force, so it goes from 300,000 down to
// 180,000 and, after the void, back to the full 300,000.
TEST_F(DebtsPayments, PaymentThenVoidBringsRemainingBack) {
  const std::int64_t c = customer("سالم");
  const std::int64_t d = debt_id(instalments(c, 300'000, 100'000));
  EXPECT_EQ(detail(d)["remaining"], 300'000);

  // The note goes in with spaces and a newline around it and must come back trimmed; the void
  // reason below is trimmed in the same way.
  auto paid = pay(d, Json{{"amount", 120'000}, {"note", "  نقدًا \n"}});
  ASSERT_EQ(paid.status, 200) << paid.body;
  const Json answer = paid.json();
  const std::int64_t payment = answer["payment"]["id"].get<std::int64_t>();
  // A payment on one debt is its own receipt: the receipt number equals the payment's id.
  EXPECT_EQ(answer["payment"]["receipt_no"], payment);
  EXPECT_EQ(answer["payment"]["note"], "نقدًا");
  EXPECT_EQ(answer["summary"]["remaining"], 180'000);
  EXPECT_EQ(answer["summary"]["paid"], 120'000);
  // 120,000 pays the first instalment of 100,000 and 20,000 of the second. Two of the three months
  // are still open, and the next one asks for 100,000 - 20,000 = 80,000.
  EXPECT_EQ(answer["summary"]["months_left"], 2);
  EXPECT_EQ(answer["summary"]["next_amount"], 80'000);
  EXPECT_EQ(answer["receipt"]["receipt_no"], payment);
  EXPECT_EQ(answer["receipt"]["remaining"], 180'000);
  EXPECT_EQ(answer["receipt"]["shop_name"], "Dremo Vevud");
  EXPECT_EQ(answer["receipt"]["parts"].size(), 1u);

  auto voided = post(fmt::format("/api/payments/{}/void", payment), Json{{"reason", "  خطأ في الإدخال "}});
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_EQ(voided.json()["voided"], 1);
  EXPECT_EQ(voided.json()["void_reason"], "خطأ في الإدخال");
  EXPECT_EQ(detail(d)["remaining"], 300'000);
  // The receipt still shows the voided part; its amount leaves it out.
  Json receipt = get(fmt::format("/api/payments/{}/receipt", payment)).json();
  EXPECT_EQ(receipt["amount"], 0);
  EXPECT_EQ(receipt["voided"], 1);
  // The part's flag is a JSON boolean while the receipt's own is the number 1. The JSON library
  // does not treat the two as equal, so the types matter here.
  EXPECT_EQ(receipt["parts"][0]["voided"], true);

  // A second void must fail without touching the row: the stored reason below is still the first
  // one.
  auto again = post(fmt::format("/api/payments/{}/void", payment), Json{{"reason", "ثانية"}});
  EXPECT_EQ(again.status, 422);
  EXPECT_EQ(error_of(again), "الدفعة ملغاة مسبقًا");
  EXPECT_EQ(server.scalar<std::string>("SELECT void_reason FROM payments WHERE id = ?1", payment), "خطأ في الإدخال");
}

// The customer owes 50,000 and 100,000. A payment of 120,000 closes the January debt with 100,000,
// puts the other 20,000 on the March one and leaves 30,000 owed.
TEST_F(DebtsPayments, SpreadPaymentSharesOneReceiptOldestFirst) {
  const std::int64_t c = customer("منى");
  // Opened later but dated earlier: the spread follows the dates.
  const std::int64_t march = debt_id(on_account(c, 50'000));
  // This debt gets the later row id, and the update below gives it the earlier date. A spread
  // ordered by id would pay `march` first and fail the row checks.
  const std::int64_t january = debt_id(on_account(c, 100'000));
  server.exec("UPDATE debts SET created_at = '2026-01-10T10:00:00+03:00' WHERE id = ?1", january);
  // Another customer's debt must stay out of the limit: if it counted, 150,001 would fit within
  // 160,000. It also serves as the foreign debt at the end.
  const std::int64_t other = debt_id(on_account(customer("غيرها"), 10'000));

  // One dinar above the 150,000 owed is refused as a whole. Nothing is paid up to the limit, so
  // the payments table stays empty.
  auto too_much = post(fmt::format("/api/customers/{}/payments", c), Json{{"amount", 150'001}});
  EXPECT_EQ(too_much.status, 422);
  EXPECT_EQ(error_of(too_much), "المبلغ أكبر مما على الزبون (150000 د.ع)");
  EXPECT_EQ(server.count("payments"), 0);

  auto paid = post(fmt::format("/api/customers/{}/payments", c), Json{{"amount", 120'000}});
  ASSERT_EQ(paid.status, 200) << paid.body;
  const Json receipt = paid.json()["receipt"];
  Json rows = server.rows("SELECT id, debt_id, amount, receipt_no FROM payments ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["debt_id"], january);
  EXPECT_EQ(rows[0]["amount"], 100'000);
  EXPECT_EQ(rows[1]["debt_id"], march);
  EXPECT_EQ(rows[1]["amount"], 20'000);
  // All rows of one spread carry the id of its first row as their receipt number; that shared
  // number ties the parts together.
  EXPECT_EQ(rows[1]["receipt_no"], rows[0]["id"]);
  EXPECT_EQ(receipt["receipt_no"], rows[0]["id"]);
  EXPECT_EQ(receipt["amount"], 120'000);
  // What is left over both debts: 0 on the January part plus 30,000 on the March part.
  EXPECT_EQ(receipt["remaining"], 30'000);
  EXPECT_FALSE(receipt.contains("months_left"));
  ASSERT_EQ(receipt["parts"].size(), 2u);
  EXPECT_EQ(receipt["parts"][0]["debt_id"], january);
  EXPECT_EQ(receipt["parts"][0]["remaining"], 0);
  EXPECT_EQ(receipt["parts"][1]["remaining"], 30'000);

  // The same receipt from either part.
  for (const Json& row : rows) {
    // Either part's id leads to the whole receipt, and reading it later gives exactly what the
    // payment itself answered.
    EXPECT_EQ(get(fmt::format("/api/payments/{}/receipt", row["id"].get<std::int64_t>())).json(), receipt);
  }
  // Voiding one part leaves the other in force.
  ASSERT_EQ(post(fmt::format("/api/payments/{}/void", rows[1]["id"].get<std::int64_t>()), Json{{"reason", "خطأ"}}).status,
            200);
  Json after = get(fmt::format("/api/payments/{}/receipt", rows[0]["id"].get<std::int64_t>())).json();
  // 120,000 less the voided 20,000. The receipt's own flag stays 0 because the January part still
  // stands; in the first test it became 1 when the only part was voided.
  EXPECT_EQ(after["amount"], 100'000);
  EXPECT_EQ(after["voided"], 0);

  // Naming another customer's debt is refused even though an amount of 1 would fit both that debt
  // and this customer's total.
  auto foreign = post(fmt::format("/api/customers/{}/payments", c), Json{{"amount", 1}, {"debt_id", other}});
  EXPECT_EQ(error_of(foreign), "هذا الدين ليس لهذا الزبون");
}

// Each refused request must leave the debt untouched, since the array payment near the end pays
// exactly the full 150,000 and would not fit otherwise.
TEST_F(DebtsPayments, RefusalsInOrderWithTheirTexts) {
  const std::int64_t c = customer("خالد");
  const std::int64_t d = debt_id(instalments(c, 150'000, 50'000));
  // A person who exists but is inactive gets the same answer as an id that does not exist, so the
  // cases below need one of each.
  server.exec("INSERT INTO people (name, active) VALUES ('قديم', 0)");
  const std::int64_t inactive = server.scalar<std::int64_t>("SELECT id FROM people WHERE name = 'قديم'");
  struct Case {
    std::string name;
    Json body;
    long status;
    std::string error;
  };
  // The negative amount also carries a source outside the two allowed, yet the amount's text comes
  // back: the amount is judged first. "Credit" with a capital is refused, so source names must
  // match exactly. 150,001 is the smallest amount above what remains.
  const std::vector<Case> cases = {
      {"zero", {{"amount", 0}}, 422, "المبلغ يجب أن يكون أكبر من صفر"},
      {"negative", {{"amount", -5}, {"source", "bank"}}, 422, "المبلغ يجب أن يكون أكبر من صفر"},
      {"capital_source", {{"amount", 5}, {"source", "Credit"}}, 422, "مصدر الدفعة: نقد أو رصيد الزبون"},
      {"inactive_receiver", {{"amount", 5}, {"received_by", inactive}}, 422, "اختر المستلم من القائمة"},
      {"unknown_receiver", {{"amount", 5}, {"received_by", 999}}, 422, "اختر المستلم من القائمة"},
      {"above_remaining", {{"amount", 150'001}}, 422, "المبلغ أكبر من الباقي (150000 د.ع)"},
      {"no_credit", {{"amount", 10}, {"source", "credit"}}, 422, "رصيد الزبون 0 د.ع فقط"},
  };
  // Inside this loop `c` is the case and hides the customer's id; after the loop `c` is the
  // customer again, as the account route further down needs.
  for (const Case& c : cases) {
    auto reply = pay(d, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.error) << c.name;
  }
  // An unknown debt gives 404, not one of the 422 rule refusals, although the amount is valid.
  EXPECT_EQ(pay(999, Json{{"amount", 5}}).status, 404);
  EXPECT_EQ(server.count("payments"), 0);

  // The body readers' own plain refusals.
  struct Raw {
    std::string name;
    std::string body;
    long status;
  };
  // These bodies are sent as raw text because a Json object could not hold the same key twice or
  // text that is not JSON. Well-formed JSON of the wrong shape gives 422; text that does not parse
  // gives 400.
  const std::vector<Raw> raws = {
      {"duplicate_key", R"({"amount": 5, "amount": 6})", 422},
      {"float_amount", R"({"amount": 5.5})", 422},
      {"null_note", R"({"amount": 5, "note": null})", 422},
      {"missing_amount", R"({"note": "x"})", 422},
      {"not_json", "amount=5", 400},
  };
  for (const Raw& r : raws) {
    auto reply = send_raw("POST", fmt::format("/api/debts/{}/payments", d), r.body);
    EXPECT_EQ(reply.status, r.status) << r.name << ": " << reply.body;
    // These refusals are plain text, not the JSON error object the rule refusals carry. A reply
    // with no content type passes as well.
    EXPECT_FALSE(reply.header("content-type").value_or("").starts_with("application/json")) << r.name;
  }
  // The request is built by hand so that it carries the token but no content type. The body itself
  // is valid, so the 415 comes from the missing header alone.
  auto no_type = server.call({.method = "POST",
                              .path = fmt::format("/api/debts/{}/payments", d),
                              .headers = {"authorization: Bearer " + admin.token},
                              .body = R"({"amount": 5})"});
  EXPECT_EQ(no_type.status, 415);
  EXPECT_EQ(server.count("payments"), 0);
  // The array form has a place for every field, in order: a shorter or a
  // longer one is refused like any other wrong type, on both payment routes.
  struct Short {
    std::string path;
    std::string body;
    std::string reason;
  };
  // The debt route takes four elements and the account route five, so one is tried too short, one
  // too long, and the account form too short.
  const std::vector<Short> shorts = {
      {fmt::format("/api/debts/{}/payments", d), "[5]", "invalid length 1, expected struct PaymentBody with 4 elements"},
      {fmt::format("/api/debts/{}/payments", d), R"([5, null, "", "cash", 1])",
       "invalid length 5, expected struct PaymentBody with 4 elements"},
      {fmt::format("/api/customers/{}/payments", c), "[5, null]",
       "invalid length 2, expected struct AccountPaymentBody with 5 elements"},
  };
  for (const Short& r : shorts) {
    auto reply = send_raw("POST", r.path, r.body);
    EXPECT_EQ(reply.status, 422) << r.body;
    // Only the reason is searched for, so the text around it may change without failing the test.
    EXPECT_NE(reply.body.find(r.reason), std::string::npos) << reply.body;
  }
  EXPECT_EQ(server.count("payments"), 0);
  // The array form holds the fields in their order.
  auto array = send_raw("POST", fmt::format("/api/debts/{}/payments", d), R"([150000, null, "كامل", "cash"])");
  ASSERT_EQ(array.status, 200) << array.body;
  EXPECT_EQ(array.json()["summary"]["status"], "settled");
  EXPECT_EQ(array.json()["payment"]["note"], "كامل");
  // With nothing left, even an amount of 1 is above the remaining, and the text names 0.
  auto settled = pay(d, Json{{"amount", 1}});
  EXPECT_EQ(error_of(settled), "المبلغ أكبر من الباقي (0 د.ع)");
}

TEST_F(DebtsPayments, AccountPaymentRefusals) {
  using namespace std::chrono_literals;
  const std::int64_t c = customer("عادل");
  const std::int64_t gone = debt_id(on_account(c, 5'000));
  // The customer's only debt is cancelled. Named directly it gives the cancelled text; left
  // unnamed it adds nothing to what is owed, so the limit is 0, the same as for a customer with no
  // debts.
  server.exec("UPDATE debts SET cancelled = 1 WHERE id = ?1", gone);
  const std::int64_t empty = customer("بلا ديون");
  struct Case {
    std::string name;
    std::string path;
    Json body;
    long status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown_customer", "/api/customers/999/payments", {{"amount", 5}}, 404, "غير موجود"},
      {"unknown_debt", fmt::format("/api/customers/{}/payments", c), {{"amount", 5}, {"debt_id", 999}}, 404, "غير موجود"},
      {"cancelled_debt", fmt::format("/api/customers/{}/payments", c), {{"amount", 5}, {"debt_id", gone}}, 422,
       "هذا الدين ملغى"},
      {"cancelled_not_spread", fmt::format("/api/customers/{}/payments", c), {{"amount", 5}}, 422,
       "المبلغ أكبر مما على الزبون (0 د.ع)"},
      {"no_debts", fmt::format("/api/customers/{}/payments", empty), {{"amount", 5}}, 422,
       "المبلغ أكبر مما على الزبون (0 د.ع)"},
  };
  for (const Case& k : cases) {
    auto reply = post(k.path, k.body);
    EXPECT_EQ(reply.status, k.status) << k.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), k.error) << k.name;
  }
  // The amount is judged before the clock guard.
  ASSERT_EQ(server.get("/api/health").status, 200);
  // The server has just answered a request at the later time; then its clock goes back 20 minutes.
  server.clock().advance(-20min);
  EXPECT_EQ(error_of(post(fmt::format("/api/customers/{}/payments", c), Json{{"amount", 0}})),
            "المبلغ يجب أن يكون أكبر من صفر");
  // The same request got 422 for owing nothing in the cases above. Now it gets 423, so the clock
  // guard comes after the check for a positive amount but before the check against what is owed.
  EXPECT_EQ(post(fmt::format("/api/customers/{}/payments", c), Json{{"amount", 5}}).status, 423);
  EXPECT_EQ(server.count("payments"), 0);
}

// A refund raises what is owed again: 20,000 - 8,000 paid + 5,000 given back = 17,000.
TEST_F(DebtsPayments, RefundsAreNotVoidedAndGuardTheirPayment) {
  const std::int64_t d = debt_id(on_account(customer("وليد"), 20'000));
  const std::int64_t paid = pay(d, Json{{"amount", 8'000}}).json()["payment"]["id"].get<std::int64_t>();
  // The refund is recorded by a direct call and not through a route, so the acting user is filled
  // in by hand.
  CurrentUser user;
  user.username = "admin";
  user.role = "admin";
  user.id = admin.id;
  std::int64_t refund = 0;
  server.write([&](sql::Connection& c) {
    auto made = record_refund(c, server.clock(), user, d, 5'000, false, " مرتجع ");
    // A failed ASSERT here leaves only the lambda, not the test: the checks below would then run
    // with `refund` still 0.
    ASSERT_TRUE(made) << made.error().text();
    refund = *made;
    EXPECT_EQ(record_refund(c, server.clock(), user, 999, 5, false, "").error().status(), 404u);
    EXPECT_EQ(record_refund(c, server.clock(), user, d, 0, false, "").error().status(), 422u);
  });
  Json row = server.rows("SELECT kind, source, note, receipt_no FROM payments WHERE id = ?1", refund)[0];
  // The refund keeps its note exactly as given, spaces included, unlike the payment route, which
  // trims. Its receipt number is its own id.
  EXPECT_EQ(row, (Json{{"kind", "refund"}, {"source", "cash"}, {"note", " مرتجع "}, {"receipt_no", refund}}));
  EXPECT_EQ(detail(d)["remaining"], 17'000);

  auto refund_void = post(fmt::format("/api/payments/{}/void", refund), Json{{"reason", "x"}});
  EXPECT_EQ(error_of(refund_void), "هذا مبلغ أُعيد للزبون بعد إرجاع؛ لا يُلغى وحده");
  // Voiding the payment would leave the refund giving back money never paid.
  auto guarded = post(fmt::format("/api/payments/{}/void", paid), Json{{"reason", "x"}});
  EXPECT_EQ(error_of(guarded),
            "لا تُلغى هذه الدفعة: أُعيد مبلغها للزبون عند إرجاع البضاعة. إن كان في الدين خطأ فصحّحه من «تصحيح»");
  // The refused void must not have marked the row on its way to the refusal.
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT voided FROM payments WHERE id = ?1", paid), 0);
  EXPECT_EQ(post("/api/payments/999/void", Json{{"reason", "x"}}).status, 404);
}

// Credit is a ledger of signed rows: paying from it adds a negative row tied to the payment, and
// voiding adds a positive one. The balance goes 50,000, 20,000, 50,000.
TEST_F(DebtsPayments, CreditPaymentUsesAndVoidGivesBackCredit) {
  const std::int64_t c = customer("ليلى");
  const std::int64_t first = debt_id(on_account(c, 40'000));
  const std::int64_t second = debt_id(on_account(c, 40'000));
  server.exec("INSERT INTO customer_credits (customer_id, amount, note, created_by, created_at) "
              "VALUES (?1, 50000, 'مرتجع', ?2, '2026-06-15T12:00:00+03:00')",
              c, admin.id);
  // The credit covers the first part only: the second names what is left,
  // and the first is rolled back too.
  auto short_credit = post(fmt::format("/api/customers/{}/payments", c), Json{{"amount", 60'000}, {"source", "credit"}});
  EXPECT_EQ(error_of(short_credit), "رصيد الزبون 10000 د.ع فقط");
  EXPECT_EQ(server.count("payments"), 0);
  // The one row left is the credit inserted above; the negative row of the first part must not
  // survive the refusal.
  EXPECT_EQ(server.count("customer_credits"), 1);

  auto exact = pay(second, Json{{"amount", 30'000}, {"source", "credit"}});
  ASSERT_EQ(exact.status, 200) << exact.body;
  EXPECT_EQ(exact.json()["payment"]["source"], "credit");
  EXPECT_EQ(exact.json()["receipt"]["customer_credit"], 20'000);
  const std::int64_t payment = exact.json()["payment"]["id"].get<std::int64_t>();
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT amount FROM customer_credits WHERE payment_id = ?1", payment), -30'000);

  ASSERT_EQ(post(fmt::format("/api/payments/{}/void", payment), Json{{"reason", "رجع"}}).status, 200);
  // The void leaves the -30,000 row in place and adds +30,000 beside it, so both are found under
  // the payment. Ordering by id puts the returned credit second.
  Json back = server.rows("SELECT amount, note FROM customer_credits WHERE payment_id = ?1 ORDER BY id", payment);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1]["amount"], 30'000);
  EXPECT_EQ(back[1]["note"], "إلغاء دفعة: رجع");
  // The credit belongs to the customer, not to a debt, so it shows in full on the first debt,
  // which this payment never touched.
  EXPECT_EQ(detail(first)["customer_credit"], 50'000);
}

// Three levels are tried on one payment: viewer and employee are stopped with 403, while the
// supervisor gets past the permission check and is stopped only by the blank reason.
TEST_F(DebtsPayments, VoidNeedsPermissionOrOneManagerApproval) {
  const std::int64_t d = debt_id(on_account(customer("نور"), 10'000));
  auto paid = pay(d, Json{{"amount", 1'000}});
  const std::int64_t payment = paid.json()["payment"]["id"].get<std::int64_t>();
  const std::string path = fmt::format("/api/payments/{}/void", payment);

  EXPECT_EQ(post(path, Json{{"reason", "x"}}, &viewer).status, 403);
  auto needs = post(path, Json{{"reason", "x"}}, &employee);
  EXPECT_EQ(needs.status, 403);
  // The refusal names the missing permission, the same name the approval request below asks for.
  EXPECT_EQ(needs.json()["perm"], "debts.void");
  auto blank = post(path, Json{{"reason", "   "}}, &supervisor);
  EXPECT_EQ(error_of(blank), "سبب الإلغاء مطلوب");
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT voided FROM payments WHERE id = ?1", payment), 0);

  // A manager's approval lets the employee void once, and names the manager.
  server.exec("UPDATE users SET pin_hash = ?1 WHERE id = ?2", *hash_password("246813"), admin.id);
  // The employee asks for the approval in their own session, giving the manager's id and PIN. The
  // token returned goes with the void in the `x-approval` header.
  auto approval = post("/api/approvals", Json{{"perm", "debts.void"}, {"approver_id", admin.id}, {"pin", "246813"}},
                       &employee);
  ASSERT_EQ(approval.status, 200) << approval.body;
  const std::string token = approval.json()["token"].get<std::string>();
  auto approved = post(path, Json{{"reason", "بموافقة"}}, &employee, {"x-approval: " + token});
  ASSERT_EQ(approved.status, 200) << approved.body;
  // The audit line keeps its `after` as JSON text and is looked up by the payment's id in text
  // form.
  Json line = Json::parse(
      server.scalar<std::string>("SELECT after FROM audit_log WHERE action = 'payment.void' AND entity_id = ?1",
                                 std::to_string(payment)));
  EXPECT_EQ(line["approved_by"], "admin");
  // A fresh payment is needed here: voiding the first one again would fail as already voided and
  // prove nothing about the token.
  const std::int64_t second = pay(d, Json{{"amount", 1'000}}).json()["payment"]["id"].get<std::int64_t>();
  auto reused = post(fmt::format("/api/payments/{}/void", second), Json{{"reason", "ثانية"}}, &employee,
                     {"x-approval: " + token});
  EXPECT_NE(reused.status, 200);
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT voided FROM payments WHERE id = ?1", second), 0);
}

// A payment, its audit line and the answer stored for its key stand or fall together. A failure
// must not use up the key, or the retry could not succeed.
TEST_F(DebtsPayments, FailedReceiptLeavesNothingAndRetryWritesOnce) {
  const std::int64_t d = debt_id(on_account(customer("رامي"), 10'000));
  // Counted after the debt is opened, so any audit lines from the setup are not mistaken for lines
  // of the failed payment.
  const std::int64_t audit_before = server.count("audit_log");
  // The receipt reads the people table; without it the answer fails after
  // the payment's writes.
  server.exec("ALTER TABLE people RENAME TO people_away");
  const std::vector<std::string> key = {"idempotency-key: pay-once-0001"};
  auto failed = post(fmt::format("/api/debts/{}/payments", d), Json{{"amount", 1'000}}, nullptr, key);
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_EQ(server.count("payments"), 0);
  EXPECT_EQ(server.count("audit_log"), audit_before);
  // The table was renamed and not dropped, so its rows come back for the retry.
  server.exec("ALTER TABLE people_away RENAME TO people");

  auto retried = post(fmt::format("/api/debts/{}/payments", d), Json{{"amount", 1'000}}, nullptr, key);
  ASSERT_EQ(retried.status, 200) << retried.body;
  auto replayed = post(fmt::format("/api/debts/{}/payments", d), Json{{"amount", 1'000}}, nullptr, key);
  EXPECT_EQ(replayed.status, 200);
  // The third request gets the stored answer back byte for byte, and the count below shows no
  // second payment was made.
  EXPECT_EQ(replayed.body, retried.body);
  EXPECT_EQ(server.count("payments"), 1);
}

}  // namespace
}  // namespace dremo::testing
