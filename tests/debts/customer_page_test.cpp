// The customer's account page over real HTTP: the customer with its
// version, every debt in severity order, the dated statement with its labels,
// debits and credits and voided lines, what is owed, and the credit.
#include <fmt/format.h>

#include "debts_fixture.h"

namespace dremo::testing {
namespace {

// Builds customers, debts, payments and adjustments, mostly through the routes, then reads one
// customer's page and checks it against amounts worked out by hand. One test steps the server's
// clock so that time orders the statement, and another gives the rows a single stored time so that
// the tie-breaks do. Ids gathered during the setup are matched with the statement's lines
// afterwards, so the order of the setup calls decides the expected positions.
class CustomerPage : public DebtsFixture {
 protected:
  Json page(std::int64_t id) {
    auto reply = get(fmt::format("/api/customers/{}", id));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }
  std::int64_t line_id(const HttpReply& reply) { return reply.json()["adjustment"]["id"].get<std::int64_t>(); }
};

TEST_F(CustomerPage, CustomerWithoutDebts) {
  const std::int64_t c = customer("  ناصر ", "0790");
  auto reply = get(fmt::format("/api/customers/{}", c));
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Compares the raw text because the exact start of the body matters: credit is the number 0 and
  // credits an empty array, not null, and both come before customer. A find result of 0 means the
  // body begins with this text.
  EXPECT_EQ(reply.body.find("{\"credit\":0,\"credits\":[],\"customer\":"), 0u) << reply.body;
  Json p = reply.json();
  EXPECT_EQ(p["customer"], server.rows("SELECT id, name, phone, notes, created_at, version FROM customers")[0]);
  EXPECT_EQ(p["customer"]["version"], 1);
  EXPECT_EQ(p["debts"], Json::array());
  EXPECT_EQ(p["statement"], Json::array());
  EXPECT_EQ(p["remaining"], 0);
  EXPECT_EQ(get("/api/customers/9999").status, 404);
  EXPECT_EQ(get("/api/customers/x").status, 400);
  EXPECT_EQ(get(fmt::format("/api/customers/{}", c), &viewer).status, 200);
}

TEST_F(CustomerPage, StatementLinesInTimeOrderWithLabelsAndARunningRemaining) {
  const std::int64_t c = customer("رنا");
  Json phone_body = instalments(c, 300'000, 100'000);
  phone_body["description"] = "آيفون 15";
  phone_body["down_payment"] = 50'000;
  const std::int64_t phone = debt_id(phone_body);
  const std::int64_t perfume = debt_id(on_account(c, 40'000));

  // Debts, adjustments and payments each get their own minute, so time alone separates the three
  // groups; lines inside a group share a moment and are expected in their order of entry.
  server.clock().advance(std::chrono::minutes(1));
  ASSERT_EQ(post(fmt::format("/api/debts/{}/additions", phone), Json{{"amount", 20'000}, {"description", "شاحن"}}).status, 200);
  const std::int64_t correction = line_id(post(fmt::format("/api/debts/{}/corrections", phone),
                                               Json{{"amount", -2'000}, {"reason", "تقريب"}}));
  const std::int64_t discount =
      line_id(post(fmt::format("/api/debts/{}/discounts", perfume), Json{{"amount", 5'000}, {"reason", "هدية"}}));
  server.clock().advance(std::chrono::minutes(1));
  ASSERT_EQ(pay(phone, Json{{"amount", 30'000}}).status, 200);
  // Credit of 8,000 is put in directly so that the next payment has something to draw on; taking
  // 6,000 with source credit leaves 2,000.
  server.exec("INSERT INTO customer_credits (customer_id, amount, note, created_by, created_at) VALUES (?1, 8000, 'زيادة', ?2, ?3)",
              c, admin.id, server.clock().now().rfc3339());
  ASSERT_EQ(pay(perfume, Json{{"amount", 6'000}, {"source", "credit"}}).status, 200);
  const std::int64_t voided =
      pay(perfume, Json{{"amount", 1'000}}).json()["payment"]["id"].get<std::int64_t>();
  ASSERT_EQ(post(fmt::format("/api/payments/{}/void", voided), Json{{"reason", "خطأ"}}).status, 200);
  ASSERT_EQ(post(fmt::format("/api/adjustments/{}/void", discount), Json{{"reason", "خطأ"}}).status, 200);
  // Both refunds go in as bare payment rows. The 700 marked credit therefore adds no
  // customer_credits row, which is why the balance below stays 2,000 and is not 2,700.
  server.exec("INSERT INTO payments (debt_id, amount, note, kind, source, created_by, created_at) "
              "VALUES (?1, 500, '', 'refund', 'cash', ?2, ?3), (?1, 700, '', 'refund', 'credit', ?2, ?3)",
              perfume, admin.id, server.clock().now().rfc3339());

  Json p = page(c);
  struct Line {
    std::string kind;
    std::string label;
    std::int64_t debit, credit, voided;
  };
  // A down payment is the credit on the debt's own line, not a separate line. A negative
  // correction turns into a positive credit, and a refund is a debit because it raises what is
  // owed.
  const std::vector<Line> expected = {
      {"debt", "هاتف — آيفون 15", 300'000, 50'000, 0},
      {"debt", "عطر", 40'000, 0, 0},
      {"addition", "إضافة — شاحن", 20'000, 0, 0},
      {"correction", "تصحيح", 0, 2'000, 0},
      {"discount", "خصم", 0, 5'000, 1},
      {"payment", "دفعة", 0, 30'000, 0},
      {"payment", "دفعة من رصيد الزبون", 0, 6'000, 0},
      {"payment", "دفعة", 0, 1'000, 1},
      {"refund", "زيادة أُعيدت نقدًا", 500, 0, 0},
      {"refund", "زيادة أُضيفت لرصيد الزبون", 700, 0, 0},
  };
  Json statement = p["statement"];
  ASSERT_EQ(statement.size(), expected.size()) << statement.dump(1);
  std::int64_t running = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& line = statement[i];
    EXPECT_EQ(line["kind"], expected[i].kind) << i;
    EXPECT_EQ(line["label"], expected[i].label) << i;
    EXPECT_EQ(line["debit"], expected[i].debit) << i;
    EXPECT_EQ(line["credit"], expected[i].credit) << i;
    EXPECT_EQ(line["voided"], expected[i].voided) << i;
    // The seq value ranks lines of the same moment: 0 for a debt, 1 for an adjustment, 2 for a
    // payment or refund.
    EXPECT_EQ(line["seq"], line["kind"] == "debt" ? 0 : (line["payment_id"].is_null() ? 1 : 2)) << i;
    if (line["voided"] == 0) running += line["debit"].get<std::int64_t>() - line["credit"].get<std::int64_t>();
  }
  EXPECT_EQ(statement[4]["adjustment_id"], discount);
  EXPECT_EQ(statement[3]["adjustment_id"], correction);
  EXPECT_EQ(statement[7]["payment_id"], voided);
  EXPECT_TRUE(statement[0]["payment_id"].is_null());
  EXPECT_EQ(statement[0]["debt_id"], phone);

  // Voided lines add nothing: the running remaining ends at what is owed.
  const std::int64_t phone_left = 300'000 + 20'000 - 2'000 - 50'000 - 30'000;
  // Phone comes to 238,000 and perfume to 35,200, so both totals below must be 273,200. The voided
  // discount of 5,000 and the voided payment of 1,000 are left out of the sums.
  const std::int64_t perfume_left = 40'000 - 6'000 + 500 + 700;
  EXPECT_EQ(running, phone_left + perfume_left);
  EXPECT_EQ(p["remaining"], phone_left + perfume_left);
  ASSERT_EQ(p["debts"].size(), 2u);
  EXPECT_EQ(p["debts"][0]["original_total"], 300'000);
  // 300,000 + 20,000 added - 2,000 corrected; the down payment lowers what remains, not the total.
  EXPECT_EQ(p["debts"][0]["total"], 318'000);
  EXPECT_FALSE(p["debts"][0].contains("schedule"));

  EXPECT_EQ(p["credit"], 2'000);
  ASSERT_EQ(p["credits"].size(), 2u);
  EXPECT_EQ(p["credits"][0]["amount"], 8'000);
  EXPECT_TRUE(p["credits"][0]["payment_id"].is_null());
  // Spending credit is a negative row tied to its payment, so the balance is the plain sum 8,000 -
  // 6,000.
  EXPECT_EQ(p["credits"][1]["amount"], -6'000);
  EXPECT_FALSE(p["credits"][1]["payment_id"].is_null());
  EXPECT_EQ(p["credits"][1]["entered_by"], server.scalar<std::string>("SELECT display_name FROM users WHERE id = ?1", admin.id));
}

TEST_F(CustomerPage, SameMomentOrderAndTheCancelledDebt) {
  const std::int64_t c = customer("جود");
  const std::int64_t open_debt = debt_id(on_account(c, 30'000));
  Json carried = on_account(c, 20'000);
  carried["opening"] = true;
  // Money paid before the debt was entered becomes a payment row with opening = 1, which is looked
  // up by that flag further down.
  carried["paid_before"] = 5'000;
  const std::int64_t cancelled = debt_id(carried);
  // This addition is entered before the open debt's, so it has the lower id and must come first
  // once the times are equal.
  ASSERT_EQ(post(fmt::format("/api/debts/{}/additions", cancelled), Json{{"amount", 1'000}, {"description", "x"}}).status, 200);
  ASSERT_EQ(post(fmt::format("/api/debts/{}/cancel", cancelled), Json{{"reason", "مكرر"}}).status, 200);
  const std::int64_t first = pay(open_debt, Json{{"amount", 1'000}}).json()["payment"]["id"].get<std::int64_t>();
  const std::int64_t second = pay(open_debt, Json{{"amount", 2'000}}).json()["payment"]["id"].get<std::int64_t>();
  ASSERT_EQ(post(fmt::format("/api/debts/{}/additions", open_debt), Json{{"amount", 4'000}, {"description", "y"}}).status, 200);
  // Everything at one moment: debts, then lines, then payments by id.
  for (const char* table : {"debts", "debt_adjustments", "payments"}) {
    server.exec(fmt::format("UPDATE {} SET created_at = '2026-06-15T09:00:00+03:00'", table));
  }

  Json p = page(c);
  std::vector<std::pair<std::string, std::int64_t>> order;
  for (const Json& line : p["statement"]) {
    // The payment id is tried first, then the adjustment id, and the debt id only when both are
    // null. The line is const, so these keys must be present and hold null where they do not
    // apply.
    const Json& id = !line["payment_id"].is_null() ? line["payment_id"]
                     : !line["adjustment_id"].is_null() ? line["adjustment_id"] : line["debt_id"];
    order.emplace_back(line["kind"].get<std::string>(), id.get<std::int64_t>());
  }
  const std::int64_t opening_payment = server.scalar<std::int64_t>("SELECT id FROM payments WHERE opening = 1");
  ASSERT_EQ(order.size(), 7u) << p["statement"].dump(1);
  EXPECT_EQ(order[0], (std::pair<std::string, std::int64_t>{"debt", open_debt}));
  EXPECT_EQ(order[1], (std::pair<std::string, std::int64_t>{"debt", cancelled}));
  EXPECT_EQ(order[2].first, "addition");
  EXPECT_EQ(order[3].first, "addition");
  EXPECT_LT(order[2].second, order[3].second);
  EXPECT_EQ(order[4], (std::pair<std::string, std::int64_t>{"payment", opening_payment}));
  EXPECT_EQ(order[5], (std::pair<std::string, std::int64_t>{"payment", first}));
  EXPECT_EQ(order[6], (std::pair<std::string, std::int64_t>{"payment", second}));

  // The cancelled debt and its line are voided; its opening payment is not.
  Json s = p["statement"];
  EXPECT_EQ(s[1]["voided"], 1);
  EXPECT_EQ(s[1]["opening"], 1);
  EXPECT_EQ(s[2]["voided"], 1);  // the cancelled debt's addition came first
  EXPECT_EQ(s[3]["voided"], 0);
  EXPECT_EQ(s[4]["voided"], 0);
  EXPECT_EQ(s[4]["opening"], 1);
  EXPECT_EQ(s[4]["label"], "مدفوع سابقًا (رصيد افتتاحي)");
  EXPECT_EQ(s[4]["credit"], 5'000);

  ASSERT_EQ(p["debts"].size(), 2u);
  EXPECT_EQ(p["debts"][1]["id"], cancelled);
  EXPECT_EQ(p["debts"][1]["status"], "cancelled");
  EXPECT_EQ(p["debts"][1]["remaining"], 0);
  EXPECT_EQ(p["debts"][1]["arrears"], 0);
  // The cancelled debt counts for nothing: the 5,000 paid before on it does not lower the 31,000
  // left on the open debt.
  EXPECT_EQ(p["remaining"], 30'000 + 4'000 - 3'000);
}

}  // namespace
}  // namespace dremo::testing
