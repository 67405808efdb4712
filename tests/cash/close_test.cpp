// The day close over real HTTP: the day's status, closing today against the
// counted cash, the stored head of the audit chain, the refusals, and the
// list of closes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "cash_fixture.h"
#include "platform/audit.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

// The refusals are told apart by text as well as status, since several of them share 422. They
// must match the server's wording exactly.
const std::string kAlreadyClosed = "تم إغلاق هذا اليوم مسبقًا";
const std::string kOnlyToday = "يُغلق اليوم الحالي فقط. ما لم يُغلق من الأيام السابقة يدخل في إغلاق اليوم";
const std::string kNegative = "لا تُقبل القيم السالبة";
const std::string kTooLarge = "مجموع المبالغ أكبر من الحد الذي يمكن حسابه";

// Adds the calls that close the day and a worked day of known amounts to the seeded shop. The
// closes go through the route, so its checks, its row and its audit line are all exercised.
class CashClose : public CashFixture {
 protected:
  // Sends as the employee, who may close. A test that needs another role or extra headers calls
  // server.send itself.
  HttpReply close(Json body) { return server.send("POST", "/api/close", employee, body); }

  // Sends the body text as it stands, so a test can put in numbers that no 64-bit integer holds.
  // The content type and the token have to be given by hand here.
  HttpReply close_raw(const std::string& body) {
    return server.call({.method = "POST",
                        .path = "/api/close",
                        .headers = {"content-type: application/json", "authorization: Bearer " + employee.token},
                        .body = body});
  }

  // Walks the chain and returns its head. EXPECT is used because ASSERT needs a function that
  // returns void; on a broken chain the failure is recorded and an empty string comes back.
  std::string verified_head() {
    auto c = server.db();
    auto head = verify_audit(*c);
    EXPECT_TRUE(head) << head.error().text();
    return head ? *head : "";
  }

  // A day at the counter, all of it in today's window (opened at midnight).
  void worked_day() {
    // The clock stands at 12:00, so every movement of this morning has already happened when the
    // status is read.
    auto sold = sale(25000, "2026-06-15T09:00:00+03:00");
    // A sale on credit brings in no cash, so these 8000 must not show in cash_sales.
    sale(8000, "2026-06-15T09:30:00+03:00", "credit");
    sale_return(sold, 5000, "2026-06-15T10:00:00+03:00");
    auto d = debt(3000, "2026-06-15T10:30:00+03:00");
    payment(d, 12000, "2026-06-15T11:00:00+03:00");
    // The amount is positive, but a refund is paid out and lowers the expected cash by 1000.
    payment(d, 1000, "2026-06-15T11:05:00+03:00", {.kind = "refund"});
    expense(2000, "2026-06-15T11:10:00+03:00");
    withdrawal(person("علي"), 4000, "2026-06-15T11:20:00+03:00");
    sale(9999, "2026-06-14T23:59:59+03:00");  // yesterday, outside the window
  }

  // Starts from an opening cash of 50000, so a test must open with that amount for the sum to
  // hold: 90000 in and 12000 out give 78000.
  static constexpr std::int64_t kWorkedExpected = 50000 + 25000 - 5000 + 3000 + 12000 - 1000 - 2000 - 4000;
};

