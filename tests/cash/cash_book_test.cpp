// Expenses and withdrawals over real HTTP: the refusals in their order, what
// is stored and audited, the clock lock, and the month lists with totals.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "cash_fixture.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

// These texts are compared whole with the "error" field of the reply, so changing one character of
// a route's wording fails the tests below.
const std::string kAmount = "المبلغ يجب أن يكون أكبر من صفر";
const std::string kCategory = "نوع المصروف مطلوب";
const std::string kOtherNote = "اكتب تفاصيل المصروف عند اختيار \"أخرى\"";
const std::string kPickPerson = "اختر الشخص من القائمة";

using CashBook = CashFixture;

// The table fixes the order of the checks: amount, then category, then the note that the category
// أخرى demands. The first body breaks two rules at once, a blank category and an amount of 0, and
// must be answered for the amount.
TEST_F(CashBook, ExpenseRefusalsComeInOrderAndWriteNothing) {
  // The size counts UTF-8 bytes: 30 Arabic letters at two bytes each, five spaces and two quotes
  // make 60 + 5 + 2 = 67. An أ typed as two code points would look the same and fail here.
  ASSERT_EQ(kOtherNote.size(), 67u);
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"category", "  "}, {"amount", 0}}, kAmount},
      {Json{{"category", "كهرباء"}, {"amount", -5}}, kAmount},
      {Json{{"category", " \t "}, {"amount", 10}}, kCategory},
      {Json{{"category", " أخرى "}, {"amount", 10}}, kOtherNote},
      {Json{{"category", "أخرى"}, {"amount", 10}, {"note", "   "}}, kOtherNote},
  };
  // Spaces and tabs count as blank, and أخرى is recognised with spaces around it, so trimming has
  // to come before the checks.
  for (const auto& [body, error] : cases) {
    auto reply = server.send("POST", "/api/expenses", employee, body);
    EXPECT_EQ(reply.status, 422) << body.dump();
    EXPECT_EQ(reply.json()["error"], error) << body.dump();
  }
  // An amount sent as text is refused, even though "10" would read as a number.
  auto unreadable = server.send("POST", "/api/expenses", employee, Json{{"category", "x"}, {"amount", "10"}});
  EXPECT_EQ(unreadable.status, 422);
  // A refusal leaves neither a row nor an audit line, and one count after all the requests covers
  // every case above.
  EXPECT_EQ(server.count("expenses"), 0);
  EXPECT_EQ(server.count("audit_log"), 0);
}

TEST_F(CashBook, ExpenseIsStoredTrimmedAndAudited) {
  auto other = server.send("POST", "/api/expenses", employee,
                           Json{{"category", " أخرى "}, {"amount", 2500}, {"note", "  تصليح الباب "}});
  ASSERT_EQ(other.status, 200) << other.body;
  // The id is 1 because the database is new, and the time is the test clock's start, noon on
  // 2026-06-15. The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(other.json(), (Json{{"id", 1}, {"category", "أخرى"}, {"amount", 2500}, {"note", "تصليح الباب"},
                                {"created_by", employee.id}, {"created_at", "2026-06-15T12:00:00+03:00"}}));
  auto plain = server.send("POST", "/api/expenses", employee, Json{{"category", "كهرباء"}, {"amount", 9000}});
  ASSERT_EQ(plain.status, 200) << plain.body;
  // A note left out comes back as an empty string, not null.
  EXPECT_EQ(plain.json()["note"], "");

  // Ordering by seq puts the first expense in log[0]; without it SQL promises no order.
  auto log = server.rows("SELECT action, entity, entity_id, before, after FROM audit_log ORDER BY seq");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["action"], "expense.create");
  EXPECT_EQ(log[0]["entity"], "expense");
  EXPECT_EQ(log[0]["entity_id"], "1");
  EXPECT_TRUE(log[0]["before"].is_null());
  // The after column holds JSON as text, so it is parsed before the comparison. It must equal the
  // route's whole answer.
  EXPECT_EQ(Json::parse(log[0]["after"].get<std::string>()), other.json());
}

