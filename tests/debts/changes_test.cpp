// Changes of a debt over real HTTP: additions, discounts and corrections
// with their slips, new terms and postponements, the void of a line, the
// permission and its one-time approval, the limits a changed debt must keep,
// and the preview that writes nothing.
#include <fmt/format.h>

#include <limits>

#include "core/debt.h"
#include "debts/debts.h"
#include "debts/ledger.h"
#include "debts_fixture.h"
#include "team/team.h"

namespace dremo::testing {
namespace {

// Hashed into the admin's row and posted in the approval request, so both uses must come from this
// one constant or the PIN would not match.
constexpr std::string_view kPin = "246813";

// Changes go through the HTTP routes, while the checks of stored state read the tables directly,
// so a test can tell what was written from what the answer claims.
class DebtsChanges : public DebtsFixture {
 protected:
  // `what` is the last part of the path, which lets the same helper reach additions, discounts,
  // corrections and the preview. `headers` carries an approval token or an idempotency key where a
  // test needs one.
  HttpReply change(std::int64_t debt, const std::string& what, const Json& body,
                   const TestServer::Account* who = nullptr, std::vector<std::string> headers = {}) {
    return post(fmt::format("/api/debts/{}/{}", debt, what), body, who, std::move(headers));
  }
  // The route takes the id of the line, not of the debt, so the server has to find the debt from
  // the line itself.
  HttpReply void_line(std::int64_t line, const std::string& reason, const TestServer::Account* who = nullptr) {
    return post(fmt::format("/api/adjustments/{}/void", line), Json{{"reason", reason}}, who);
  }
  // Takes the first row without checking that there is one, so the id must belong to a stored
  // debt.
  Json debt_row(std::int64_t id) { return server.rows("SELECT * FROM debts WHERE id = ?1", id)[0]; }
  // The audit actions written for the debt, oldest first.
  std::vector<std::string> actions(std::int64_t debt) {
    std::vector<std::string> out;
    // The id is bound as text because the log holds it as a string. Sorting by seq gives the order
    // of writing, which the tests compare entry by entry.
    for (const Json& row : server.rows(
             "SELECT action FROM audit_log WHERE entity = 'debt' AND entity_id = ?1 ORDER BY seq", std::to_string(debt))) {
      out.push_back(row["action"].get<std::string>());
    }
    return out;
  }
  // A one-time approval of `perm` for the employee, given with the admin's PIN.
  std::string approval(const std::string& perm) {
    // The admin's PIN hash is set here, right before the request that has to match it.
    // Dereferencing the result requires that hashing succeeded.
    server.exec("UPDATE users SET pin_hash = ?1 WHERE id = ?2", *hash_password(kPin), admin.id);
    // Sent in the employee's session, since the employee will spend the token; the admin appears
    // just as the approver, proven by the PIN.
    auto reply = post("/api/approvals", Json{{"perm", perm}, {"approver_id", admin.id}, {"pin", kPin}}, &employee);
    // An ASSERT cannot be used in a function that returns a value. A refusal is therefore recorded
    // here and an empty token returned, and the calling test goes on to fail.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json()["token"].get<std::string>() : std::string();
  }
};

// The total moves through one chain: 300,000 + 50,000 = 350,000, then - 20,000 = 330,000, then -
// 10,000 = 320,000. With 30,000 paid on the way, 290,000 remains. Changing an early amount shifts
// the later expectations and the figures quoted in the error texts.
TEST_F(DebtsChanges, AdditionDiscountCorrectionAnswerLineSlipAndSummary) {
  const std::int64_t c = customer("حسن", "0770 111 2222");
  const std::int64_t d = debt_id(instalments(c, 300'000, 100'000));
  server.exec("INSERT INTO meta (key, value) VALUES ('shop_phone', '0780 000 0000')");

  // The spaces around the description are there on purpose: the line must come back trimmed.
  auto added = change(d, "additions", Json{{"amount", 50'000}, {"description", "  شاحن  "}});
  ASSERT_EQ(added.status, 200) << added.body;
  Json a = added.json();
  EXPECT_EQ(a["adjustment"]["kind"], "addition");
  EXPECT_EQ(a["adjustment"]["amount"], 50'000);
  EXPECT_EQ(a["adjustment"]["description"], "شاحن");
  // The field an addition does not use is an empty string, not null.
  EXPECT_EQ(a["adjustment"]["reason"], "");
  EXPECT_EQ(a["adjustment"]["debt_id"], d);
  // The line names the person by display name, so the expected value is read from the users table
  // instead of being the login or the id.
  EXPECT_EQ(a["adjustment"]["entered_by"], server.scalar<std::string>("SELECT display_name FROM users WHERE id = ?1", admin.id));
  EXPECT_EQ(a["slip"]["adjustment"], a["adjustment"]);
  EXPECT_EQ(a["slip"]["debt_id"], d);
  EXPECT_EQ(a["slip"]["customer_id"], c);
  EXPECT_EQ(a["slip"]["customer_name"], "حسن");
  EXPECT_EQ(a["slip"]["customer_phone"], "0770 111 2222");
  EXPECT_EQ(a["slip"]["kind"], "هاتف");
  EXPECT_EQ(a["slip"]["monthly"], 100'000);
  EXPECT_EQ(a["slip"]["shop_name"], "Dremo Vevud");
  EXPECT_EQ(a["slip"]["shop_phone"], "0780 000 0000");
  EXPECT_EQ(a["slip"]["total"], 350'000);
  EXPECT_EQ(a["slip"]["paid"], 0);
  EXPECT_EQ(a["slip"]["remaining"], 350'000);
  // Months are rounded up: 350,000 at 100,000 a month is three full instalments and one of 50,000.
  EXPECT_EQ(a["slip"]["months_left"], 4);
  EXPECT_EQ(a["summary"]["remaining"], 350'000);
  EXPECT_EQ(a["summary"]["status"], "green");
  // The answer to a change carries the short summary; the schedule has to be fetched with the
  // detail.
  EXPECT_FALSE(a["summary"].contains("schedule"));

  // A payment is needed before the limits below mean anything: with nothing paid, a debt's total
  // and its remaining amount are the same number.
  ASSERT_EQ(pay(d, Json{{"amount", 30'000}}).status, 200);
  auto discounted = change(d, "discounts", Json{{"amount", 20'000}, {"reason", " زبون دائم "}});
  ASSERT_EQ(discounted.status, 200) << discounted.body;
  EXPECT_EQ(discounted.json()["adjustment"]["reason"], "زبون دائم");
  EXPECT_EQ(discounted.json()["slip"]["total"], 330'000);
  EXPECT_EQ(discounted.json()["slip"]["paid"], 30'000);
  EXPECT_EQ(discounted.json()["summary"]["remaining"], 300'000);

  // One dinar above what is left: 330,000 - 30,000 paid = 300,000. The error text quotes that
  // limit.
  auto too_much = change(d, "discounts", Json{{"amount", 300'001}, {"reason", "x"}});
  EXPECT_EQ(too_much.status, 422);
  EXPECT_EQ(error_of(too_much), "الخصم أكبر من الباقي على الدين (300000 د.ع)");
  // A correction is held against what was paid: 330,000 - 300,001 = 29,999, one dinar under the
  // 30,000 already received.
  auto below_paid = change(d, "corrections", Json{{"amount", -300'001}, {"reason", "x"}});
  EXPECT_EQ(error_of(below_paid), "الزبون دفع 30000 د.ع؛ لا يصير الدين أقل من ذلك");

  // A correction's amount is signed and is kept that way in the line, so lowering the debt takes a
  // negative number.
  auto corrected = change(d, "corrections", Json{{"amount", -10'000}, {"reason", "خطأ في السعر"}});
  ASSERT_EQ(corrected.status, 200) << corrected.body;
  EXPECT_EQ(corrected.json()["adjustment"]["amount"], -10'000);
  EXPECT_EQ(corrected.json()["summary"]["remaining"], 290'000);

  // The current total follows the lines, while `original_total` stays at what the debt was opened
  // with.
  EXPECT_EQ(detail(d)["total"], 320'000);
  EXPECT_EQ(detail(d)["original_total"], 300'000);
  // The two refused changes left no entry, and the payment is not logged as an action of the debt.
  EXPECT_EQ(actions(d), (std::vector<std::string>{"debt.create", "debt.addition", "debt.discount", "debt.correction"}));
  EXPECT_EQ(server.count("debt_adjustments"), 3);
}

TEST_F(DebtsChanges, RefusalsBeforeAnyWrite) {
  const std::int64_t d = debt_id(instalments(customer("ليلى"), 300'000, 100'000));
  // Counted after the customer and the debt are created, so their own entries do not disturb the
  // comparison at the end.
  const std::int64_t audit_before = server.count("audit_log");
  struct Case {
    const char* what;
    Json body;
    unsigned status;
    std::string error;  // empty: a plain-text refusal of the body reader
  };
  // Blank text counts as absent after trimming, tab included, while a text field left out
  // altogether can be stopped earlier by the body reader. A correction must change something, and
  // -300,000 on a debt of 300,000 is refused because it would leave a total of zero. Terms for
  // instalments need both days, not just the monthly amount.
  const std::vector<Case> cases = {
      {"additions", Json{{"amount", 5'000}, {"description", "   "}}, 422, "وصف الإضافة مطلوب"},
      {"additions", Json{{"amount", 5'000}}, 422, ""},
      {"additions", Json{{"amount", 0}, {"description", "x"}}, 422, "المبلغ يجب أن يكون أكبر من صفر"},
      {"discounts", Json{{"amount", 5'000}, {"reason", " "}}, 422, "سبب الخصم مطلوب"},
      {"discounts", Json{{"amount", 0}, {"reason", "x"}}, 422, "المبلغ يجب أن يكون أكبر من صفر"},
      {"corrections", Json{{"reason", "\t"}}, 422, "سبب التصحيح مطلوب"},
      {"corrections", Json{{"reason", "x"}}, 422, "التصحيح لا يغيّر المبلغ"},
      {"corrections", Json{{"amount", -300'000}, {"reason", "x"}}, 422, "المبلغ يجب أن يكون أكبر من صفر"},
      {"corrections", Json{{"reason", "x"}, {"postpone_months", -1}}, 422, ""},
      {"corrections", Json{{"reason", "x"}, {"terms", {{"plan", "weekly"}}}}, 422, "طريقة السداد: أقساط أو على الحساب"},
      {"corrections", Json{{"reason", "x"}, {"terms", {{"monthly", 1'000}}}}, 422, "اختر يوم التنبيه ويوم الاستحقاق"},
  };
  for (const Case& c : cases) {
    auto reply = change(d, c.what, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what << " " << c.body.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error) << c.what << " " << c.body.dump();
    }
  }
  // The body is valid, so it is the lookup of the debt that refuses here.
  auto unknown = change(999, "additions", Json{{"amount", 5'000}, {"description", "x"}});
  EXPECT_EQ(unknown.status, 404);
  // Checked once after the whole run: a single write by one of the refused requests would show in
  // these counts.
  EXPECT_EQ(server.count("debt_adjustments"), 0);
  EXPECT_EQ(server.count("audit_log"), audit_before);
}

// One correction may carry an amount and new terms. They are logged as two entries, the amount
// first, but they stand or fall together.
TEST_F(DebtsChanges, CorrectionOfAmountAndTermsWritesBothInOneTransaction) {
  const std::int64_t d = debt_id(instalments(customer("كريم"), 300'000, 100'000));
  auto corrected = change(d, "corrections",
                          Json{{"amount", 5'000},
                               {"reason", " أقساط أصغر "},
                               {"terms", {{"monthly", 50'000}, {"alert_day", 1}, {"due_day", 5}}}});
  ASSERT_EQ(corrected.status, 200) << corrected.body;
  // Worked out from the new total and the new instalment together: 305,000 at 50,000 is six full
  // months and one of 5,000.
  EXPECT_EQ(corrected.json()["summary"]["months_left"], 7);
  EXPECT_EQ(actions(d), (std::vector<std::string>{"debt.create", "debt.correction", "debt.terms"}));
  Json row = debt_row(d);
  EXPECT_EQ(row["monthly"], 50'000);
  EXPECT_EQ(row["alert_day"], 1);
  EXPECT_EQ(row["due_day"], 5);
  EXPECT_EQ(row["first_year"], 2026);  // kept: the terms gave no first month
  EXPECT_EQ(row["first_month"], 7);
  // The terms entry keeps both states: the old values in `before`, the new ones with the trimmed
  // reason in `after`. Just one such entry exists at this point, so the first row is the right
  // one.
  Json terms_line = server.rows("SELECT before, after FROM audit_log WHERE action = 'debt.terms'")[0];
  EXPECT_EQ(Json::parse(terms_line["after"].get<std::string>())["reason"], "أقساط أصغر");
  EXPECT_EQ(Json::parse(terms_line["before"].get<std::string>())["monthly"], 100'000);

  // The same terms again change nothing: only the correction line is written.
  auto same = change(d, "corrections",
                     Json{{"amount", 1'000}, {"reason", "x"}, {"terms", {{"monthly", 50'000}, {"alert_day", 1}, {"due_day", 5}}}});
  ASSERT_EQ(same.status, 200) << same.body;
  // A further terms entry would stand last here, because terms are logged after the amount.
  EXPECT_EQ(actions(d).back(), "debt.correction");

  // Refused terms keep the amount's line out too.
  const std::int64_t lines = server.count("debt_adjustments");
  auto refused = change(d, "corrections",
                        Json{{"amount", 5'000}, {"reason", "x"}, {"terms", {{"monthly", 1}, {"alert_day", 9}, {"due_day", 3}}}});
  // An instalment of 1 would also break the limit on the number of instalments, but the order of
  // the two days is what gets reported.
  EXPECT_EQ(error_of(refused), "يوم التنبيه يجب أن يكون بين 1 و 31 وقبل أو يساوي يوم الاستحقاق");
  EXPECT_EQ(server.count("debt_adjustments"), lines);

  // To an open plan: every instalment field cleared.
  auto open = change(d, "corrections", Json{{"reason", "على الحساب"}, {"terms", {{"plan", "open"}, {"due_date", "2027-05-31"}}}});
  ASSERT_EQ(open.status, 200) << open.body;
  // No amount was given, so there is no adjustment line to return even though the terms changed.
  EXPECT_TRUE(open.json()["adjustment"].is_null());
  row = debt_row(d);
  EXPECT_EQ(row["plan"], "open");
  EXPECT_TRUE(row["monthly"].is_null());
  EXPECT_TRUE(row["first_month"].is_null());
  EXPECT_EQ(row["due_date"], "2027-05-31");
  // Cleared to an empty string, unlike the other instalment fields, which become null. Code that
  // reads the column must expect that.
  EXPECT_EQ(row["skipped_months"], "");
  auto postpone_open = change(d, "corrections", Json{{"reason", "x"}, {"postpone_months", 1}});
  // Postponing skips instalment months, and an open plan has none to skip.
  EXPECT_EQ(error_of(postpone_open), "التأجيل للديون بالأقساط فقط");
}

TEST_F(DebtsChanges, TwoPostponementsResumeAfterTheSkippedMonthsAndClearingUndoesThem) {
  const std::int64_t d = debt_id(instalments(customer("سعاد"), 300'000, 100'000));  // 2026-07 .. 2026-09
  // Each round asks for one month. The second must skip August, the next month still in the plan,
  // and not July again. The column holds the skipped months as comma-separated text in order.
  for (const char* expected : {"2026-07", "2026-07,2026-08"}) {
    auto postponed = change(d, "corrections", Json{{"reason", "سفر"}, {"postpone_months", 1}});
    ASSERT_EQ(postponed.status, 200) << postponed.body;
    EXPECT_TRUE(postponed.json()["adjustment"].is_null());
    // A slip is still issued for a postponement, with null where the line would be.
    EXPECT_TRUE(postponed.json()["slip"]["adjustment"].is_null());
    EXPECT_EQ(debt_row(d)["skipped_months"], expected);
  }
  Json schedule = detail(d)["schedule"];
  // Skipping moves instalments without dropping them: three of 100,000 are still owed, now from
  // September to November instead of July to September.
  ASSERT_EQ(schedule.size(), 3u);
  EXPECT_EQ(schedule[0]["month"], 9);
  EXPECT_EQ(schedule[0]["due_date"], "2026-09-10");
  EXPECT_EQ(schedule[2]["month"], 11);
  EXPECT_EQ(detail(d)["next_due_date"], "2026-09-10");

  // Clearing removes both postponements at once, which brings the first due date back to July.
  auto cleared = change(d, "corrections", Json{{"reason", "عاد"}, {"clear_postponed", true}});
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_TRUE(cleared.json()["adjustment"].is_null());
  EXPECT_EQ(debt_row(d)["skipped_months"], "");
  EXPECT_EQ(detail(d)["next_due_date"], "2026-07-10");
  // Two postponements and the clearing are each logged as a change of terms.
  EXPECT_EQ(actions(d), (std::vector<std::string>{"debt.create", "debt.terms", "debt.terms", "debt.terms"}));
  // Nothing left to clear: accepted, and nothing is written.
  ASSERT_EQ(change(d, "corrections", Json{{"reason", "عاد"}, {"clear_postponed", true}}).status, 200);
  // Still the creation and three changes of terms, so a correction with no effect must not add an
  // entry.
  EXPECT_EQ(actions(d).size(), 4u);
  EXPECT_EQ(server.count("debt_adjustments"), 0);
}

TEST_F(DebtsChanges, AdjustPermissionOrOneManagerApproval) {
  const std::int64_t d = debt_id(instalments(customer("وليد"), 300'000, 100'000));
  const Json discount{{"amount", 1'000}, {"reason", "x"}};
  // The viewer is refused outright; the employee's refusal below also names the permission that an
  // approval would have to cover.
  EXPECT_EQ(change(d, "discounts", discount, &viewer).status, 403);
  for (const char* what : {"discounts", "corrections"}) {
    auto needs = change(d, what, discount, &employee);
    EXPECT_EQ(needs.status, 403) << what;
    // The permission in the answer is the same string that is later sent to ask for the approval.
    EXPECT_EQ(needs.json()["perm"], "debts.adjust") << what;
  }
  // Additions need only `write`.
  EXPECT_EQ(change(d, "additions", Json{{"amount", 1'000}, {"description", "x"}}, &employee).status, 200);
  // The supervisor holds the permission, so no token is needed. This also writes a discount entry,
  // which the query further down has to get past.
  EXPECT_EQ(change(d, "discounts", discount, &supervisor).status, 200);

  const std::string token = approval("debts.adjust");
  // The token travels in a header, which leaves the body identical to the one refused above.
  auto approved = change(d, "discounts", discount, &employee, {"x-approval: " + token});
  ASSERT_EQ(approved.status, 200) << approved.body;
  // Newest first, because the supervisor's discount was logged under the same action.
  Json line = server.rows("SELECT actor, after FROM audit_log WHERE action = 'debt.discount' ORDER BY seq DESC LIMIT 1")[0];
  // The actor stays the one who sent the request; the approver is recorded beside it in `after`.
  EXPECT_EQ(line["actor"], "employee");
  EXPECT_EQ(Json::parse(line["after"].get<std::string>())["approved_by"], "admin");
  const std::int64_t lines = server.count("debt_adjustments");
  // Same debt, body and account as the accepted request, so the spent token is the one difference.
  // The test leaves the exact status open and insists that no line is written.
  auto reused = change(d, "discounts", discount, &employee, {"x-approval: " + token});
  EXPECT_NE(reused.status, 200);
  EXPECT_EQ(server.count("debt_adjustments"), lines);
}

TEST_F(DebtsChanges, VoidOfALine) {
  const std::int64_t d = debt_id(instalments(customer("مها"), 100'000, 50'000));
  // The line's id is taken from the answer, because voiding addresses the line and not the debt.
  const std::int64_t discount =
      change(d, "discounts", Json{{"amount", 10'000}, {"reason", "x"}}).json()["adjustment"]["id"].get<std::int64_t>();
  const std::int64_t addition = change(d, "additions", Json{{"amount", 40'000}, {"description", "سماعة"}})
                                    .json()["adjustment"]["id"]
                                    .get<std::int64_t>();
  // 100,000 - 10,000 + 40,000.
  EXPECT_EQ(detail(d)["remaining"], 130'000);

  auto voided = void_line(discount, "  خطأ ");
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_TRUE(voided.json()["adjustment"].is_null());
  // Voiding a discount raises the debt again, here by 10,000 from 130,000.
  EXPECT_EQ(voided.json()["summary"]["remaining"], 140'000);
  // The line stays in the table, marked as voided and with its trimmed reason, instead of being
  // deleted.
  EXPECT_EQ(server.scalar<std::string>("SELECT void_reason FROM debt_adjustments WHERE id = ?1", discount), "خطأ");
  Json audit = server.rows("SELECT entity_id, before, after FROM audit_log WHERE action = 'debt.adjustment_void'")[0];
  // The void is logged under the debt's id, so it shows up in the debt's own history and not under
  // the line's number.
  EXPECT_EQ(audit["entity_id"], std::to_string(d));
  EXPECT_EQ(Json::parse(audit["before"].get<std::string>())["voided"], 0);
  EXPECT_EQ(Json::parse(audit["after"].get<std::string>())["voided"], 1);

  auto again = void_line(discount, "ثانية");
  EXPECT_EQ(error_of(again), "هذا السطر ملغى مسبقًا");
  // The refused second void must not overwrite the first reason.
  EXPECT_EQ(server.scalar<std::string>("SELECT void_reason FROM debt_adjustments WHERE id = ?1", discount), "خطأ");

  // Paid beyond what the debt would owe without the addition: refused.
  ASSERT_EQ(pay(d, Json{{"amount", 120'000}}).status, 200);
  // Without the addition the debt would come to 140,000 - 40,000 = 100,000, less than the 120,000
  // paid.
  auto paid_off = void_line(addition, "x");
  EXPECT_EQ(error_of(paid_off), "الزبون دفع 120000 د.ع؛ لا يصير الدين أقل من ذلك");
  EXPECT_EQ(error_of(void_line(addition, "  ")), "سبب الإلغاء مطلوب");
  EXPECT_EQ(void_line(9'999, "x").status, 404);
  auto needs = void_line(addition, "x", &employee);
  // Voiding asks for the same permission as a discount or a correction, although additions
  // themselves do not.
  EXPECT_EQ(needs.json()["perm"], "debts.adjust");

  // A line from a sale is taken back by returning the sale.
  const std::int64_t sale = credit_sale(d, 5'000);
  // Written straight into the table to get a line with a `sale_id`, the field that ties it to the
  // sale.
  server.exec(
      "INSERT INTO debt_adjustments (debt_id, kind, amount, sale_id, created_by, created_at) "
      "VALUES (?1, 'addition', 5000, ?2, ?3, ?4)",
      d, sale, admin.id, server.clock().now().rfc3339());
  // The line was just inserted, so the highest id is its own.
  const std::int64_t from_sale = server.scalar<std::int64_t>("SELECT max(id) FROM debt_adjustments");
  EXPECT_EQ(error_of(void_line(from_sale, "x")), "هذا السطر من بيع أو إرجاع؛ أرجع البيع بدل إلغائه");
}

TEST_F(DebtsChanges, OverflowAndScheduleLimitsAreRefusedAndTheListStillReads) {
  // With a total of 1, adding the largest 64-bit value goes exactly one past the range. It has to
  // be refused, since a wrapped sum would turn negative.
  const std::int64_t tiny = debt_id(on_account(customer("صغير"), 1));
  auto huge = change(tiny, "additions",
                     Json{{"amount", std::numeric_limits<std::int64_t>::max()}, {"description", "كثير"}});
  EXPECT_EQ(huge.status, 422);
  EXPECT_EQ(error_of(huge), std::string(kAmountOutOfRangeText));

  // 600 instalments of 1 sit exactly on the limit, so the debt opens but one more dinar is too
  // much.
  const std::int64_t long_plan = debt_id(instalments(customer("طويل"), 600, 1));
  auto lines_601 = change(long_plan, "additions", Json{{"amount", 1}, {"description", "x"}});
  EXPECT_EQ(error_of(lines_601), std::string(kTooManyInstallmentsText));
  // The terms are valid on their own; it is the corrected total of 601 at 1 a month that breaks
  // the limit.
  auto smaller_monthly = change(long_plan, "corrections",
                                Json{{"reason", "x"}, {"amount", 1}, {"terms", {{"monthly", 1}, {"alert_day", 1}, {"due_day", 2}}}});
  EXPECT_EQ(error_of(smaller_monthly), std::string(kTooManyInstallmentsText));
  // 601 at 100 a month takes seven instalments. The first falls in December 9999, so the second
  // would need the year 10000.
  auto year_10000 = change(long_plan, "corrections",
                           Json{{"reason", "x"},
                                {"terms", {{"monthly", 100}, {"alert_day", 1}, {"due_day", 2}, {"first_year", 9999}, {"first_month", 12}}}});
  EXPECT_EQ(error_of(year_10000), std::string(kScheduleYearText));
  // None of the refused corrections may leave its amount behind, and the stored instalment must
  // still be the old one.
  EXPECT_EQ(server.count("debt_adjustments"), 0);
  EXPECT_EQ(debt_row(long_plan)["monthly"], 1);
  // The limits hold for the debt as the whole correction leaves it: a larger
  // amount with a larger instalment is not judged on the old instalment.
  auto larger_monthly = change(long_plan, "corrections",
                               Json{{"reason", "x"}, {"amount", 1}, {"terms", {{"monthly", 2}, {"alert_day", 1}, {"due_day", 2}}}});
  ASSERT_EQ(larger_monthly.status, 200) << larger_monthly.body;
  // 601 at 2 a month is 300 full instalments and one of 1.
  EXPECT_EQ(larger_monthly.json()["summary"]["months_left"], 301);
  EXPECT_EQ(actions(long_plan), (std::vector<std::string>{"debt.create", "debt.correction", "debt.terms"}));

  // Voiding a discount would lengthen the schedule past the limit too.
  const std::int64_t discounted = debt_id(instalments(customer("خصم"), 600, 1));
  // The rows are written directly because opening a debt of 601 instalments would be refused. The
  // discount brings it to 600, so voiding it would lead back to 601.
  server.exec("UPDATE debts SET total = 601 WHERE id = ?1", discounted);
  server.exec("INSERT INTO debt_adjustments (debt_id, kind, amount, created_by, created_at) VALUES (?1, 'discount', 1, ?2, ?3)",
              discounted, admin.id, server.clock().now().rfc3339());
  const std::int64_t line = server.scalar<std::int64_t>("SELECT max(id) FROM debt_adjustments");
  EXPECT_EQ(error_of(void_line(line, "x")), std::string(kTooManyInstallmentsText));

  // Reads the debts that sit at the limits together; a stored value the schedule could not handle
  // would break the list for every customer.
  auto list = get("/api/debts?status=all");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.json().size(), 3u);
}

TEST_F(DebtsChanges, PreviewShowsBeforeAndAfterAndWritesNothing) {
  const std::int64_t d = debt_id(instalments(customer("هدى"), 300'000, 100'000));
  const std::string path = fmt::format("/api/debts/{}/preview", d);
  const std::int64_t audit_before = server.count("audit_log");
  // The whole row is kept, so a change to any column would show at the end and not just one to the
  // amounts.
  const Json row_before = debt_row(d);

  // No description is sent: the preview asks for the figures alone, while the real addition
  // insists on the text.
  auto added = post(path, Json{{"kind", "addition"}, {"amount", 5'000}});
  ASSERT_EQ(added.status, 200) << added.body;
  Json p = added.json();
  EXPECT_EQ(p["before"]["total"], 300'000);
  EXPECT_EQ(p["after"]["total"], 305'000);
  EXPECT_EQ(p["after"]["remaining"], 305'000);
  // 305,000 at 100,000 takes a fourth instalment of 5,000.
  EXPECT_EQ(p["after"]["schedule"].size(), 4u);
  EXPECT_EQ(p["before"]["terms"], (Json{{"plan", "installments"}, {"monthly", 100'000}, {"alert_day", 5},
                                         {"due_day", 10}, {"first_year", 2026}, {"first_month", 7}}));
  EXPECT_EQ(added.body.find("\"after\""), 1u);  // keys in byte order

  auto postponed = post(path, Json{{"kind", "correction"}, {"postpone_months", 2}});
  ASSERT_EQ(postponed.status, 200) << postponed.body;
  // The key is left out while nothing is postponed, and appears as pairs of year and month once
  // something is.
  EXPECT_FALSE(postponed.json()["before"]["terms"].contains("skipped"));
  EXPECT_EQ(postponed.json()["after"]["terms"]["skipped"], Json::parse("[[2026,7],[2026,8]]"));
  EXPECT_EQ(postponed.json()["after"]["schedule"][0]["due_date"], "2026-09-10");

  auto open = post(path, Json{{"kind", "correction"}, {"terms", {{"plan", "open"}}}});
  ASSERT_EQ(open.status, 200) << open.body;
  // For an open plan `due_date` is present even when empty, as null, and the instalment keys are
  // gone.
  EXPECT_EQ(open.json()["after"]["terms"], (Json{{"plan", "open"}, {"due_date", nullptr}}));
  EXPECT_EQ(open.json()["before"]["terms"]["plan"], "installments");

  // An amount left out is judged like zero, so an addition without one gets the same error.
  EXPECT_EQ(error_of(post(path, Json{{"kind", "addition"}})), "المبلغ يجب أن يكون أكبر من صفر");
  auto no_kind = post(path, Json{{"amount", 5}});
  EXPECT_EQ(no_kind.status, 422);
  // The body reader's refusal is plain text, so the test just looks for the name of the field.
  EXPECT_NE(no_kind.body.find("kind"), std::string::npos);
  EXPECT_EQ(post("/api/debts/777/preview", Json{{"kind", "addition"}, {"amount", 1}}).status, 404);
  EXPECT_EQ(post(path, Json{{"kind", "addition"}, {"amount", 1}}, &viewer).status, 403);

  EXPECT_EQ(server.count("audit_log"), audit_before);
  EXPECT_EQ(server.count("debt_adjustments"), 0);
  // The counts would miss an update made in place; comparing the row catches it.
  EXPECT_EQ(debt_row(d), row_before);

  // While the clock guard stops saving, the preview still answers.
  server.exec("INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1) "
              "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
              server.clock().now().plus(std::chrono::hours(2)).rfc3339());
  // The last time seen lies two hours ahead of the server's clock, which looks as if time had gone
  // back. Saving is locked with 423 until that is settled.
  EXPECT_EQ(change(d, "additions", Json{{"amount", 5'000}, {"description", "x"}}).status, 423);
  EXPECT_EQ(post(path, Json{{"kind", "addition"}, {"amount", 5'000}}).status, 200);
}

// Line, audit entry and slip belong to one transaction, and the idempotency key must remember a
// success but not this failure.
TEST_F(DebtsChanges, FailedSlipLeavesNothingAndRetryWritesOnce) {
  const std::int64_t d = debt_id(instalments(customer("نادر"), 300'000, 100'000));
  const std::int64_t audit_before = server.count("audit_log");
  // The slip reads the customer; without the table the answer fails after
  // the line and its audit entry were written.
  server.exec("ALTER TABLE customers RENAME TO customers_away");
  // The same key goes with the three requests; a different one would make the last request a new
  // addition.
  const std::vector<std::string> key = {"idempotency-key: add-once-0001"};
  const Json body{{"amount", 5'000}, {"description", "كفر"}};
  auto failed = change(d, "additions", body, nullptr, key);
  EXPECT_EQ(failed.status, 500) << failed.body;
  // Zero lines and an unchanged log mean that the writes made before the failure were rolled back.
  EXPECT_EQ(server.count("debt_adjustments"), 0);
  EXPECT_EQ(server.count("audit_log"), audit_before);
  server.exec("ALTER TABLE customers_away RENAME TO customers");

  auto retried = change(d, "additions", body, nullptr, key);
  // Had the 500 been stored under the key, the retry would get it back instead of doing the work.
  ASSERT_EQ(retried.status, 200) << retried.body;
  auto replayed = change(d, "additions", body, nullptr, key);
  EXPECT_EQ(replayed.status, 200);
  // The stored answer is returned byte for byte, and the count below shows that the addition was
  // not applied twice.
  EXPECT_EQ(replayed.body, retried.body);
  EXPECT_EQ(server.count("debt_adjustments"), 1);
}

TEST_F(DebtsChanges, CancelledDebtRefusesEveryChangeButItsLinesCanBeVoided) {
  const std::int64_t d = debt_id(on_account(customer("منير"), 10'000));
  // The line has to be added before the cancellation, since a cancelled debt takes no new ones.
  const std::int64_t line =
      change(d, "additions", Json{{"amount", 500}, {"description", "x"}}).json()["adjustment"]["id"].get<std::int64_t>();
  ASSERT_EQ(post(fmt::format("/api/debts/{}/cancel", d), Json{{"reason", "خطأ"}}).status, 200);
  for (const char* what : {"additions", "discounts", "corrections", "preview"}) {
    // One body holds the fields of the four routes. Its amount of 0 would be refused on a live
    // debt, so getting the cancellation error shows that this check comes first.
    auto reply = change(d, what, Json{{"kind", "addition"}, {"amount", 0}, {"description", "x"}, {"reason", "x"}});
    EXPECT_EQ(error_of(reply), "هذا الدين ملغى") << what;
  }
  // Voiding goes through the line and is not stopped by the debt's state.
  EXPECT_EQ(void_line(line, "x").status, 200);
}

}  // namespace
}  // namespace dremo::testing