TEST_F(CashClose, WorkedDayExpectedCashAndItsClose) {
  worked_day();
  // The viewer may read the status, and the opening cash is only a figure to calculate with;
  // nothing is stored by asking.
  auto status = server.send("GET", "/api/close?opening_cash=50000", viewer);
  ASSERT_EQ(status.status, 200) << status.body;
  // With no earlier close, since is null, yet the count still begins at midnight: yesterday's 9999
  // is missing from cash_sales. The order of the keys does not matter to the comparison.
  EXPECT_EQ(status.json(),
            (Json{{"day", "2026-06-15"},
                  {"opening_cash", 50000},
                  {"movements",
                   {{"cash_sales", 25000}, {"cash_returns", 5000}, {"down_payments", 3000}, {"debt_payments", 12000},
                    {"refunds", 1000}, {"expenses", 2000}, {"withdrawals", 4000}, {"reversals", 0}}},
                  {"expected", kWorkedExpected},
                  {"since", nullptr},
                  {"closable", true},
                  {"last_close_at", nullptr},
                  {"counted_since", nullptr},
                  {"closed", nullptr}}));

  // Counted 1,000 short: the note is required, and a note of spaces is none.
  for (const std::string note : {"", "   "}) {
    // The difference is counted minus expected, 77000 - 78000 = -1000, and the message shows it
    // with its sign.
    auto short_close = close(Json{{"opening_cash", 50000}, {"counted", kWorkedExpected - 1000}, {"note", note}});
    EXPECT_EQ(short_close.status, 422);
    EXPECT_EQ(short_close.json()["error"], "يوجد فرق -1000 د.ع؛ اكتب ملاحظة توضح السبب");
  }
  EXPECT_EQ(server.count("day_closes"), 0);

  // Has to be read before the close, whose own audit line moves the head on.
  const std::string head = verified_head();
  server.clock().advance(9h);  // 21:00
  auto closed = close(Json{{"opening_cash", 50000}, {"counted", kWorkedExpected - 1000}, {"note", " نقص في الفكة "}});
  ASSERT_EQ(closed.status, 200) << closed.body;
  // The difference remains -1000 in the answer; the note explains it and does not correct it. The
  // note itself is stored trimmed.
  Json answer = closed.json();
  EXPECT_EQ(answer["day"], "2026-06-15");
  EXPECT_EQ(answer["expected"], kWorkedExpected);
  EXPECT_EQ(answer["counted"], kWorkedExpected - 1000);
  EXPECT_EQ(answer["difference"], -1000);
  EXPECT_EQ(answer["note"], "نقص في الفكة");
  EXPECT_EQ(answer["created_at"], "2026-06-15T21:00:00+03:00");
  EXPECT_EQ(answer["created_by"], employee.id);
  // The close names the start that its window really had, where the status before it said null.
  EXPECT_EQ(answer["since"], "2026-06-15T00:00:00+03:00");
  // Nothing moved between the status and the close, so both must report the same movements.
  EXPECT_EQ(answer["movements"], status.json()["movements"]);

  // The stored head is the chain's head at closing time, verified; the
  // close's own line follows it.
  EXPECT_EQ(answer["audit_head"], head);
  EXPECT_EQ(answer["audit_head_short"], short_head(head));
  // Three groups of four characters and two dashes make 14.
  EXPECT_EQ(answer["audit_head_short"].get<std::string>().size(), 14u);
  auto line = server.rows("SELECT at, action, entity, entity_id, prev_hash, after FROM audit_log ORDER BY seq DESC");
  // The seeded rows wrote no audit lines, so the close's line is the only one.
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0]["action"], "day.close");
  EXPECT_EQ(line[0]["entity"], "day");
  // The entity id is "0" for a close; the date is found in the day column of the row kept in
  // after.
  EXPECT_EQ(line[0]["entity_id"], "0");
  EXPECT_EQ(line[0]["prev_hash"], head);
  EXPECT_EQ(line[0]["at"], "2026-06-15T21:00:00+03:00");
  // The audit line holds the complete stored row, so a column added to day_closes has to appear in
  // both.
  EXPECT_EQ(Json::parse(line[0]["after"].get<std::string>()), server.rows("SELECT * FROM day_closes")[0]);
  // The chain must still verify with the new line in it. Had it broken, the empty string would
  // pass this comparison, but the check inside verified_head would fail the test.
  EXPECT_NE(verified_head(), head);

  // The day, asked again, shows its close and no longer closes.
  auto again = server.send("GET", "/api/close", viewer).json();
  EXPECT_FALSE(again["closable"]);
  EXPECT_EQ(again["closed"]["audit_head_short"], short_head(head));
  // A closed day asked for without opening_cash is worked out from 0, not from the stored 50000,
  // so expected falls to 78000 - 50000 = 28000.
  EXPECT_EQ(again["opening_cash"], 0);
  EXPECT_EQ(again["expected"], kWorkedExpected - 50000);
  EXPECT_EQ(again["since"], "2026-06-15T00:00:00+03:00");
  EXPECT_EQ(again["last_close_at"], "2026-06-15T21:00:00+03:00");
  // Gives the start of the window that the last close counted, while last_close_at gives its end.
  EXPECT_EQ(again["counted_since"], "2026-06-15T00:00:00+03:00");
}