TEST_F(CashBook, WithdrawalNeedsAnActivePerson) {
  const auto ali = person("علي");
  const auto gone = person("سامي", /*active=*/false);
  // An inactive person and an unknown id get the same refusal. The explicit type on 9999 gives the
  // braced list a single element type, without which it would not compile.
  for (std::int64_t who : {gone, std::int64_t{9999}}) {
    auto reply = server.send("POST", "/api/withdrawals", employee, Json{{"person_id", who}, {"amount", 100}});
    EXPECT_EQ(reply.status, 422) << who;
    EXPECT_EQ(reply.json()["error"], kPickPerson);
  }
  // The person is unknown here too, so this shows that the amount is checked first.
  auto zero = server.send("POST", "/api/withdrawals", employee, Json{{"person_id", 9999}, {"amount", 0}});
  EXPECT_EQ(zero.json()["error"], kAmount);
  EXPECT_EQ(server.count("withdrawals"), 0);
  EXPECT_EQ(server.count("audit_log"), 0);

  auto taken = server.send("POST", "/api/withdrawals", employee,
                           Json{{"person_id", ali}, {"amount", 15000}, {"note", " غداء "}});
  ASSERT_EQ(taken.status, 200) << taken.body;
  EXPECT_EQ(taken.json(), (Json{{"id", 1}, {"person_id", ali}, {"amount", 15000}, {"note", "غداء"},
                                {"created_by", employee.id}, {"created_at", "2026-06-15T12:00:00+03:00"}}));
  // The log was empty before this request, so the count proves that one withdrawal writes one
  // line. The id is compared as text.
  EXPECT_EQ(server.count("audit_log", "action = 'withdrawal.create' AND entity = 'withdrawal' AND entity_id = '1'"),
            1);
}

TEST_F(CashBook, WritesNeedTheWritePermissionAndATrustedClock) {
  const auto ali = person("علي");
  // The body is valid, so the 403 comes from the role. The same account may still read the list.
  auto viewer_try = server.send("POST", "/api/expenses", viewer, Json{{"category", "كهرباء"}, {"amount", 1}});
  EXPECT_EQ(viewer_try.status, 403);
  EXPECT_EQ(server.send("GET", "/api/expenses", viewer).status, 200);

  // The server answers a request at 12:00 before the clock drops to 11:40, so it has already run
  // at the later time when the writes arrive.
  ASSERT_EQ(server.get("/api/health").status, 200);
  server.clock().advance(-20min);
  // This body and the next would pass every other check, so the 423 is about the clock alone.
  EXPECT_EQ(server.send("POST", "/api/expenses", employee, Json{{"category", "كهرباء"}, {"amount", 1}}).status, 423);
  EXPECT_EQ(server.send("POST", "/api/withdrawals", employee, Json{{"person_id", ali}, {"amount", 1}}).status, 423);
  // A withdrawal meets the clock before its person; an expense fails its
  // own checks first.
  EXPECT_EQ(server.send("POST", "/api/withdrawals", employee, Json{{"person_id", 9999}, {"amount", 1}}).status, 423);
  EXPECT_EQ(server.send("POST", "/api/expenses", employee, Json{{"category", " "}, {"amount", 1}}).status, 422);
  // Counts cannot be negative, so a sum of 0 means that both tables are empty.
  EXPECT_EQ(server.count("expenses") + server.count("withdrawals"), 0);
}

