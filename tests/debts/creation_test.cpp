// Opening debts over real HTTP: the full detail in the answer, opening
// balances, refusals in order with nothing left behind, and the plan
// preview, which reads no session and stores nothing.
#include <fmt/format.h>

#include "debts_fixture.h"

namespace dremo::testing {
namespace {

using DebtsCreate = DebtsFixture;

// The figures come from one plan: 250,000 less 50,000 down leaves 200,000, paid at 60,000 a month
// in three full instalments and a last one of 20,000.
TEST_F(DebtsCreate, AnswersTheFullDetail) {
  const std::int64_t c = customer("علي");
  Json d = debt(Json{{"customer_id", c},
                     {"total", 250'000},
                     {"down_payment", 50'000},
                     {"kind", " هاتف "},
                     {"description", " A54 "},
                     {"monthly", 60'000},
                     {"alert_day", 25},
                     {"due_day", 31},
                     {"first_year", 2027},
                     {"first_month", 1},
                     {"notes", "  "}});
  EXPECT_EQ(d["kind"], "هاتف");
  EXPECT_EQ(d["description"], "A54");
  // Blank notes are stored as an empty string. No condition is needed in the query because this is
  // the sole debt in the table.
  EXPECT_EQ(server.scalar<std::string>("SELECT notes FROM debts"), "");
  EXPECT_EQ(d["customer_name"], "علي");
  EXPECT_EQ(d["total"], 250'000);
  EXPECT_EQ(d["original_total"], 250'000);
  // The down payment counts as paid, yet it is no row in `payments`, which stays empty below.
  EXPECT_EQ(d["paid"], 50'000);
  EXPECT_EQ(d["remaining"], 200'000);
  // The plan starts in 2027, after the server's day, so nothing is due and no alert has begun.
  EXPECT_EQ(d["status"], "green");
  EXPECT_EQ(d["next_due_date"], "2027-01-31");
  EXPECT_EQ(d["payments"], Json::array());
  EXPECT_EQ(d["adjustments"], Json::array());
  EXPECT_EQ(d["customer_credit"], 0);
  // Month-end clamping, 2027 is not a leap year; the last line is the rest.
  ASSERT_EQ(d["schedule"].size(), 4u);
  EXPECT_EQ(d["schedule"][1]["due_date"], "2027-02-28");
  // Clamping applies to each day on its own: February has a 25th, so the alert keeps its day while
  // the due date moves from 31 to 28.
  EXPECT_EQ(d["schedule"][1]["alert_date"], "2027-02-25");
  EXPECT_EQ(d["schedule"][3]["amount"], 20'000);
  EXPECT_EQ(d["schedule"][3]["due_date"], "2027-04-30");
  const std::int64_t id = d["id"].get<std::int64_t>();
  // Creating and fetching must give the same object, so a field added to one answer has to appear
  // in the other.
  EXPECT_EQ(get(fmt::format("/api/debts/{}", id)).json(), d);
  // A cancelled debt shows its rows but no schedule.
  server.exec("UPDATE debts SET cancelled = 1 WHERE id = ?1", id);
  Json gone = detail(id);
  EXPECT_EQ(gone["status"], "cancelled");
  EXPECT_FALSE(gone.contains("schedule"));
  EXPECT_TRUE(gone.contains("payments") && gone.contains("adjustments") && gone.contains("customer_credit"));
  EXPECT_EQ(get("/api/debts/999").status, 404);
  // An id that is not a number is a malformed request, unlike a well-formed id that matches no
  // debt.
  EXPECT_EQ(get("/api/debts/abc").status, 400);
  Json audit = server.rows("SELECT action, after FROM audit_log WHERE entity = 'debt'");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "debt.create");
  // The down payment does not count as paid before; that field belongs to opening balances.
  EXPECT_EQ(Json::parse(audit[0]["after"].get<std::string>())["paid_before"], 0);
}

// An opening debt brings in a balance from before, so the amount already paid becomes a real
// payment row: 90,000 - 30,000 leaves 60,000.
TEST_F(DebtsCreate, OpeningDebtWritesItsPayment) {
  const std::int64_t c = customer("قديم");
  Json d = debt(Json{{"customer_id", c}, {"total", 90'000}, {"kind", "دفتر"}, {"plan", "open"},
                     {"due_date", "2026-12-31"}, {"opening", true}, {"paid_before", 30'000}});
  EXPECT_EQ(d["remaining"], 60'000);
  EXPECT_EQ(d["due_date"], "2026-12-31");
  EXPECT_EQ(d["opening"], 1);
  ASSERT_EQ(d["payments"].size(), 1u);
  EXPECT_EQ(d["payments"][0]["note"], "رصيد افتتاحي");
  EXPECT_EQ(d["payments"][0]["opening"], 1);
  // The payment gets a receipt number like its own id, so it can be referred to as other payments
  // are.
  EXPECT_EQ(d["payments"][0]["receipt_no"], d["payments"][0]["id"]);
  // Must run before the next debt is created: the query names no debt and takes a single value.
  EXPECT_EQ(server.scalar<std::string>("SELECT action FROM audit_log WHERE entity = 'debt'"), "debt.create_opening");

  Json plain = debt(Json{{"customer_id", c}, {"total", 5'000}, {"kind", "دفتر"}, {"plan", "open"}, {"opening", true}});
  // With nothing paid before, no payment row of zero is written.
  EXPECT_EQ(plain["payments"], Json::array());
  EXPECT_EQ(plain["due_date"], nullptr);
  // Terms left out start next month.
  Json next = debt(Json{{"customer_id", c}, {"total", 5'000}, {"kind", "ساعة"}, {"monthly", 5'000},
                        {"alert_day", 1}, {"due_day", 5}, {"first_year", 2030}});
  // A year without a month is not taken as a start, so 2030 is dropped and the plan begins in the
  // month after the server's day.
  EXPECT_EQ(next["first_year"], 2026);
  EXPECT_EQ(next["first_month"], 7);
}

TEST_F(DebtsCreate, RefusalsInOrderLeaveNothing) {
  const std::int64_t c = customer("حسن");
  // Builds a valid body and applies the changes of one case, so that the rule named by the case is
  // what refuses it.
  auto with = [&](Json extra) {
    Json body = instalments(c, 100'000, 10'000);
    body.update(extra);
    // A null in a case means that the field is left out of the request. `customer_id` is the
    // exception and stays null, as a form without a chosen customer would send it. After an erase
    // the returned iterator already points to the next field, so it must not be advanced again.
    for (auto it = body.begin(); it != body.end();) {
      if (it->is_null() && it.key() != "customer_id") {
        it = body.erase(it);
      } else {
        ++it;
      }
    }
    return body;
  };
  struct Case {
    std::string name;
    Json body;
    std::string error;
  };
  // The limits are tried one step past the edge, such as 100,001 down on a total of 100,000. An
  // instalment of 1 would give 100,000 instalments, and a start in December 9999 puts the second
  // of ten in the year 10000. In the last case the customer is new and valid but the giver is
  // unknown, so the customer must not be kept either.
  const std::vector<Case> cases = {
      {"paid_before_not_opening", with({{"paid_before", 5'000}}), "المدفوع سابقًا يُستعمل فقط للديون الافتتاحية"},
      {"paid_before_negative", with({{"paid_before", -1}, {"opening", true}}),
       "المدفوع سابقًا يُستعمل فقط للديون الافتتاحية"},
      {"no_customer", with({{"customer_id", nullptr}}), "اختر العميل أو أضف عميلًا جديدًا"},
      {"unknown_customer", with({{"customer_id", 999}}), "العميل غير موجود"},
      {"blank_new_customer", with({{"customer_id", nullptr}, {"new_customer", {{"name", "  "}}}}), "اسم العميل مطلوب"},
      {"no_kind", with({{"kind", nullptr}}), "نوع الحاجة مطلوب"},
      {"other_without_description", with({{"kind", " أخرى "}, {"description", "  "}}),
       "اكتب نوع الحاجة عند اختيار \"أخرى\""},
      {"unknown_plan", with({{"plan", "weekly"}}), "طريقة السداد: أقساط أو على الحساب"},
      {"no_monthly", with({{"monthly", nullptr}}), "اكتب القسط الشهري، أو اختر «على الحساب»"},
      {"no_due_day", with({{"due_day", nullptr}}), "اختر يوم التنبيه ويوم الاستحقاق"},
      {"negative_down", with({{"down_payment", -1}}), "المبلغ يجب أن يكون أكبر من صفر"},
      {"zero_total", with({{"total", 0}}), "المبلغ يجب أن يكون أكبر من صفر"},
      {"down_above_total", with({{"down_payment", 100'001}}), "الدفعة الأولى لا يمكن أن تكون أكبر من المبلغ الكلي"},
      {"bad_days", with({{"alert_day", 20}, {"due_day", 10}}),
       "يوم التنبيه يجب أن يكون بين 1 و 31 وقبل أو يساوي يوم الاستحقاق"},
      {"too_many_instalments", with({{"monthly", 1}}), "لا يمكن أن يزيد عدد الأقساط على 600 قسط؛ ارفع مبلغ القسط الشهري"},
      {"past_year_9999", with({{"first_year", 9999}, {"first_month", 12}}), "تواريخ الأقساط يجب أن تقع بين سنة 1 وسنة 9999"},
      {"paid_above", with({{"opening", true}, {"paid_before", 100'001}}), "المبلغ المدفوع أكبر من الباقي"},
      {"unknown_giver_with_new_customer", with({{"customer_id", nullptr}, {"new_customer", {{"name", "جديد"}}}, {"giver_id", 77}}),
       "اختر المعطي من القائمة"},
  };
  const std::int64_t audit_before = server.count("audit_log");
  for (const Case& k : cases) {
    auto reply = post("/api/debts", k.body);
    EXPECT_EQ(reply.status, 422) << k.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), k.error) << k.name;
  }
  EXPECT_EQ(server.count("debts"), 0);
  // Still the one customer made at the start, so the new customer from the last case was not left
  // behind.
  EXPECT_EQ(server.count("customers"), 1);
  EXPECT_EQ(server.count("audit_log"), audit_before);

  // The body reader's own refusals: plain text, before any check.
  const std::vector<std::string> raws = {
      R"({"customer_id": 1, "kind": "x"})",                        // no total
      R"({"customer_id": 1, "total": 5, "kind": null})",           // null kind
      R"({"customer_id": 1, "total": 5, "kind": "x", "due_date": "2026-02-30", "plan": "open"})",
      R"({"customer_id": 1, "total": 5, "kind": "x", "alert_day": -1})",
      R"({"customer_id": 1, "total": 5.0, "kind": "x"})",
  };
  for (const std::string& raw : raws) {
    // Sent as raw text so that the reader meets exactly these bytes, such as 5.0 where a whole
    // number is required.
    auto reply = send_raw("POST", "/api/debts", raw);
    EXPECT_EQ(reply.status, 422) << raw << ": " << reply.body;
    // Just the fixed beginning is compared, since the rest of the text differs with the fault.
    EXPECT_TRUE(reply.body.starts_with("Failed to deserialize the JSON body")) << raw;
  }
}

TEST_F(DebtsCreate, NewCustomerComesWithTheDebt) {
  // A null `customer_id` or `giver_id` is treated like a field left out, so the new customer's
  // data is used.
  Json d = debt(Json{{"new_customer", {{"name", "  زينب  "}, {"phone", " 0770 "}}}, {"customer_id", nullptr},
                     {"giver_id", nullptr}, {"total", 10'000}, {"kind", "عطر"}, {"plan", "open"}});
  EXPECT_EQ(d["customer_name"], "زينب");
  EXPECT_EQ(d["customer_phone"], "0770");
  // Both entries come from one request, and the customer is logged first because the debt needs
  // its id.
  Json actions = server.rows("SELECT action FROM audit_log WHERE entity IN ('customer', 'debt') ORDER BY seq");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]["action"], "customer.create");
  EXPECT_EQ(actions[1]["action"], "debt.create");
}

using DebtsPreview = DebtsFixture;

TEST_F(DebtsPreview, ComputesAPlanWithoutASession) {
  // Calls the server directly with nothing but a content type, so no session goes along. The
  // refusal table passes `{}` as its extra, which becomes a null value; merging that would throw,
  // hence the check for an object.
  auto preview = [&](Json plan, Json extra = Json::object()) {
    Json body{{"plan", plan}};
    if (extra.is_object()) body.update(extra);
    return server.call({.method = "POST", .path = "/api/debts/preview", .headers = {"content-type: application/json"},
                        .body = body.dump()});
  };
  // 100,000 less 10,000 down leaves 90,000, three instalments of 30,000. 2028 is a leap year, so a
  // due day of 31 falls on February 29.
  const Json leap{{"total", 100'000}, {"down_payment", 10'000}, {"monthly", 30'000}, {"alert_day", 25},
                  {"due_day", 31},    {"first_year", 2028},     {"first_month", 1}};
  // Paid is 10,000 down + 20,000 = 30,000. On February 26 just the January instalment is due, and
  // 20,000 of its 30,000 is covered, so 10,000 is in arrears. The alert for February has begun
  // too, but the overdue amount decides the status: red, not orange.
  auto reply = preview(leap, {{"today", "2028-02-26"}, {"payments_after_down", 20'000}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Keys in their fixed order, not sorted.
  EXPECT_TRUE(reply.body.starts_with(R"({"paid":30000,"remaining":70000,"months_left":3,"arrears":10000,)"
                                     R"("status":"red","schedule":[{"seq":1,"year":2028,"month":1,"amount":30000,)"
                                     R"("paid":20000,"due_date":"2028-01-31","alert_date":"2028-01-25"},)"))
      << reply.body;
  Json p = reply.json();
  EXPECT_EQ(p["schedule"][1]["due_date"], "2028-02-29");
  EXPECT_EQ(p["schedule"].size(), 3u);

  struct Case {
    std::string name;
    Json extra;
    std::string status;
    std::int64_t arrears;
  };
  // The edges count from the day itself: orange starts on the alert date, and on the due date the
  // unpaid instalment is already red and in arrears. A debt paid in full is settled even after the
  // last due date.
  const std::vector<Case> states = {
      {"before_alert", {{"today", "2028-01-24"}}, "green", 0},
      {"from_alert", {{"today", "2028-01-25"}}, "orange", 0},
      {"on_due_date", {{"today", "2028-01-31"}}, "red", 30'000},
      {"paid_in_full", {{"today", "2028-05-01"}, {"payments_after_down", 90'000}}, "settled", 0},
  };
  for (const Case& c : states) {
    auto r = preview(leap, c.extra);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    EXPECT_EQ(r.json()["status"], c.status) << c.name;
    EXPECT_EQ(r.json()["arrears"], c.arrears) << c.name;
  }

  struct Refusal {
    std::string name;
    Json plan;
    Json extra;
    std::string error;
  };
  Json huge = leap;
  // Still fits a signed 64-bit number, so the refusal must come from the number of instalments,
  // found without building the schedule.
  huge["total"] = 9'000'000'000'000'000'000;
  huge["down_payment"] = 0;
  huge["monthly"] = 1;
  Json late = leap;
  late["first_year"] = 9999;
  // Three instalments from November 9999 would put the third in January of the year 10000.
  late["first_month"] = 11;
  // 90,001 is one above the 90,000 left after the down payment.
  const std::vector<Refusal> refusals = {
      {"nine_e18_instalments", huge, {}, "لا يمكن أن يزيد عدد الأقساط على 600 قسط؛ ارفع مبلغ القسط الشهري"},
      {"past_9999", late, {}, "تواريخ الأقساط يجب أن تقع بين سنة 1 وسنة 9999"},
      {"negative_paid", leap, {{"payments_after_down", -1}}, "المبلغ يجب أن يكون أكبر من صفر"},
      {"paid_above", leap, {{"payments_after_down", 90'001}}, "المبلغ المدفوع أكبر من الباقي"},
  };
  for (const Refusal& r : refusals) {
    auto answer = preview(r.plan, r.extra);
    EXPECT_EQ(answer.status, 422) << r.name << ": " << answer.body;
    EXPECT_EQ(error_of(answer), r.error) << r.name;
  }
  Json missing = leap;
  missing.erase("due_day");
  EXPECT_EQ(preview(missing).status, 422);
  // February 30 does not exist even in a leap year, so the date is refused instead of being moved
  // to the 29th.
  EXPECT_EQ(preview(leap, {{"today", "2028-02-30"}}).status, 422);
  // Judged against the server's own day without `today`: nothing due yet.
  EXPECT_EQ(preview(leap).json()["status"], "green");
  // No session is read: a stale bearer token changes nothing.
  auto stale = server.call({.method = "POST",
                            .path = "/api/debts/preview",
                            .headers = {"content-type: application/json", "authorization: Bearer not-a-session"},
                            .body = Json{{"plan", leap}, {"today", "2028-01-25"}}.dump()});
  ASSERT_EQ(stale.status, 200) << stale.body;
  // The same plan and day as the `from_alert` case, with the same result, so the token had no
  // effect.
  EXPECT_EQ(stale.json()["status"], "orange");
}

}  // namespace
}  // namespace dremo::testing