TEST_F(CashClose, OnlyTodayClosesAndOnlyOnce) {
  // Yesterday and tomorrow are both refused. The last body has a wrong day and a negative count,
  // and must be answered for the count, so the amounts are checked before the day.
  const std::vector<std::pair<Json, std::string>> refusals = {
      {Json{{"day", "2026-06-14"}, {"opening_cash", 0}, {"counted", 0}}, kOnlyToday},
      {Json{{"day", "2026-06-16"}, {"opening_cash", 0}, {"counted", 0}}, kOnlyToday},
      {Json{{"opening_cash", -1}, {"counted", 0}}, kNegative},
      {Json{{"day", "2026-06-14"}, {"opening_cash", 0}, {"counted", -1}}, kNegative},
  };
  for (const auto& [body, error] : refusals) {
    auto reply = close(body);
    EXPECT_EQ(reply.status, 422) << body.dump();
    EXPECT_EQ(reply.json()["error"], error) << body.dump();
  }
  // Reading the status is open to the viewer, but closing is not.
  EXPECT_EQ(server.send("POST", "/api/close", viewer, Json{{"opening_cash", 0}, {"counted", 0}}).status, 403);
  EXPECT_EQ(server.count("day_closes"), 0);

  // Naming today's date is accepted and means the same as leaving it out.
  auto first = close(Json{{"day", "2026-06-15"}, {"opening_cash", 0}, {"counted", 0}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["note"], "");
  server.clock().advance(1h);
  // A day given as null is today, so this is the same day again.
  auto second = close(Json{{"day", nullptr}, {"opening_cash", 0}, {"counted", 0}, {"note", "مرة ثانية"}});
  // The body is valid in itself, so the refusal is a conflict, 409, and not the 422 of a bad
  // value.
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.json()["error"], kAlreadyClosed);
  EXPECT_EQ(server.count("day_closes"), 1);
  // The one line belongs to the first close; the refused second attempt adds none.
  EXPECT_EQ(server.count("audit_log"), 1);
}

TEST_F(CashClose, DistrustedClockRefusesTheClose) {
  ASSERT_EQ(server.get("/api/health").status, 200);
  // The clock goes from 12:00 to 11:40 after a request has been answered, and the close is then
  // refused with 423 before anything is written.
  server.clock().advance(-20min);
  auto reply = close(Json{{"opening_cash", 0}, {"counted", 0}});
  EXPECT_EQ(reply.status, 423) << reply.body;
  EXPECT_EQ(server.count("day_closes"), 0);
  EXPECT_EQ(server.count("audit_log"), 0);
}

// A close sent twice with one key (the till lost the first answer) is
// recorded once and answered the same both times.
TEST_F(CashClose, RetriedCloseWithItsKeyIsRecordedOnce) {
  sale(1500, "2026-06-15T09:00:00+03:00");
  // Expected and counted are both 1500, so no note is needed and the key is all that this test
  // adds.
  const Json body = {{"opening_cash", 0}, {"counted", 1500}};
  auto first = server.send("POST", "/api/close", employee, body, {"idempotency-key: close-2026-06-15"});
  ASSERT_EQ(first.status, 200) << first.body;
  // Without the key a second close of the same day is answered with 409. With it the first answer
  // is repeated, down to the same JSON.
  auto again = server.send("POST", "/api/close", employee, body, {"idempotency-key: close-2026-06-15"});
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json(), first.json());
  EXPECT_EQ(server.count("day_closes"), 1);
  EXPECT_EQ(server.count("audit_log", "action = 'day.close'"), 1);
}