// Ids follow the order of the inserts, so the June expenses are 1, 2 and 3. Ids 3 and 4 lie one
// second apart across midnight and fix where the month ends.
TEST_F(CashBook, MonthListsNewestFirstWithTotals) {
  expense(100, "2026-06-01T09:00:00+03:00", "كهرباء");
  expense(300, "2026-06-10T09:00:00+03:00", "إيجار");
  expense(250, "2026-06-30T23:59:59+03:00", "كهرباء");
  expense(999, "2026-07-01T00:00:00+03:00", "كهرباء");
  expense(50, "2025-03-05T09:00:00+03:00", "ماء");
  const auto ali = person("علي");
  // This person is inactive, yet the withdrawal must still be listed and summed under the name.
  const auto sami = person("سامي", /*active=*/false);
  withdrawal(ali, 100, "2026-06-02T09:00:00+03:00");
  withdrawal(sami, 500, "2026-06-03T09:00:00+03:00");
  withdrawal(ali, 200, "2026-06-04T09:00:00+03:00");

  // No month is asked for, so the list covers the clock's month.
  auto june = server.send("GET", "/api/expenses", viewer).json();
  EXPECT_EQ(june["month"], "2026-06");
  ASSERT_EQ(june["rows"].size(), 3u);
  EXPECT_EQ(june["rows"][0], (Json{{"id", 3}, {"category", "كهرباء"}, {"amount", 250}, {"note", ""},
                                   {"created_at", "2026-06-30T23:59:59+03:00"}}));
  EXPECT_EQ(june["rows"][2]["id"], 1);
  // Groups come with the largest total first: 100 + 250 = 350 stands before 300.
  EXPECT_EQ(june["per_category"],
            (Json::array({{{"category", "كهرباء"}, {"total", 350}}, {{"category", "إيجار"}, {"total", 300}}})));

  auto people = server.send("GET", "/api/withdrawals", viewer).json();
  ASSERT_EQ(people["rows"].size(), 3u);
  EXPECT_EQ(people["rows"][0], (Json{{"id", 3}, {"amount", 200}, {"note", ""}, {"person_id", ali},
                                     {"person_name", "علي"}, {"created_at", "2026-06-04T09:00:00+03:00"}}));
  // The order goes by total and not by id or newest row: 500 stands before 100 + 200 = 300.
  EXPECT_EQ(people["per_person"], (Json::array({{{"person_id", sami}, {"person_name", "سامي"}, {"total", 500}},
                                                {{"person_id", ali}, {"person_name", "علي"}, {"total", 300}}})));

  // A short form such as 2025-3 falls back to the current month, while 2025/03 is echoed back and
  // matches no rows. A month after the clock's own, 2026-07, is served like the others.
  const std::vector<std::tuple<std::string, std::string, std::size_t>> months = {
      {"?month=2025-03", "2025-03", 1},
      {"?month=2025-3", "2026-06", 3},
      {"", "2026-06", 3},
      {"?month=2025/03", "2025/03", 0},
      {"?month=2026-07", "2026-07", 1},
      {"?month=1999-01", "1999-01", 0},
  };
  for (const auto& [query, month, count] : months) {
    auto list = server.send("GET", "/api/expenses" + query, viewer);
    ASSERT_EQ(list.status, 200) << query;
    EXPECT_EQ(list.json()["month"], month) << query;
    EXPECT_EQ(list.json()["rows"].size(), count) << query;
    // A month without rows gives an empty array, not null.
    if (count == 0) {
      EXPECT_EQ(list.json()["per_category"], Json::array()) << query;
    }
  }
  // A month given twice is a bad request; neither value is picked over the other.
  EXPECT_EQ(server.send("GET", "/api/withdrawals?month=2026-06&month=2026-07", viewer).status, 400);
}

TEST_F(CashBook, MonthTotalPastTheIntegerRangeIsRefused) {
  // Both rows fall in the default category, so its total would be kMax + 1. The list is refused as
  // a whole, and no wrapped sum is shown.
  expense(kMax, "2026-06-01T09:00:00+03:00");
  expense(1, "2026-06-02T09:00:00+03:00");
  auto reply = server.send("GET", "/api/expenses", viewer);
  EXPECT_EQ(reply.status, 422) << reply.body;
  EXPECT_EQ(reply.json()["error"], "مجموع المبالغ أكبر من الحد الذي يمكن حسابه");
}

}  // namespace
}  // namespace dremo::testing