TEST_F(CashClose, NextWindowStartsAtTheCloseAndTakesBackLaterVoids) {
  // A down payment of 0 keeps the debt itself out of the sums, so the later reversal is the
  // payment's alone.
  auto d = debt(0, "2026-06-01T10:00:00+03:00");
  auto paid = payment(d, 6000, "2026-06-15T10:00:00+03:00");
  server.clock().advance(6h);  // 18:00
  // The opening 1000 and the payment of 6000 make 7000, so the difference is 0 and no note is
  // asked for.
  auto closed = close(Json{{"opening_cash", 1000}, {"counted", 7000}});
  ASSERT_EQ(closed.status, 200) << closed.body;

  // After the close: a sale the same evening, and the morning's payment
  // voided the next day.
  sale(300, "2026-06-15T19:00:00+03:00");
  // The void takes two steps: the flag on the payment, and the audit line with the time, 09:00 on
  // the 16th. That time lies after the close, which puts the reversal in the next window.
  server.exec("UPDATE payments SET voided = 1 WHERE id = ?1", paid);
  audit_line("payment.void", paid, "2026-06-16T09:00:00+03:00");
  pass(16h);  // 2026-06-16 10:00

  auto next_reply = server.send("GET", "/api/close", viewer);
  ASSERT_EQ(next_reply.status, 200) << next_reply.body;
  auto next = next_reply.json();
  EXPECT_EQ(next["day"], "2026-06-16");
  EXPECT_TRUE(next["closable"]);
  // When opening_cash is not given, the cash counted at the last close is carried over.
  EXPECT_EQ(next["opening_cash"], 7000);
  // The window opens at the close, not at midnight, so the sale of 300 at 19:00 on the 15th is
  // counted on the 16th.
  EXPECT_EQ(next["since"], "2026-06-15T18:00:00+03:00");
  EXPECT_EQ(next["last_close_at"], "2026-06-15T18:00:00+03:00");
  EXPECT_EQ(next["counted_since"], "2026-06-15T00:00:00+03:00");
  EXPECT_EQ(next["movements"]["cash_sales"], 300);
  EXPECT_EQ(next["movements"]["debt_payments"], 0);
  EXPECT_EQ(next["movements"]["reversals"], 6000);
  // The 6000 was in the drawer counted at 18:00, so it has to come off now: 7000 + 300 - 6000 =
  // 1300.
  EXPECT_EQ(next["expected"], 7000 + 300 - 6000);

  // The closed day keeps its own window: the void came after it.
  auto closed_day = server.send("GET", "/api/close?day=2026-06-15", viewer).json();
  EXPECT_FALSE(closed_day["closable"]);
  // The payment is flagged void by now, yet the closed day still shows the 6000 it was closed
  // with. Leaving it out here as well would take the money off twice.
  EXPECT_EQ(closed_day["movements"]["debt_payments"], 6000);
  EXPECT_EQ(closed_day["expected"], 6000);
  EXPECT_EQ(closed_day["closed"]["counted"], 7000);

  // The difference is 0 only if the carried cash, the evening sale and the reversal are all
  // counted, since 1300 is their sum.
  auto second = close(Json{{"opening_cash", 7000}, {"counted", 1300}});
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json()["since"], "2026-06-15T18:00:00+03:00");
  EXPECT_EQ(second.json()["difference"], 0);
}

// The movements as the other areas' own routes leave them: a sale and a
// partial return, a debt's down payment, a payment, an expense and a
// withdrawal; the next day, the payment voided and a debt cancelled.
TEST_F(CashClose, TheShopsOwnRoutesFeedTheClose) {
  // A failed call is recorded with its path and body but does not stop the test; the caller then
  // gets an empty object. The calls are made as admin.
  auto post = [&](const std::string& path, const Json& body) {
    auto reply = server.send("POST", path, admin, body);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return reply.status == 200 ? reply.json() : Json::object();
  };
  auto item = post("/api/items", Json{{"category", "watch"}, {"name", "ساعة"}, {"unit", "piece"}, {"quantity", 10},
                                      {"unit_cost", 1000}, {"sale_price", 2500}})["id"];
  // Two pieces at 2500 make cash sales of 5000, and returning one of them gives back 2500.
  post("/api/sales", Json{{"item_id", item}, {"quantity", 2}, {"unit_price", 2500}});
  const auto sold = server.scalar<std::int64_t>("SELECT max(id) FROM sales");
  post(fmt::format("/api/sales/{}/returns", sold), Json{{"quantity", 1}, {"reason", "تالف"}});
  auto customer = post("/api/customers", Json{{"name", "سعاد"}})["id"];
  // The two debts differ in what happens later: this one gets a payment that is voided, the next
  // one is cancelled. Their down payments add up to 3000 + 1000 = 4000.
  auto kept = post("/api/debts", Json{{"customer_id", customer}, {"total", 20000}, {"down_payment", 3000},
                                      {"kind", "عطر"}, {"plan", "open"}})["id"].get<std::int64_t>();
  auto dropped = post("/api/debts", Json{{"customer_id", customer}, {"total", 9000}, {"down_payment", 1000},
                                         {"kind", "ساعة"}, {"plan", "open"}})["id"].get<std::int64_t>();
  post(fmt::format("/api/debts/{}/payments", kept), Json{{"amount", 4000}});
  const auto paid = server.scalar<std::int64_t>("SELECT max(id) FROM payments");
  post("/api/expenses", Json{{"category", "كهرباء"}, {"amount", 600}});
  post("/api/withdrawals", Json{{"person_id", person("علي")}, {"amount", 700}});

  auto day = server.send("GET", "/api/close?opening_cash=10000", viewer).json();
  EXPECT_EQ(day["movements"], (Json{{"cash_sales", 5000}, {"cash_returns", 2500}, {"down_payments", 4000},
                                    {"debt_payments", 4000}, {"refunds", 0}, {"expenses", 600},
                                    {"withdrawals", 700}, {"reversals", 0}}));
  // Comes to 19200, worked out by hand from the amounts posted above.
  const std::int64_t expected = 10000 + 5000 - 2500 + 4000 + 4000 - 600 - 700;
  EXPECT_EQ(day["expected"], expected);
  pass(std::chrono::hours(9));
  ASSERT_EQ(close(Json{{"opening_cash", 10000}, {"counted", expected}}).status, 200);

  // The day was closed at 21:00, so twelve hours on is 09:00 the next day, and both reversals fall
  // after the close.
  pass(std::chrono::hours(12));
  post(fmt::format("/api/payments/{}/void", paid), Json{{"reason", "خطأ في المبلغ"}});
  post(fmt::format("/api/debts/{}/cancel", dropped), Json{{"reason", "مكرر"}});
  auto next = server.send("GET", "/api/close", viewer).json();
  EXPECT_EQ(next["opening_cash"], expected);
  // The voided payment takes back 4000 and the cancelled debt its down payment of 1000. The 3000
  // paid down on the other debt stays.
  EXPECT_EQ(next["movements"]["reversals"], 4000 + 1000);
  EXPECT_EQ(next["expected"], expected - 5000);
}

// A past day without a close can be looked at but not closed. Its window takes in the midnight
// that ends it, so 400 + 50 = 450 is counted and the 6 one second later is not.
TEST_F(CashClose, DaysThatWereNeverClosed) {
  sale(400, "2026-06-10T12:00:00+03:00");
  sale(50, "2026-06-11T00:00:00+03:00");  // the day's end is inside it
  sale(6, "2026-06-11T00:00:01+03:00");
  auto past = server.send("GET", "/api/close?day=2026-06-10", viewer);
  ASSERT_EQ(past.status, 200) << past.body;
  EXPECT_FALSE(past.json()["closable"]);
  EXPECT_TRUE(past.json()["since"].is_null());
  EXPECT_EQ(past.json()["movements"]["cash_sales"], 450);
  EXPECT_TRUE(past.json()["closed"].is_null());

  // The first and last have the right shape but no such date exists, the second lacks a zero and
  // the third is no date at all. None of them falls back to today.
  for (const std::string day : {"2025-02-30", "2025-2-03", "tomorrow", "2025-13-01"}) {
    auto bad = server.send("GET", "/api/close?day=" + day, viewer);
    EXPECT_EQ(bad.status, 422) << day;
    EXPECT_EQ(bad.json()["error"], "تاريخ غير صحيح") << day;
  }
  // An opening cash that is not a number is a bad request, 400, while a wrong date above is 422.
  EXPECT_EQ(server.send("GET", "/api/close?opening_cash=abc", viewer).status, 400);
}

// Amounts at the edges of the 64-bit range: a result past it is refused,
// never wrapped; one that reaches the edge exactly is kept as it is.
TEST_F(CashClose, AmountsAtTheIntegerEdges) {
  sale(30, "2026-06-15T09:00:00+03:00");
  expense(10, "2026-06-15T09:00:00+03:00");  // the drawer gains 20
  struct Case {
    std::string body;
    std::string error;  // empty: the body reader's own refusal
  };
  // With a gain of 20, an opening of kMax overflows. An opening of kMax - 20 makes expected
  // exactly kMax, and counting 0 gives a difference of -kMax, which still fits; that body is
  // refused only for its missing note. The last two numbers are kMax + 1 and two to the power of
  // 64.
  const std::vector<Case> cases = {
      {fmt::format(R"({{"opening_cash": {}, "counted": 0}})", kMin), kNegative},
      {fmt::format(R"({{"opening_cash": 0, "counted": {}}})", kMin), kNegative},
      {fmt::format(R"({{"opening_cash": {}, "counted": {}}})", kMax, kMax), kTooLarge},
      {fmt::format(R"({{"opening_cash": {}, "counted": 0}})", kMax - 20),
       fmt::format("يوجد فرق {} د.ع؛ اكتب ملاحظة توضح السبب", -kMax)},
      {R"({"opening_cash": 9223372036854775808, "counted": 0})", ""},
      {R"({"opening_cash": 0, "counted": 18446744073709551616})", ""},
  };
  for (const auto& c : cases) {
    auto reply = close_raw(c.body);
    EXPECT_EQ(reply.status, 422) << c.body << " " << reply.body;
    // An empty error means that only the status is checked for this case.
    if (!c.error.empty()) {
      EXPECT_EQ(reply.json()["error"], c.error) << c.body;
    }
  }
  // The status refuses the same overflow as the close, kMax + 20, and gives the same text.
  auto status = server.send("GET", fmt::format("/api/close?opening_cash={}", kMax), viewer);
  EXPECT_EQ(status.status, 422);
  EXPECT_EQ(status.json()["error"], kTooLarge);

  // More goes out than came in: a count at the top leaves a difference past it.
  const auto spent = expense(50, "2026-06-15T10:00:00+03:00");
  // The day now stands at 30 - 10 - 50 = -30, so counting kMax would make a difference of kMax +
  // 30. The note is filled in so that a missing one cannot be the reason for the refusal.
  auto past = close_raw(fmt::format(R"({{"opening_cash": 0, "counted": {}, "note": "عد"}})", kMax));
  EXPECT_EQ(past.status, 422) << past.body;
  EXPECT_EQ(past.json()["error"], kTooLarge);
  EXPECT_EQ(server.count("day_closes"), 0);
  EXPECT_EQ(server.count("audit_log"), 0);

  // Brings the gain back to 20 for the accepted case below.
  server.exec("DELETE FROM expenses WHERE id = ?1", spent);
  // Now kMax - 20 + 20 reaches kMax exactly and equals the count, so the close goes through with a
  // difference of 0.
  auto edge = close_raw(fmt::format(R"({{"opening_cash": {}, "counted": {}}})", kMax - 20, kMax));
  ASSERT_EQ(edge.status, 200) << edge.body;
  EXPECT_EQ(edge.json()["expected"], kMax);
  EXPECT_EQ(edge.json()["difference"], 0);
  // Read from the table as well, to show that the edge value is stored without loss.
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT expected FROM day_closes"), kMax);
}

// Here the stored rows alone pass the range, whatever the opening cash is. The status and the
// close must both refuse, since each adds up the same sales.
TEST_F(CashClose, StoredTotalsPastTheIntegerRangeAreRefused) {
  sale(kMax, "2026-06-15T09:00:00+03:00");
  sale(kMax, "2026-06-15T10:00:00+03:00");
  auto status = server.send("GET", "/api/close", viewer);
  EXPECT_EQ(status.status, 422) << status.body;
  EXPECT_EQ(status.json()["error"], kTooLarge);
  auto closing = close(Json{{"opening_cash", 0}, {"counted", 0}});
  EXPECT_EQ(closing.status, 422) << closing.body;
  EXPECT_EQ(closing.json()["error"], kTooLarge);
  EXPECT_EQ(server.count("day_closes"), 0);
}

TEST_F(CashClose, BrokenAuditChainStopsTheClose) {
  expense(10, "2026-06-15T09:00:00+03:00");
  // The expense goes through the route because the seeded one leaves no audit line, and the test
  // needs a line to damage.
  ASSERT_EQ(server.send("POST", "/api/expenses", employee, Json{{"category", "ماء"}, {"amount", 5}}).status, 200);
  server.exec("DROP TRIGGER audit_log_no_update");
  // The text changes but the line's hash does not, so the chain no longer verifies. The trigger is
  // dropped first because this rewrites a line already in the log.
  server.exec("UPDATE audit_log SET after = '{}' WHERE seq = 1");
  auto reply = close(Json{{"opening_cash", 0}, {"counted", 15}});
  // A broken chain is answered as a server error, not as a bad request. The one audit line left is
  // the expense's own.
  EXPECT_EQ(reply.status, 500) << reply.body;
  EXPECT_EQ(server.count("day_closes"), 0);
  EXPECT_EQ(server.count("audit_log"), 1);
}

// One close more than the list shows. Day 0 is 2026-01-01 and day 60 is 2026-03-02, so the oldest
// one drops out and the last row shown is 2026-01-02.
TEST_F(CashClose, ListShowsTheSixtyNewestCloses) {
  const auto start = parse_rfc3339("2026-01-01T20:00:00+03:00")->instant;
  for (int i = 0; i < 61; ++i) {
    // The offset of 3h makes day() the local date, and the rows are written directly because the
    // route closes only the current day.
    LocalTime at{start + std::chrono::days{i}, 3h};
    stored_close(at.day(), i, at.rfc3339());
  }
  auto list = server.send("GET", "/api/closes", viewer);
  ASSERT_EQ(list.status, 200);
  auto rows = list.json();
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[0]["day"], "2026-03-02");
  EXPECT_EQ(rows[59]["day"], "2026-01-02");
  // The list gives the display name of whoever closed, not the id; stored_close credits admin.
  EXPECT_EQ(rows[0]["closed_by"], server.scalar<std::string>("SELECT display_name FROM users WHERE id = ?1", admin.id));
  EXPECT_EQ(rows[0]["audit_head_short"], "0000-0000-0000");
}

}  // namespace
}  // namespace dremo::testing
