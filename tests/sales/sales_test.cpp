// The sales routes over real HTTP: sale lines taking stock, single sales,
// invoices and their document, the sales of a day, and returns with their
// preview; each refusal in its order with its exact text, what a sale
// leaves in stock, moves and the audit log, the overflow refusals, and the
// races of several tills selling the same stock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "parallel.h"
#include "platform/crypto.h"
#include "role_fixture.h"
#include "sales/internal.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

// The largest signed 64-bit value. It is sent as a unit price with quantity 2, where the product
// no longer fits, and as a return quantity, where it must meet the ordinary "too many" refusal.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The refusal texts are compared whole, not by fragment, in most tests below, so a reworded
// message in the server needs the same change here.
const std::string kNegative = "لا تُقبل القيم السالبة";
const std::string kOneOf = "اختر صنفًا أو جهازًا واحدًا";
// This text and the next differ by one letter in the verb. Sale lines and their components answer
// with this one, returns with kRuleQuantity, so the two constants can't be merged.
const std::string kLineQuantity = "الكمية يجب أن يكون أكبر من صفر";
const std::string kRuleQuantity = "الكمية يجب أن تكون أكبر من صفر";
const std::string kTooLarge = "المبلغ كبير جدًا؛ تحقق من السعر والكمية";
const std::string kSumTooLarge = "المجموع كبير جدًا؛ تحقق من الأسعار";
const std::string kNoItem = "الصنف غير موجود";
const std::string kSoldPhone = "هذا الجهاز مباع";
const std::string kBadPayment = "طريقة الدفع غير صحيحة";
const std::string kForeignKey = "قيمة غير مقبولة (FOREIGN KEY constraint failed)";
const std::string kReturnedAlready = "تم إرجاع هذا البيع مسبقًا";
const std::string kBadExcess = "مصدر الدفعة: نقد أو رصيد الزبون";
const std::string kReasonRequired = "سبب الإرجاع مطلوب";
const std::string kClockLocked = "تاريخ الحاسبة الرئيسية غير موثوق؛ الحفظ متوقف حتى يؤكد المدير التاريخ";

// Builds the stock refusal. The quantity is what is left when the failing take runs, not what the
// request started with: for an item with 5 in stock whose line takes 4, a component asking for 2
// more of it is refused with 1.
std::string available(const std::string& name, std::int64_t quantity) {
  return fmt::format("الكمية المتوفرة من \"{}\" هي {} فقط", name, quantity);
}

// A server with one signed-in account per role.
class SalesFixture : public RoleFixture {
 protected:
  // Creates the item through the API as admin, so it leaves the audit row a real one does. The
  // EXPECT is not fatal: when creation fails the test is marked failed and goes on with id 0.
  std::int64_t item(const std::string& name, std::int64_t quantity, std::int64_t unit_cost,
                    const std::string& category = "accessory") {
    auto reply = server.send("POST", "/api/items", admin,
                             Json{{"category", category}, {"name", name}, {"unit", "piece"}, {"quantity", quantity},
                                  {"unit_cost", unit_cost}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json()["id"].get<std::int64_t>() : 0;
  }
  // The default cost of 300,000 is part of the expected profit and return cost in several tests,
  // so changing it changes their numbers. A test that needs two phones passes two different IMEIs.
  std::int64_t phone(const std::string& imei, std::int64_t cost = 300'000) {
    auto reply = server.send("POST", "/api/phones", admin,
                             Json{{"imei", imei}, {"brand", "Samsung"}, {"model", "A54"}, {"condition", "new"},
                                  {"cost", cost}, {"price_min", 0}, {"price_max", 900'000}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json()["id"].get<std::int64_t>() : 0;
  }
  // Written straight to the table, so it adds no audit row to the ones a test counts. The id is
  // looked up by name, so a name should be used once per test.
  std::int64_t person(const std::string& name) {
    server.exec("INSERT INTO people (name) VALUES (?1)", name);
    return server.scalar<std::int64_t>("SELECT id FROM people WHERE name = ?1", name);
  }

  // Answers the raw reply, so that refusals can be checked as well as sales. The account is a
  // pointer because a default argument can't name a member such as `employee`; null stands for the
  // employee.
  HttpReply sell(const Json& body, const TestServer::Account* who = nullptr, std::vector<std::string> headers = {}) {
    return server.send("POST", "/api/sales", who ? *who : employee, body, std::move(headers));
  }
  // For sales that are only a test's starting point: any status but 200 marks the test failed and
  // gives id 0, and the test goes on.
  std::int64_t sold(const Json& body) {
    auto reply = sell(body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json()["id"].get<std::int64_t>() : 0;
  }
  // Sends no extra headers, so an invoice made here carries no idempotency key and a repeated call
  // is a new invoice.
  HttpReply invoice(const Json& body, const TestServer::Account* who = nullptr) {
    return server.send("POST", "/api/sales/invoice", who ? *who : employee, body);
  }
  // The default account is the supervisor, since an employee is refused returns without an
  // approval. The route picks the form: "returns" takes a quantity, or the rest when none is sent,
  // and answers the return with its sale and debt; "return" takes the rest and answers the sale
  // row; "returns/preview" answers like "returns" and saves no return.
  HttpReply give_back(std::int64_t sale, const Json& body, const TestServer::Account* who = nullptr,
                      const std::string& route = "returns", std::vector<std::string> headers = {}) {
    return server.send("POST", fmt::format("/api/sales/{}/{}", sale, route), who ? *who : supervisor, body,
                       std::move(headers));
  }

  // Stock is read from the table and not from a route's answer, so a check on it holds whatever
  // the routes report.
  std::int64_t quantity_of(std::int64_t item_id) {
    return server.scalar<std::int64_t>("SELECT quantity FROM items WHERE id = ?1", item_id);
  }
  // Reads the item's current average cost, which a return can move; the cost a sale was made at
  // stays on the sale row and its stock move.
  std::int64_t unit_cost_of(std::int64_t item_id) {
    return server.scalar<std::int64_t>("SELECT unit_cost FROM items WHERE id = ?1", item_id);
  }
  std::string phone_status(std::int64_t phone_id) {
    return server.scalar<std::string>("SELECT status FROM phones WHERE id = ?1", phone_id);
  }

  // A manager approval of `perm` for `requester`, valid for two minutes.
  std::string approval(const TestServer::Account& requester, const std::string& perm = "sales.return") {
    // The plain token goes back to the test to be sent as the x-approval header; the table holds
    // its SHA-256 hash alone.
    std::string token = random_hex(32);
    // Both times come from the server's clock, which tests set and move, so that the two minutes
    // are counted on the same clock the server reads.
    auto now = server.clock().now();
    // The approver is the admin account, which is why the audit row of an approved return is
    // expected to name "admin".
    server.exec(
        "INSERT INTO approvals (token_hash, perm, approver_id, requester_id, created_at, expires_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        sha256_hex(token), perm, admin.id, requester.id, now.rfc3339(), now.plus(2min).rfc3339());
    return token;
  }

  // Everything a failed or previewed write must leave as it was.
  Json snapshot() {
    // Whole rows are read, so a change to any column shows, such as an approval being marked used.
    // The order by id keeps two snapshots comparable. The idempotency table is not in here: a
    // keyed preview may store its answer and still leave the snapshot equal.
    return Json{{"sales", server.rows("SELECT * FROM sales ORDER BY id")},
                {"invoices", server.rows("SELECT * FROM sale_invoices ORDER BY id")},
                {"returns", server.rows("SELECT * FROM sale_returns ORDER BY id")},
                {"items", server.rows("SELECT * FROM items ORDER BY id")},
                {"phones", server.rows("SELECT * FROM phones ORDER BY id")},
                {"moves", server.rows("SELECT * FROM stock_moves ORDER BY id")},
                {"customers", server.rows("SELECT * FROM customers ORDER BY id")},
                {"debts", server.rows("SELECT * FROM debts ORDER BY id")},
                {"adjustments", server.rows("SELECT * FROM debt_adjustments ORDER BY id")},
                {"payments", server.rows("SELECT * FROM payments ORDER BY id")},
                {"approvals", server.rows("SELECT * FROM approvals ORDER BY id")},
                {"audit", server.rows("SELECT seq, action FROM audit_log ORDER BY seq")}};
  }

  // Puts the server in its "date not trusted" state. The health check stores the time seen; moving
  // the clock 20 minutes back then leaves the present behind that stored time, and saves answer
  // 423. Without the health check first there might be no later time to fall behind. The ASSERT
  // leaves this helper alone, not the calling test.
  void lock_clock() {
    ASSERT_EQ(server.get("/api/health").status, 200);
    server.clock().advance(-20min);
  }
};

// --- Sale lines --------------------------------------------------------------

using SalesLines = SalesFixture;

// Every refusal of a line in the order its checks run, each leaving
// nothing behind: a body that breaks two rules meets the earlier one.
TEST_F(SalesLines, RefusalsInOrderLeaveNothing) {
  // The stock levels are chosen for the cases below: 5 covers let a line of 6 fail by one, and 1
  // strap lets a component of 2 fail after the line itself has taken its goods.
  const std::int64_t cover = item("كفر", 5, 1000);
  const std::int64_t strap = item("حزام", 1, 500);
  const std::int64_t ph = phone("356938035643809");
  const std::int64_t sold_phone = phone("356938035643817");
  // The phone is sold before the snapshot is taken, so this sale counts as part of the state the
  // refusals must leave alone.
  ASSERT_EQ(sell({{"phone_id", sold_phone}, {"unit_price", 1}}).status, 200);

  // `what` is printed when a case fails, since all the cases run through the same three checks.
  struct Case {
    const char* what;
    Json body;
    std::string error;
  };
  // The first case is negative and names both ids, and meets the price check. An unknown item on
  // the line fails the foreign key, while an unknown item among the components gets its own text.
  // The component cases reach the stock step: with 5 covers and 1 strap, the line takes all 5 and
  // then 2 straps fail, so the covers have to come back. In the last case 5 - 4 leaves 1, and that
  // 1 is what the refusal reports.
  const std::vector<Case> cases = {
      {"negative price before both ids", {{"item_id", cover}, {"phone_id", ph}, {"unit_price", -1}}, kNegative},
      {"both ids", {{"item_id", cover}, {"phone_id", ph}, {"unit_price", 1}}, kOneOf},
      {"neither id", {{"unit_price", 1}}, kOneOf},
      {"zero quantity", {{"item_id", cover}, {"quantity", 0}, {"unit_price", 1}}, kLineQuantity},
      {"negative quantity", {{"item_id", cover}, {"quantity", -2}, {"unit_price", 1}}, kLineQuantity},
      {"price times quantity past 64 bits", {{"item_id", cover}, {"quantity", 2}, {"unit_price", kMax}}, kTooLarge},
      {"unknown item fails the foreign key", {{"item_id", 999}, {"unit_price", 1}}, kForeignKey},
      {"unknown phone fails the foreign key", {{"phone_id", 999}, {"unit_price", 1}}, kForeignKey},
      {"unknown seller fails the foreign key", {{"item_id", cover}, {"unit_price", 1}, {"seller_id", 999}}, kForeignKey},
      {"stock short by one", {{"item_id", cover}, {"quantity", 6}, {"unit_price", 1}}, available("كفر", 5)},
      {"sold phone", {{"phone_id", sold_phone}, {"unit_price", 1}}, kSoldPhone},
      {"component short after the line's stock",
       {{"item_id", cover}, {"quantity", 5}, {"unit_price", 1}, {"components", {{{"item_id", strap}, {"quantity", 2}}}}},
       available("حزام", 1)},
      {"component of zero",
       {{"item_id", cover}, {"unit_price", 1}, {"components", {{{"item_id", strap}, {"quantity", 0}}}}}, kLineQuantity},
      {"component of an unknown item",
       {{"phone_id", ph}, {"unit_price", 1}, {"components", {{{"item_id", 999}, {"quantity", 1}}}}}, kNoItem},
      {"same item as line and component, second short",
       {{"item_id", cover}, {"quantity", 4}, {"unit_price", 1}, {"components", {{{"item_id", cover}, {"quantity", 2}}}}},
       available("كفر", 1)},
  };
  // Taken once, after the setup. All cases share one server, so what one case left behind would
  // also upset the cases after it.
  const Json before = snapshot();
  for (const Case& c : cases) {
    auto reply = sell(c.body);
    EXPECT_EQ(reply.status, 422) << c.what << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.error) << c.what;
    // Compared inside the loop, so that the failure names the case that left something behind.
    EXPECT_EQ(snapshot(), before) << c.what;
  }
}

// What one line writes: the row with its cost and profit, the stock taken
// with one move per item (line item first, noted by the line's id), the
// phone marked sold, components taken once whatever the line's quantity.
TEST_F(SalesLines, TakesStockAndRecordsCostAndProfit) {
  const std::int64_t perfume = item("عطر", 10, 7000, "perfume");
  const std::int64_t bottle = item("قنينة", 10, 500);
  const std::int64_t box = item("علبة", 3, 250, "box");
  // An inactive item still sells, as the line's item or as a component.
  server.exec("UPDATE items SET active = 0 WHERE id IN (?1, ?2)", perfume, box);

  // The two components are sent without a price. They add to the cost and leave the total at price
  // times quantity.
  auto reply = sell({{"item_id", perfume},
                     {"quantity", 3},
                     {"unit_price", 10'000},
                     {"components", {{{"item_id", bottle}, {"quantity", 1}}, {{"item_id", box}, {"quantity", 1}}}}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json row = reply.json();
  const std::int64_t id = row["id"].get<std::int64_t>();
  EXPECT_EQ(row["total"], 30'000);
  // Three perfumes at 7,000, then one bottle and one box: 21,000 + 500 + 250 = 21,750. Components
  // multiplied by the line's quantity would have given 23,250.
  EXPECT_EQ(row["cost"], 3 * 7000 + 500 + 250);
  EXPECT_EQ(row["profit"], 30'000 - 21'750);
  EXPECT_EQ(quantity_of(perfume), 7);
  EXPECT_EQ(quantity_of(bottle), 9);
  EXPECT_EQ(quantity_of(box), 2);
  // The note ties a stock move to its sale. Returns write their moves with "return:" and the same
  // sale id.
  const std::string note = fmt::format("sale:{}", id);
  // Ordered by id, which is the order the moves were written in: the line's item, then the
  // components as they were sent. Goods going out are negative, and each move keeps the unit cost
  // of that moment.
  EXPECT_EQ(server.rows("SELECT item_id, kind, quantity, unit_cost, note, created_by FROM stock_moves "
                        "WHERE kind = 'sale' ORDER BY id"),
            Json::array({{{"item_id", perfume}, {"kind", "sale"}, {"quantity", -3}, {"unit_cost", 7000},
                          {"note", note}, {"created_by", employee.id}},
                         {{"item_id", bottle}, {"kind", "sale"}, {"quantity", -1}, {"unit_cost", 500},
                          {"note", note}, {"created_by", employee.id}},
                         {{"item_id", box}, {"kind", "sale"}, {"quantity", -1}, {"unit_cost", 250},
                          {"note", note}, {"created_by", employee.id}}}));

  // A phone line is always one unit and leaves no move of its own; a price
  // of 0 gives a negative profit.
  const std::int64_t ph = phone("356938035643809", 300'000);
  // The quantity of 4 is not refused but answered as 1. With a price of 0 the profit is 0 -
  // 300,000.
  auto phone_sale = sell({{"phone_id", ph}, {"quantity", 4}, {"unit_price", 0}});
  ASSERT_EQ(phone_sale.status, 200) << phone_sale.body;
  EXPECT_EQ(phone_sale.json()["quantity"], 1);
  EXPECT_EQ(phone_sale.json()["total"], 0);
  EXPECT_EQ(phone_sale.json()["profit"], -300'000);
  EXPECT_EQ(phone_status(ph), "sold");
  // Still the three moves of the perfume sale: the phone's way out is recorded by its status, not
  // by a move.
  EXPECT_EQ(server.count("stock_moves", "kind = 'sale'"), 3);
}

// --- Single sale -------------------------------------------------------------

using SalesSingle = SalesFixture;

// The sale sends as little as it can, plus credit fields that would matter on a credit sale.
// Customer 77 does not exist, so a cash sale that looked at the field would have a missing
// customer to deal with.
TEST_F(SalesSingle, AnswersTheRowAndAuditsIt) {
  const std::int64_t cover = item("كفر", 5, 1000);
  const std::int64_t seller = person("علي");
  // Without payment and quantity: one unit for cash; credit fields are not
  // read for cash; a note of blanks is stored empty.
  auto reply = sell({{"item_id", cover},
                     {"unit_price", 2500},
                     {"seller_id", seller},
                     {"note", "  \t "},
                     {"customer_id", 77},
                     {"new_debt", {{"kind", "x"}}}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json row = reply.json();
  // The answer is the stored row itself, read back with SELECT *, and not a copy of what was sent.
  EXPECT_EQ(row, server.rows("SELECT * FROM sales")[0]);
  // Compared by position, so the names stand in the order iteration gives them, which is
  // alphabetical here. A column added to the sales table and to the answer has to be added to this
  // list too.
  const std::vector<std::string> keys = {"cost",      "created_at", "created_by", "debt_id", "id",
                                         "invoice_id", "item_id",    "note",       "payment", "phone_id",
                                         "profit",    "quantity",   "returned",   "returned_at", "seller_id",
                                         "total",     "unit_price"};
  std::vector<std::string> got;
  for (auto it = row.begin(); it != row.end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, keys);
  EXPECT_EQ(row["payment"], "cash");
  EXPECT_EQ(row["quantity"], 1);
  EXPECT_EQ(row["note"], "");
  EXPECT_TRUE(row["debt_id"].is_null());
  EXPECT_TRUE(row["invoice_id"].is_null());
  EXPECT_EQ(row["returned"], 0);
  EXPECT_EQ(row["created_by"], employee.id);
  EXPECT_EQ(server.count("customers"), 0);

  // A new sale has no earlier state, so `before` is null. `after` is stored as JSON text and is
  // parsed before the comparison, which leaves spacing and key order out of it.
  auto audited = server.rows("SELECT actor, action, entity, entity_id, before, after FROM audit_log "
                             "WHERE action = 'sale.create'");
  ASSERT_EQ(audited.size(), 1u);
  EXPECT_EQ(audited[0]["actor"], "employee");
  EXPECT_EQ(audited[0]["entity"], "sale");
  EXPECT_EQ(audited[0]["entity_id"], std::to_string(row["id"].get<std::int64_t>()));
  EXPECT_TRUE(audited[0]["before"].is_null());
  EXPECT_EQ(Json::parse(audited[0]["after"].get<std::string>()), row);

  // A trimmed note is stored without its blanks.
  auto noted = sell({{"item_id", cover}, {"unit_price", 1}, {"note", "  هدية  "}});
  EXPECT_EQ(noted.json()["note"], "هدية");
}

// The clock is locked before the first case, so all of them run against a server that refuses
// saves. The access check, the parsing of the body and the payment method still answer first; the
// 423 appears once all of those pass.
TEST_F(SalesSingle, RequestRefusalsComeInTheirOrder) {
  const std::int64_t cover = item("كفر", 5, 1000);
  lock_clock();
  // The body is raw text because some cases are not valid JSON, which a Json value couldn't hold.
  // The reply is searched for a fragment, as some of these refusals are plain text and not a JSON
  // error.
  struct Case {
    const char* what;
    const TestServer::Account* who;
    std::string body;
    long status;
    std::string contains;
  };
  // The doubled braces are fmt's way of writing a single one. The first case is malformed as well
  // as forbidden, and 403 shows that the role is looked at before the body is parsed.
  const std::vector<Case> cases = {
      {"viewer before the body", &viewer, "not json", 403, "ليست لديك صلاحية"},
      {"malformed JSON", &employee, "{", 400, "Failed to parse the request body as JSON"},
      {"missing price", &employee, fmt::format(R"({{"item_id": {}}})", cover), 422, "missing field `unit_price`"},
      {"null quantity", &employee, fmt::format(R"({{"item_id": {}, "quantity": null, "unit_price": 1}})", cover), 422,
       "quantity"},
      {"component without quantity", &employee,
       fmt::format(R"({{"item_id": {}, "unit_price": 1, "components": [{{"item_id": {}}}]}})", cover, cover), 422,
       "missing field `quantity`"},
      {"payment in capitals, even with the clock locked", &employee,
       fmt::format(R"({{"item_id": {}, "unit_price": 1, "payment": "CASH"}})", cover), 422, kBadPayment},
      {"clock locked", &employee, fmt::format(R"({{"item_id": {}, "unit_price": 1}})", cover), 423, kClockLocked},
  };
  for (const Case& c : cases) {
    // Uses the lower-level call, since sell() takes a Json body and so can't send a broken one.
    // The headers it would have added are written out here.
    auto reply = server.call({.method = "POST",
                              .path = "/api/sales",
                              .headers = {"content-type: application/json", "authorization: Bearer " + c.who->token},
                              .body = c.body});
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_NE(reply.body.find(c.contains), std::string::npos) << c.what << ": " << reply.body;
  }
  // One count after the loop is enough: no case is meant to save, so a single row from any of them
  // fails it.
  EXPECT_EQ(server.count("sales"), 0);
}

// Both requests come from the same account, as a key is stored together with the user's id. The
// second is answered from the stored reply, so the stock goes from 5 to 4 once.
TEST_F(SalesSingle, SameKeySavesOnce) {
  const std::int64_t cover = item("كفر", 5, 1000);
  const Json body{{"item_id", cover}, {"unit_price", 2000}};
  auto first = sell(body, nullptr, {"idempotency-key: till-1-sale-0001"});
  auto again = sell(body, nullptr, {"idempotency-key: till-1-sale-0001"});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("idempotent-replay"), "true");
  EXPECT_EQ(server.count("sales"), 1);
  EXPECT_EQ(quantity_of(cover), 4);
}

// Twenty tills sell the last five units at once: SQLite's write lock
// orders them, exactly five win, and stock never goes below zero.
TEST_F(SalesSingle, ParallelSalesOfTheLastUnits) {
  const std::int64_t cover = item("كفر", 5, 1000);
  // Each till has its own key. With a shared key the later requests would be replays or "being
  // saved" refusals and would not compete for the stock.
  auto replies = in_parallel(20, [&](int i) {
    return sell({{"item_id", cover}, {"unit_price", 1500}}, nullptr, {fmt::format("idempotency-key: parallel-{:04}", i)});
  });
  // All fifteen losers must report 0 left. Every sale takes one unit, so a take can fail only
  // after the fifth win; another number would mean a refusal based on a stale count.
  EXPECT_EQ(count_replies(replies), (ReplyCounts{{{200, ""}, 5}, {{422, available("كفر", 0)}, 15}}));
  EXPECT_EQ(quantity_of(cover), 0);
  EXPECT_EQ(server.count("sales"), 5);
  // One move for each saved sale: the fifteen refusals left none.
  EXPECT_EQ(server.count("stock_moves", "kind = 'sale'"), 5);
}

// --- Invoices ----------------------------------------------------------------

using SalesInvoices = SalesFixture;

// The checks on the invoice as a whole: payment method, number of lines, amount paid now, repeated
// phones and the sum of the lines. Most cases break one rule; the two that break more show which
// answer comes first.
TEST_F(SalesInvoices, ChecksBeforeAnyWriteInOrder) {
  const std::int64_t cover = item("كفر", 5, 1000);
  const std::int64_t ph = phone("356938035643809");
  const Json line{{"item_id", cover}, {"unit_price", 1}};
  Json hundred = Json::array();
  // Starts at 101 lines, one above the limit. After the refusal has been checked, one line is
  // removed and the same array serves as the largest invoice accepted.
  for (int i = 0; i < 101; ++i) hundred.push_back(line);
  struct Case {
    const char* what;
    Json body;
    std::string error;
  };
  // An empty invoice with a negative payment is told about its lines. The repeated phone is
  // reported ahead of the negative price between its two lines, so that check looks across the
  // lines before they are judged one by one. In the last case each line of
  // 5,000,000,000,000,000,000 fits in 64 bits, but the sum of 10,000,000,000,000,000,000 is past
  // the limit of about 9,223,372,036,854,775,807.
  const std::vector<Case> cases = {
      {"payment in capitals", {{"lines", {line}}, {"payment", "Credit"}}, kBadPayment},
      {"no lines before a negative paid_now", {{"lines", Json::array()}, {"paid_now", -1}},
       "أضف صنفًا واحدًا على الأقل إلى الفاتورة"},
      {"101 lines", {{"lines", hundred}}, "الفاتورة تتسع لـ 100 سطر؛ قسّمها على فاتورتين"},
      {"negative paid_now on cash", {{"lines", {line}}, {"paid_now", -1}}, kNegative},
      {"paid_now on cash", {{"lines", {line}}, {"paid_now", 5}}, "الواصل يُكتب للبيع بالآجل فقط"},
      {"one phone on two lines, another line bad too",
       {{"lines", {{{"phone_id", ph}, {"unit_price", 1}}, {{"item_id", cover}, {"unit_price", -5}},
                   {{"phone_id", ph}, {"unit_price", 1}}}}},
       "الجهاز نفسه مكرر في الفاتورة؛ احذف السطر الزائد"},
      {"two lines whose total passes 64 bits",
       {{"lines", {{{"item_id", cover}, {"unit_price", 5'000'000'000'000'000'000}},
                   {{"item_id", cover}, {"unit_price", 5'000'000'000'000'000'000}}}}},
       kSumTooLarge},
  };
  const Json before = snapshot();
  for (const Case& c : cases) {
    auto reply = invoice(c.body);
    EXPECT_EQ(reply.status, 422) << c.what << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.error) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  hundred.erase(hundred.begin());
  // The hundred lines sell one cover each, so the original stock of 5 would run out at the sixth
  // line.
  server.exec("UPDATE items SET quantity = 100 WHERE id = ?1", cover);
  auto full = invoice({{"lines", hundred}});
  EXPECT_EQ(full.status, 200) << full.body;
  EXPECT_EQ(full.json()["lines"].size(), 100u);
}

// A failure on the third line of a credit invoice leaves no invoice, line,
// move, stock change, customer or debt, and uses no receipt number.
TEST_F(SalesInvoices, FailedLineLeavesNothingAndKeepsTheNumber) {
  const std::int64_t cover = item("كفر", 5, 1000);
  const std::int64_t strap = item("حزام", 2, 500);
  auto first = invoice({{"lines", {{{"item_id", cover}, {"unit_price", 1500}}}}});
  ASSERT_EQ(first.status, 200) << first.body;
  // The invoice's id is also its receipt number, which makes a skipped number visible as a gap
  // between ids.
  const std::int64_t first_no = first.json()["id"].get<std::int64_t>();

  const Json before = snapshot();
  // The first two lines succeed before the third fails: the covers are taken, one strap goes and
  // leaves 1, and the last line asks for 2. The refusal naming 1 proves that the earlier lines had
  // really run and were then undone.
  auto failed = invoice({{"lines",
                          {{{"item_id", cover}, {"quantity", 2}, {"unit_price", 1500}},
                           {{"item_id", strap}, {"unit_price", 900}},
                           {{"item_id", strap}, {"quantity", 2}, {"unit_price", 900}}}},
                         {"payment", "credit"},
                         {"new_customer", {{"name", "أحمد"}}},
                         {"new_debt", {{"plan", "open"}}}});
  EXPECT_EQ(failed.status, 422);
  EXPECT_EQ(error_of(failed), available("حزام", 1));
  EXPECT_EQ(snapshot(), before);

  auto next = invoice({{"lines", {{{"item_id", strap}, {"unit_price", 900}}}}});
  ASSERT_EQ(next.status, 200) << next.body;
  // The next saved invoice follows the first directly. The failed one between them must not have
  // used up an id, which the table snapshot can't show.
  EXPECT_EQ(next.json()["id"], first_no + 1);
}

// The document a new invoice answers is, byte for byte, what the invoice
// view shows for it afterwards.
TEST_F(SalesInvoices, AnswerEqualsTheViewByteForByte) {
  const std::int64_t cover = item("كفر", 5, 1000);
  const std::int64_t ph = phone("356938035643809");
  const std::int64_t seller = person("علي");
  server.exec("INSERT INTO meta (key, value) VALUES ('shop_phone', '07700000000')");
  // One item line and one phone line, since the two fill different fields of the document. The
  // invoice's note has blanks around it to show that it is trimmed.
  auto made = invoice({{"lines", {{{"item_id", cover}, {"quantity", 2}, {"unit_price", 1500}},
                                  {{"phone_id", ph}, {"unit_price", 450'000}}}},
                       {"seller_id", seller},
                       {"note", "  زبون دائم "}});
  ASSERT_EQ(made.status, 200) << made.body;
  const Json doc = made.json();
  const std::int64_t id = doc["id"].get<std::int64_t>();
  auto view = server.send("GET", fmt::format("/api/sales/invoices/{}", id), viewer);
  ASSERT_EQ(view.status, 200) << view.body;
  // The bodies are compared as text, which is stricter than comparing parsed JSON: the order of
  // keys has to match as well. The viewer reads what the employee made, so the document does not
  // depend on who asks.
  EXPECT_EQ(view.body, made.body);

  // Two covers at 1,500 and the phone at 450,000 make 453,000.
  EXPECT_EQ(doc["total"], 3000 + 450'000);
  EXPECT_EQ(doc["payment"], "cash");
  EXPECT_EQ(doc["paid_now"], 0);
  EXPECT_EQ(doc["note"], "زبون دائم");
  EXPECT_EQ(doc["seller_name"], "علي");
  EXPECT_EQ(doc["entered_by"], "employee name");
  EXPECT_EQ(doc["shop_phone"], "07700000000");
  // The fields of a credit invoice are present and null on a cash one, so a reader of the document
  // can count on the keys.
  for (const char* key : {"customer_id", "customer_name", "customer_phone", "debt_id", "payment_id"}) {
    EXPECT_TRUE(doc[key].is_null()) << key;
  }
  ASSERT_EQ(doc["lines"].size(), 2u);
  // An item's line carries its name and unit and a null IMEI. A phone's line is labelled with
  // brand and model, has no unit and carries the IMEI.
  EXPECT_EQ(doc["lines"][0]["label"], "كفر");
  EXPECT_EQ(doc["lines"][0]["unit"], "piece");
  EXPECT_TRUE(doc["lines"][0]["imei"].is_null());
  EXPECT_EQ(doc["lines"][1]["label"], "Samsung A54");
  EXPECT_TRUE(doc["lines"][1]["unit"].is_null());
  EXPECT_EQ(doc["lines"][1]["imei"], "356938035643809");
  // The trimmed note is copied onto both sale rows, not kept on the invoice alone.
  EXPECT_EQ(server.count("sales", fmt::format("invoice_id = {} AND note = 'زبون دائم'", id)), 2);

  // The whole invoice gives one audit entry under its own entity name, and its `after` is the full
  // document with the lines inside.
  auto audited = server.rows("SELECT entity, after FROM audit_log WHERE action = 'sale.invoice'");
  ASSERT_EQ(audited.size(), 1u);
  EXPECT_EQ(audited[0]["entity"], "sale_invoice");
  EXPECT_EQ(Json::parse(audited[0]["after"].get<std::string>()), doc);
}

// Covers what the view adds after the sale: shop details read when the document is shown, and what
// has come back from each line since.
TEST_F(SalesInvoices, ViewShowsShopDefaultsReturnsAndRefusals) {
  const std::int64_t cover = item("كفر", 5, 1000);
  auto made = invoice({{"lines", {{{"item_id", cover}, {"quantity", 3}, {"unit_price", 1000}}}}});
  ASSERT_EQ(made.status, 200);
  const std::int64_t id = made.json()["id"].get<std::int64_t>();
  const std::int64_t line = made.json()["lines"][0]["id"].get<std::int64_t>();
  const std::string path = fmt::format("/api/sales/invoices/{}", id);
  // Both shop settings are removed, so the view has to fall back: to a built-in name for the shop
  // and to an empty phone.
  server.exec("DELETE FROM meta WHERE key IN ('shop_name', 'shop_phone')");
  ASSERT_EQ(give_back(line, {{"quantity", 1}, {"reason", "عيب"}}).status, 200);
  // A single sale never shows on an invoice.
  ASSERT_EQ(sell({{"item_id", cover}, {"unit_price", 1}}).status, 200);

  auto view = server.send("GET", path, employee).json();
  EXPECT_EQ(view["shop_name"], "Dremo Vevud");
  EXPECT_EQ(view["shop_phone"], "");
  ASSERT_EQ(view["lines"].size(), 1u);
  // Quantity and total stay as sold, 3 for 3,000. What came back stands beside them: 1 unit, 1,000
  // in price and 1,000 in cost. `returned` stays 0 because part of the line is still out.
  EXPECT_EQ(view["lines"][0]["quantity"], 3);
  EXPECT_EQ(view["lines"][0]["total"], 3000);
  EXPECT_EQ(view["lines"][0]["returned"], 0);
  EXPECT_EQ(view["lines"][0]["returned_quantity"], 1);
  EXPECT_EQ(view["lines"][0]["returned_amount"], 1000);
  EXPECT_EQ(view["lines"][0]["returned_cost"], 1000);
  // A name stored as empty is shown empty. The built-in name is for a missing setting, not for a
  // blank one.
  server.exec("INSERT INTO meta (key, value) VALUES ('shop_name', '')");
  EXPECT_EQ(server.send("GET", path, employee).json()["shop_name"], "");

  // An id that is a number but unknown answers 404; one that is not a number answers 400. An
  // account without a token gets 401.
  EXPECT_EQ(server.send("GET", "/api/sales/invoices/999", employee).status, 404);
  EXPECT_EQ(server.send("GET", "/api/sales/invoices/abc", employee).status, 400);
  EXPECT_EQ(server.send("GET", path, TestServer::Account{}).status, 401);
  // A locked clock stops saves, not reads: an invoice can still be shown while the date is in
  // doubt.
  lock_clock();
  EXPECT_EQ(server.send("GET", path, employee).status, 200);
}

// --- Sales of a day ----------------------------------------------------------

using SalesOfDay = SalesFixture;

// Builds a day out of a single sale, a credit invoice of two lines and a partial return, with one
// more sale a minute before midnight that belongs to the day before.
TEST_F(SalesOfDay, ListsTheDayNewestFirstWithReturns) {
  const std::int64_t cover = item("كفر", 20, 1000);
  const std::int64_t ph = phone("356938035643809");
  server.clock().set(*parse_rfc3339("2026-06-15T23:59:00+03:00"));
  const std::int64_t late = sold({{"item_id", cover}, {"unit_price", 1}});
  // Sessions end after 12 idle hours: the other tills are seen at night too.
  for (const auto* who : {&viewer, &supervisor}) ASSERT_EQ(server.send("GET", "/api/sales", *who).status, 200);
  // Just after local midnight (still the 15th in UTC) the list is the new day's.
  server.clock().set(*parse_rfc3339("2026-06-16T00:00:30+03:00"));
  // 00:00:30 at +03:00 is 21:00:30 UTC on the 15th. A list whose day was taken in UTC would still
  // show the late sale here.
  EXPECT_EQ(server.send("GET", "/api/sales", viewer).body, "[]");
  const std::int64_t first = sold({{"item_id", cover}, {"quantity", 2}, {"unit_price", 1000}});
  const std::int64_t seller = person("علي");
  // The phone is the first line and the cover the second, so newest first must list them the other
  // way round.
  auto inv = invoice({{"lines", {{{"phone_id", ph}, {"unit_price", 5}}, {{"item_id", cover}, {"unit_price", 7}}}},
                      {"payment", "credit"},
                      {"seller_id", seller},
                      {"new_customer", {{"name", "أحمد"}}},
                      {"new_debt", {{"plan", "open"}}}});
  ASSERT_EQ(inv.status, 200) << inv.body;
  ASSERT_EQ(give_back(first, {{"quantity", 1}, {"reason", "عيب"}}).status, 200);

  auto today = server.send("GET", "/api/sales", viewer);
  ASSERT_EQ(today.status, 200) << today.body;
  const Json list = today.json();
  // Two invoice lines and the single sale. The return adds no entry of its own; it shows in the
  // returned fields of the sale it belongs to.
  ASSERT_EQ(list.size(), 3u);
  // The invoice's last line first, then its first, then the single sale.
  EXPECT_EQ(list[0]["label"], "كفر");
  EXPECT_EQ(list[1]["label"], "Samsung A54");
  EXPECT_EQ(list[1]["imei"], "356938035643809");
  EXPECT_TRUE(list[1]["unit"].is_null());
  EXPECT_EQ(list[0]["invoice_id"], list[1]["invoice_id"]);
  // A credit line shows the customer of its debt, and its seller.
  for (const Json& line : {list[0], list[1]}) {
    EXPECT_EQ(line["debt_id"], inv.json()["debt_id"]);
    EXPECT_EQ(line["customer_id"], inv.json()["customer_id"]);
    EXPECT_EQ(line["customer_name"], "أحمد");
    EXPECT_EQ(line["seller_name"], "علي");
    EXPECT_EQ(line["payment"], "credit");
  }
  EXPECT_EQ(list[2]["id"], first);
  EXPECT_TRUE(list[2]["invoice_id"].is_null());
  EXPECT_EQ(list[2]["returned_quantity"], 1);
  EXPECT_EQ(list[2]["returned_amount"], 1000);
  EXPECT_EQ(list[2]["returned_cost"], 1000);
  for (const char* key : {"debt_id", "customer_id", "customer_name", "seller_name"}) {
    EXPECT_TRUE(list[2][key].is_null()) << key;
  }
  // These keys are left out altogether, not sent as null. The list gives labels and names in place
  // of the ids.
  for (const char* key : {"item_id", "phone_id", "seller_id", "created_by"}) {
    EXPECT_FALSE(list[2].contains(key)) << key;
  }

  auto yesterday = server.send("GET", "/api/sales?day=2026-06-15", viewer).json();
  ASSERT_EQ(yesterday.size(), 1u);
  EXPECT_EQ(yesterday[0]["id"], late);
  // The day is matched as it is written. Another spelling of the same date is neither corrected
  // nor refused, it just finds no sales and answers an empty list.
  for (const char* day : {"2026-6-16", "2026%2F06%2F16", "+2026-06-16", "", "x"}) {
    auto other = server.send("GET", fmt::format("/api/sales?day={}", day), viewer);
    EXPECT_EQ(other.status, 200) << day;
    EXPECT_EQ(other.body, "[]") << day;
  }
  // The same parameter given twice is refused, even when both values agree.
  EXPECT_EQ(server.send("GET", "/api/sales?day=2026-06-16&day=2026-06-16", viewer).status, 400);
  EXPECT_EQ(server.send("GET", "/api/sales", TestServer::Account{}).status, 401);
}

// A SQLite trace callback, called as a statement finishes, with the statement as its third
// argument. It adds that statement's full-scan steps to the counter handed over at registration,
// so several statements add up. The final 1 resets the statement's own count, so a reused
// statement is not counted twice.
int count_full_scan_steps(unsigned, void* counter, void* stmt, void*) {
  *static_cast<int*>(counter) += sqlite3_stmt_status(static_cast<sqlite3_stmt*>(stmt), SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
  return 0;
}

// A long-running shop: the day's lines are looked up by their time, not
// found by reading every sale ever made; the rows are the same either way.
TEST_F(SalesOfDay, FindsTheDayWithoutReadingEverySale) {
  const std::int64_t cover = item("كفر", 20, 1000);
  // The first sale runs at the test server's starting time, the second one second before the day
  // ends. Together with the rows added below they cover both edges of the day.
  const std::int64_t noon = sold({{"item_id", cover}, {"unit_price", 1}});
  server.clock().set(*parse_rfc3339("2026-06-15T23:59:59+03:00"));
  const std::int64_t late = sold({{"item_id", cover}, {"unit_price", 1}});
  // Copies the late sale 3,000 times, 750 for each remainder of i by 4: the last second of the day
  // before, the first moment of the day after, a bare date and the day's own midnight. The last
  // two belong to the day, which makes 1,500. The rows go straight into the table, so they take no
  // stock.
  server.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)\n"
      "INSERT INTO sales (item_id, quantity, unit_price, total, cost, profit, payment, created_by, created_at)\n"
      "SELECT item_id, quantity, unit_price, total, cost, profit, payment, created_by,\n"
      "       CASE i % 4 WHEN 0 THEN '2026-06-14T23:59:59+03:00' WHEN 1 THEN '2026-06-16T00:00:00+03:00'\n"
      "                  WHEN 2 THEN '2026-06-15' ELSE '2026-06-15T00:00:00+03:00' END\n"
      "FROM sales, n WHERE sales.id = ?1",
      late);

  // The function is called directly on this connection and the trace is set on the same one, so
  // requests served over other connections are not counted.
  auto c = server.db();
  int full_scan_steps = 0;
  sqlite3_trace_v2(c->handle(), SQLITE_TRACE_PROFILE, count_full_scan_steps, &full_scan_steps);
  auto lines = sales::sales_of_day(*c, "2026-06-15");
  // Tracing is switched off before the result is checked, so the calls further down add nothing to
  // the counter.
  sqlite3_trace_v2(c->handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(lines);
  EXPECT_EQ(full_scan_steps, 0);
  // Newest first: the 1,500 rows of the day stored last, then the two sales.
  ASSERT_EQ(lines->size(), 1502u);
  // The copies have times earlier than this sale, midnight or no time at all, and still stand
  // before it. The order follows the ids, that is, the order of saving, not the written time.
  EXPECT_EQ((*lines)[1500]["id"], late);
  EXPECT_EQ((*lines)[1501]["id"], noon);
  // Several of these are beginnings of stored times: "2026-06-15T" starts many rows of the day.
  // Matching by prefix would find them; only a full date may. The last one is a byte that is not
  // valid UTF-8 and must give an empty list, not an error.
  for (const char* day : {"", "2026-06-1", "2026-06-15T", "\xff"}) {
    SCOPED_TRACE(day);
    auto none = sales::sales_of_day(*c, day);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 0u);
  }
}

// --- Returns -----------------------------------------------------------------

using SalesReturns = SalesFixture;

// A line returned a unit at a time: the amounts add up to the total, the
// costs to the cost, and only the last return marks the line.
TEST_F(SalesReturns, PartsAddUpToTheSale) {
  const std::int64_t cover = item("كفر", 3, 0);
  // The cost is set by SQL, so the sale made next costs 3 × 101 = 303 and each unit returned
  // brings back exactly 101.
  server.exec("UPDATE items SET unit_cost = 101 WHERE id = ?1", cover);
  const std::int64_t sale = sold({{"item_id", cover}, {"quantity", 3}, {"unit_price", 1000 / 3 + 1}});
  // The sale was saved with 3 × 334 = 1,002. It is set to 1,000, which does not divide by 3, so
  // that the rounding of the shares shows.
  server.exec("UPDATE sales SET total = 1000 WHERE id = ?1", sale);

  std::vector<std::int64_t> amounts;
  for (int i = 0; i < 3; ++i) {
    auto reply = give_back(sale, {{"quantity", 1}, {"reason", " عيب "}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json out = reply.json();
    amounts.push_back(out["return"]["amount"].get<std::int64_t>());
    EXPECT_EQ(out["return"]["refund"], "cash");
    EXPECT_EQ(out["return"]["reason"], "عيب");
    EXPECT_EQ(out["return"]["cost"], 101);
    // The line counts as returned, with a time, only after the third unit. Until then a partial
    // return leaves both fields as they were.
    EXPECT_EQ(out["sale"]["returned"], i == 2 ? 1 : 0);
    EXPECT_EQ(out["sale"]["returned_at"].is_null(), i != 2);
    EXPECT_FALSE(out["legacy_credit"].get<bool>());
    for (const char* key : {"debt", "debt_before", "given_back", "excess_needed"}) EXPECT_TRUE(out[key].is_null());
  }
  // A third of 1,000 truncates to 333. The last return takes what is left, 1,000 - 666 = 334, so
  // the customer gets back the full amount and not 999.
  EXPECT_EQ(amounts, (std::vector<std::int64_t>{333, 333, 334}));
  EXPECT_EQ(quantity_of(cover), 3);
  EXPECT_EQ(unit_cost_of(cover), 101);
  // Each return adds its own mark to the sale's note. A partial one carries its quantity, the one
  // that finishes the line does not.
  EXPECT_EQ(server.scalar<std::string>("SELECT note FROM sales WHERE id = ?1", sale),
            "(مرتجع 1: عيب) (مرتجع 1: عيب) (مرتجع: عيب)");
  EXPECT_EQ(server.rows("SELECT kind, quantity, unit_cost, note FROM stock_moves WHERE kind = 'return'"),
            Json::array({{{"kind", "return"}, {"quantity", 1}, {"unit_cost", 101},
                          {"note", fmt::format("return:{} عيب", sale)}},
                         {{"kind", "return"}, {"quantity", 1}, {"unit_cost", 101},
                          {"note", fmt::format("return:{} عيب", sale)}},
                         {{"kind", "return"}, {"quantity", 1}, {"unit_cost", 101},
                          {"note", fmt::format("return:{} عيب", sale)}}}));
  EXPECT_EQ(server.count("audit_log", "action = 'sale.return'"), 3);

  // Nothing is left to return, so the route for the whole line refuses as well, with the text for
  // a sale already returned.
  auto again = give_back(sale, {{"reason", "x"}}, nullptr, "return");
  EXPECT_EQ(again.status, 422);
  EXPECT_EQ(error_of(again), kReturnedAlready);
}

// Components and the phone come back only with the return that takes the
// rest; goods come back at the cost they left at, into the average.
TEST_F(SalesReturns, ComponentsAndPhoneComeBackWithTheRest) {
  // The sale's cost is 2 × 100 + 40 = 240. The perfume's cost is then moved to 101, so that the
  // cost at the time of sale and the present one can be told apart.
  const std::int64_t perfume = item("عطر", 4, 100, "perfume");
  const std::int64_t bottle = item("قنينة", 1, 40);
  const std::int64_t sale = sold({{"item_id", perfume},
                                  {"quantity", 2},
                                  {"unit_price", 500},
                                  {"components", {{{"item_id", bottle}, {"quantity", 1}}}}});
  server.exec("UPDATE items SET unit_cost = 101 WHERE id = ?1", perfume);  // 2 units now at 101

  auto part = give_back(sale, {{"quantity", 1}, {"reason", "r"}});
  ASSERT_EQ(part.status, 200) << part.body;
  EXPECT_EQ(part.json()["return"]["cost"], 100);
  // Two units in stock at 101 and one coming back at 100 make 302 over 3 units. Adding 1, half of
  // 3 rounded down, rounds to the nearest: 303 / 3 = 101, where plain division would give 100.
  EXPECT_EQ(unit_cost_of(perfume), (2 * 101 + 100 + 1) / 3);
  // The bottle belongs to the sale as a whole, and one perfume is still out, so it stays out too.
  EXPECT_EQ(quantity_of(bottle), 0);

  auto rest = give_back(sale, {{"reason", "r"}}, nullptr, "return");
  ASSERT_EQ(rest.status, 200) << rest.body;
  EXPECT_EQ(rest.json()["returned"], 1);  // the whole return answers the sale row
  EXPECT_EQ(quantity_of(perfume), 4);
  // The last return brings the bottle back at the 40 it left at. The two returns cost 100 and 100
  // + 40, which is the sale's 240.
  EXPECT_EQ(quantity_of(bottle), 1);
  EXPECT_EQ(unit_cost_of(bottle), 40);
  // The costs of all returns add up to the sale's cost.
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT sum(cost) FROM sale_returns WHERE sale_id = ?1", sale), 240);

  const std::int64_t ph = phone("356938035643809");
  const std::int64_t case_item = item("غطاء", 1, 10);
  const std::int64_t phone_sale =
      sold({{"phone_id", ph}, {"unit_price", 400'000}, {"components", {{{"item_id", case_item}, {"quantity", 1}}}}});
  // No quantity is sent, so the route for partial returns takes everything left. The cost is the
  // phone's 300,000 and the case's 10.
  auto back = give_back(phone_sale, {{"reason", "r"}});
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.json()["return"]["amount"], 400'000);
  EXPECT_EQ(back.json()["return"]["cost"], 300'010);
  EXPECT_EQ(phone_status(ph), "in_stock");
  EXPECT_EQ(quantity_of(case_item), 1);
}

// The cases follow the order of the checks: the choice for the excess, the sale, the quantity,
// then the reason.
TEST_F(SalesReturns, RefusalsInOrder) {
  const std::int64_t cover = item("كفر", 5, 1000);
  const std::int64_t sale = sold({{"item_id", cover}, {"quantity", 2}, {"unit_price", 1000}});
  struct Case {
    const char* what;
    std::int64_t sale;
    Json body;
    long status;
    std::string error;
  };
  // The first case names a sale that does not exist, which alone would be a 404; the bad excess is
  // reported instead. Of the 2 units sold, 3 is too many, and the largest 64-bit number gets the
  // same plain refusal, so the comparison must not depend on a sum that could wrap.
  const std::vector<Case> cases = {
      {"excess in capitals, before the sale is read", 999, {{"reason", "r"}, {"excess", "Cash"}}, 422, kBadExcess},
      {"unknown sale", 999, {{"reason", "r"}}, 404, "غير موجود"},
      {"zero quantity", sale, {{"reason", "r"}, {"quantity", 0}}, 422, kRuleQuantity},
      {"above what is left", sale, {{"reason", "r"}, {"quantity", 3}}, 422, "بقي من هذا البيع 2 فقط"},
      {"a quantity that would overflow the returned sum", sale, {{"reason", "r"}, {"quantity", kMax}}, 422,
       "بقي من هذا البيع 2 فقط"},
      {"blank reason", sale, {{"reason", "  "}}, 422, kReasonRequired},
  };
  const Json before = snapshot();
  for (const Case& c : cases) {
    auto reply = give_back(c.sale, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.error) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  // Body refusals come before the permission check, in plain text.
  auto no_reason = give_back(sale, {{"quantity", 1}}, &employee);
  // The employee may not return goods, but the missing field is met first: 422 and not 403.
  EXPECT_EQ(no_reason.status, 422);
  EXPECT_NE(no_reason.body.find("missing field `reason`"), std::string::npos) << no_reason.body;
  EXPECT_EQ(server.send("POST", "/api/sales/abc/returns", supervisor, Json{{"reason", "r"}}).status, 400);
  // The array form of the bodies.
  auto as_array = give_back(sale, Json::array({1, "r", nullptr}));
  // The fields stand in a fixed order: quantity, reason, excess for a partial return, and reason,
  // excess for a whole one. The order is therefore part of what the routes accept. This one takes
  // 1 of the 2 units, and the next takes the rest.
  EXPECT_EQ(as_array.status, 200) << as_array.body;
  auto whole_array = give_back(sale, Json::array({"r", nullptr}), nullptr, "return");
  EXPECT_EQ(whole_array.status, 200) << whole_array.body;
}

// R15: a share of a total near the 64-bit limit is taken in 128 bits.
TEST_F(SalesReturns, LargeTotalsShareExactly) {
  const std::int64_t watch = item("ساعة", 3, 0, "watch");
  // The total is 9,000,000,000,000,000,000, just inside 64 bits. The share for 2 units multiplies
  // it by 2 before dividing by 3, and that product of 18,000,000,000,000,000,000 no longer fits;
  // the result of 6,000,000,000,000,000,000 does.
  const std::int64_t sale = sold({{"item_id", watch}, {"quantity", 3}, {"unit_price", 3'000'000'000'000'000'000}});
  auto two = give_back(sale, {{"quantity", 2}, {"reason", "r"}});
  ASSERT_EQ(two.status, 200) << two.body;
  EXPECT_EQ(two.json()["return"]["amount"], 6'000'000'000'000'000'000);
  auto one = give_back(sale, {{"quantity", 1}, {"reason", "r"}});
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.json()["return"]["amount"], 3'000'000'000'000'000'000);
}

// Five units are sold so that the refusals, the preview and the returns after them are decided by
// permission and not by running out of goods.
TEST_F(SalesReturns, NeedsTheReturnPermissionOrOneApproval) {
  const std::int64_t cover = item("كفر", 5, 1000);
  const std::int64_t sale = sold({{"item_id", cover}, {"quantity", 5}, {"unit_price", 1000}});
  // The permission is checked before the reason.
  for (const char* route : {"returns", "return", "returns/preview"}) {
    // The reason is blank, which a real return refuses with 422, so a 403 here shows that the
    // permission is checked earlier. The preview needs the permission as well.
    auto refused = give_back(sale, {{"reason", " "}}, &employee, route);
    EXPECT_EQ(refused.status, 403) << route;
    // The refusal names the permission that is missing, the same name the approval below is made
    // for.
    EXPECT_EQ(refused.json().value("perm", ""), "sales.return") << route;
    EXPECT_EQ(give_back(sale, {{"reason", "r"}}, &viewer, route).status, 403) << route;
  }
  EXPECT_EQ(server.count("sale_returns"), 0);

  // A preview carrying the approval does not use it up.
  const std::string token = approval(employee);
  auto preview = give_back(sale, {{"quantity", 1}, {"reason", "r"}}, &employee, "returns/preview",
                           {"x-approval: " + token});
  ASSERT_EQ(preview.status, 200) << preview.body;
  // The preview was let through by the approval and still left it unused, so the real return can
  // be sent with the same token.
  EXPECT_EQ(server.count("approvals", "used_at IS NULL"), 1);

  // Two returns sent at once with one approval: one is saved.
  std::vector<long> statuses;
  // Neither request has an idempotency key, so they are two separate returns. Four or five units
  // remain at each step, so stock left on the sale can't be what stops the second; the approval
  // must.
  for (const auto& reply : in_parallel(2, [&](int) {
         return give_back(sale, {{"quantity", 1}, {"reason", "r"}}, &employee, "returns", {"x-approval: " + token});
       })) {
    statuses.push_back(reply.status);
  }
  // Which request wins is not fixed, so the statuses are sorted. The loser is held only to a
  // refusal in the 400 range, as its exact code may depend on how the two meet.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses[0], 200);
  EXPECT_GE(statuses[1], 400);
  EXPECT_LT(statuses[1], 500);
  EXPECT_EQ(server.count("sale_returns"), 1);
  // The return is saved under the employee's request, and the audit entry records whose approval
  // allowed it.
  auto after = Json::parse(server.scalar<std::string>("SELECT after FROM audit_log WHERE action = 'sale.return'"));
  EXPECT_EQ(after["approved_by"], "admin");
  EXPECT_EQ(give_back(sale, {{"quantity", 1}, {"reason", "r"}}, &employee, "returns", {"x-approval: " + token}).status,
            422);
}

// The preview answers what the return would and leaves the database as it
// was: stock, returns, moves, audit.
TEST_F(SalesReturns, PreviewChangesNothing) {
  const std::int64_t cover = item("كفر", 5, 1000);
  const std::int64_t sale = sold({{"item_id", cover}, {"quantity", 3}, {"unit_price", 1000}});
  const Json before = snapshot();
  // A blank reason is accepted here, though the return itself refuses it: the amounts can be shown
  // before the reason is written.
  auto preview = give_back(sale, {{"quantity", 2}, {"reason", " "}}, nullptr, "returns/preview",
                           {"idempotency-key: preview-key-0001"});
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(snapshot(), before);
  const Json seen = preview.json();
  EXPECT_EQ(seen["return"]["amount"], 2000);
  EXPECT_EQ(seen["return"]["reason"], "");
  // Two of the three units would come back, so even after the return the line is not marked
  // returned.
  EXPECT_EQ(seen["sale"]["returned"], 0);
  // A preview sent again with its key gets its first answer back.
  auto replayed = give_back(sale, {{"quantity", 2}, {"reason", " "}}, nullptr, "returns/preview",
                            {"idempotency-key: preview-key-0001"});
  EXPECT_EQ(replayed.body, preview.body);
  EXPECT_EQ(replayed.header("idempotent-replay"), "true");

  // The real return has a key of its own. With the preview's key it would ask for an answer that
  // is already stored for another request.
  auto real = give_back(sale, {{"quantity", 2}, {"reason", "r"}}, nullptr, "returns",
                        {"idempotency-key: return-key-0001"});
  ASSERT_EQ(real.status, 200);
  Json applied = real.json();
  EXPECT_EQ(applied["return"]["amount"], seen["return"]["amount"]);
  EXPECT_EQ(applied["return"]["cost"], seen["return"]["cost"]);
  // The preview showed the id the return then received, so the previewed row was undone together
  // with its number.
  EXPECT_EQ(applied["return"]["id"], seen["return"]["id"]);
  // The same return sent again with its key gives back the money once.
  auto twice = give_back(sale, {{"quantity", 2}, {"reason", "r"}}, nullptr, "returns",
                         {"idempotency-key: return-key-0001"});
  EXPECT_EQ(twice.body, real.body);
  EXPECT_EQ(twice.header("idempotent-replay"), "true");
  EXPECT_EQ(server.count("sale_returns"), 1);
  // 5 - 3 + 2 = 4: the preview, its replay and the replay of the return added no stock.
  EXPECT_EQ(quantity_of(cover), 4);

  // One unit is still left to return, so the refusal comes from the clock. The preview is stopped
  // too, although it leaves nothing saved.
  lock_clock();
  for (const char* route : {"returns", "return", "returns/preview"}) {
    auto locked = give_back(sale, {{"reason", "r"}}, nullptr, route);
    EXPECT_EQ(locked.status, 423) << route;
    EXPECT_EQ(error_of(locked), kClockLocked) << route;
  }
}

// --- Credit sales and returns ---------------------------------------------

using SalesCredit = SalesFixture;

const std::string kNeedsCustomer = "البيع بالآجل يحتاج اسم الزبون";
const std::string kChooseDebt = "اختر: دين جديد أو إضافة على دين قائم للزبون";
const std::string kAmountNotPositive = "المبلغ يجب أن يكون أكبر من صفر";

// The smallest new debt the server accepts here, for tests where the terms of payment do not
// matter.
Json open_debt() { return Json{{"plan", "open"}}; }

TEST_F(SalesCredit, NewDebtTakesItsKindAndDescriptionFromTheGoods) {
  const std::int64_t watch = item("ساعة", 5, 10'000, "watch");
  const std::int64_t perfume = item("عطر", 5, 5'000, "perfume");
  const std::int64_t ph = phone("356938035643809");
  const std::int64_t ph2 = phone("356938035643817");
  const std::int64_t box = item("علبة", 5, 100, "box");

  // The kind is sent as blanks and counts as not given, so it is taken from the goods. The blanks
  // around the customer's name are removed as well.
  auto single = sell({{"item_id", watch}, {"quantity", 2}, {"unit_price", 25'000}, {"payment", "credit"},
                      {"new_customer", {{"name", " أحمد "}, {"phone", "0770"}}},
                      {"new_debt", {{"plan", "open"}, {"kind", "  "}, {"down_payment", 5'000}}}});
  ASSERT_EQ(single.status, 200) << single.body;
  const Json row = single.json();
  ASSERT_TRUE(row["debt_id"].is_number_integer());
  auto debt = server.rows("SELECT customer_id, kind, description, total, down_payment FROM debts WHERE id = ?1",
                          row["debt_id"].get<std::int64_t>())[0];
  EXPECT_EQ(debt["kind"], "ساعات");
  EXPECT_EQ(debt["description"], "ساعة × 2");
  EXPECT_EQ(debt["total"], 50'000);
  EXPECT_EQ(debt["down_payment"], 5'000);  // a single sale keeps the down payment it sent
  EXPECT_EQ(server.scalar<std::string>("SELECT name FROM customers WHERE id = ?1", debt["customer_id"].get<std::int64_t>()), "أحمد");
  // A down payment is a field of the debt, not a row among the payments.
  EXPECT_EQ(server.count("payments"), 0);
  auto audited = Json::parse(server.scalar<std::string>("SELECT after FROM audit_log WHERE action = 'sale.create'"));
  EXPECT_EQ(audited["debt_id"], row["debt_id"]);
  // The setup's item and phone entries are filtered out. What stays shows the order of the work:
  // the customer has to exist before the debt, and the debt before the sale that carries its id.
  EXPECT_EQ(server.rows("SELECT action FROM audit_log WHERE action <> 'item.create' AND action <> 'phone.create' "
                        "ORDER BY seq"),
            Json::parse(R"([{"action":"customer.create"},{"action":"debt.create"},{"action":"sale.create"}])"));
  const std::int64_t customer = debt["customer_id"].get<std::int64_t>();

  struct Case {
    const char* what;
    Json lines;
    std::string kind;
    std::string description;
  };
  // One category gives its own kind, as with the phones; a mixture gives the general one, and so
  // does a box alone. The description joins the labels in line order and adds the quantity only
  // where it is above 1.
  const std::vector<Case> cases = {
      {"a watch and a perfume",
       {{{"item_id", watch}, {"unit_price", 100}}, {{"item_id", perfume}, {"quantity", 2}, {"unit_price", 100}}},
       "أخرى", "ساعة، عطر × 2"},
      {"phones only", {{{"phone_id", ph}, {"unit_price", 100}}, {{"phone_id", ph2}, {"unit_price", 100}}}, "موبايل",
       "Samsung A54، Samsung A54"},
      {"boxes", {{{"item_id", box}, {"unit_price", 100}}}, "أخرى", "علبة"},
  };
  for (const Case& c : cases) {
    // Both customer fields: the existing customer is used.
    auto reply = invoice({{"lines", c.lines}, {"payment", "credit"}, {"customer_id", customer},
                          {"new_customer", {{"name", "غيره"}}}, {"new_debt", open_debt()}});
    ASSERT_EQ(reply.status, 200) << c.what << ": " << reply.body;
    const Json doc = reply.json();
    auto made = server.rows("SELECT kind, description FROM debts WHERE id = ?1", doc["debt_id"].get<std::int64_t>())[0];
    EXPECT_EQ(made["kind"], c.kind) << c.what;
    EXPECT_EQ(made["description"], c.description) << c.what;
    EXPECT_EQ(doc["customer_id"], customer);
    EXPECT_EQ(doc["customer_name"], "أحمد");
    EXPECT_TRUE(doc["payment_id"].is_null());
    for (const Json& line : doc["lines"]) EXPECT_EQ(line["debt_id"], doc["debt_id"]) << c.what;
  }
  // The second name sent with each invoice was not saved, since an existing customer was named
  // beside it.
  EXPECT_EQ(server.count("customers"), 1);
}

TEST_F(SalesCredit, PaidNowOnANewDebtIsItsDownPayment) {
  const std::int64_t cover = item("كفر", 10, 1000);
  // The amount paid now stays at 50,000 while the down payment inside the new debt changes, as
  // both fields speak of the same money.
  auto sale = [&](std::int64_t down) {
    return invoice({{"lines", {{{"item_id", cover}, {"unit_price", 100'000}}}},
                    {"payment", "credit"},
                    {"paid_now", 50'000},
                    {"new_customer", {{"name", "سارة"}}},
                    {"new_debt", {{"plan", "open"}, {"down_payment", down}}}});
  };
  // A down payment of 0 leaves the amount to paid_now, and an equal one is accepted as the same
  // money. In both cases the debt holds 50,000, not 100,000.
  for (std::int64_t down : {0, 50'000}) {
    auto reply = sale(down);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["paid_now"], 50'000);
    EXPECT_EQ(server.scalar<std::int64_t>("SELECT down_payment FROM debts WHERE id = ?1", reply.json()["debt_id"].get<std::int64_t>()),
              50'000);
  }
  EXPECT_EQ(server.count("payments"), 0);
  // 30,000 and 50,000 disagree, and the server refuses instead of choosing one or adding them up.
  auto twice = sale(30'000);
  EXPECT_EQ(twice.status, 422);
  EXPECT_EQ(error_of(twice), "اكتب الواصل مرة واحدة");
}

// Refusals of the credit step in order, each leaving no sale, customer or
// debt; a stock failure of a line is reported before a missing customer.
TEST_F(SalesCredit, RefusalsInOrderLeaveNothing) {
  // Of the 5 covers, the two sales in the setup take one each, so the stock refusal below must
  // name 3.
  const std::int64_t cover = item("كفر", 5, 1000);
  auto first = sell({{"item_id", cover}, {"unit_price", 1000}, {"payment", "credit"},
                     {"new_customer", {{"name", "أحمد"}}}, {"new_debt", open_debt()}});
  ASSERT_EQ(first.status, 200) << first.body;
  const std::int64_t debt = first.json()["debt_id"].get<std::int64_t>();
  const std::int64_t ahmad = server.scalar<std::int64_t>("SELECT customer_id FROM debts WHERE id = ?1", debt);
  server.exec("INSERT INTO customers (name, created_at) VALUES ('سلمى', '2026-06-15T12:00:00+03:00')");
  const std::int64_t salma = server.scalar<std::int64_t>("SELECT id FROM customers WHERE name = 'سلمى'");
  auto cancelled = sell({{"item_id", cover}, {"unit_price", 1000}, {"payment", "credit"}, {"customer_id", salma},
                         {"new_debt", open_debt()}});
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  const std::int64_t salma_debt = cancelled.json()["debt_id"].get<std::int64_t>();
  // Cancelled after its sale was saved, since a cancelled debt takes no additions. It serves two
  // cases: as another customer's debt and as the customer's own.
  server.exec("UPDATE debts SET cancelled = 1 WHERE id = ?1", salma_debt);

  // A person who exists but is no longer active, for the case where the seller is also the one who
  // receives the payment.
  const std::int64_t gone = person("سابق");
  server.exec("UPDATE people SET active = 0 WHERE id = ?1", gone);
  const Json line{{"item_id", cover}, {"unit_price", 500}};
  struct Case {
    const char* what;
    Json body;
    long status;
    std::string error;
  };
  // The first case also lacks a customer, and still the stock answers first. A new debt of 500
  // can't take 501 now. An addition of 500 to the open 1,000 leaves 1,500, so 1,501 is refused
  // with 1,500 in the text: the additions are counted before the payment is judged. The zero
  // addition fails because nothing in that invoice has a value.
  const std::vector<Case> cases = {
      {"a line short of stock before the customer", {{"lines", {{{"item_id", cover}, {"quantity", 9}, {"unit_price", 1}}}}},
       422, available("كفر", 3)},
      {"no customer", {{"lines", {line}}, {"new_debt", open_debt()}}, 422, kNeedsCustomer},
      {"unknown customer", {{"lines", {line}}, {"customer_id", 999}, {"new_debt", open_debt()}}, 422, "العميل غير موجود"},
      {"blank new customer", {{"lines", {line}}, {"new_customer", {{"name", " "}}}, {"new_debt", open_debt()}}, 422,
       "اسم العميل مطلوب"},
      {"neither debt choice", {{"lines", {line}}, {"customer_id", ahmad}}, 422, kChooseDebt},
      {"both debt choices", {{"lines", {line}}, {"customer_id", ahmad}, {"new_debt", open_debt()}, {"add_to_debt_id", debt}},
       422, kChooseDebt},
      {"a plan the debts area refuses", {{"lines", {line}}, {"customer_id", ahmad}, {"new_debt", {{"plan", "weekly"}}}},
       422, "طريقة السداد: أقساط أو على الحساب"},
      {"paid_now above the new debt's total",
       {{"lines", {line}}, {"customer_id", ahmad}, {"new_debt", open_debt()}, {"paid_now", 501}}, 422,
       "الدفعة الأولى لا يمكن أن تكون أكبر من المبلغ الكلي"},
      {"a new customer whose debt is refused",
       {{"lines", {line}}, {"new_customer", {{"name", "جديد"}}}, {"new_debt", {{"monthly", 100}}}}, 422,
       "اختر يوم التنبيه ويوم الاستحقاق"},
      {"unknown debt", {{"lines", {line}}, {"customer_id", ahmad}, {"add_to_debt_id", 999}}, 404, "غير موجود"},
      {"another customer's cancelled debt: the owner first",
       {{"lines", {line}}, {"customer_id", ahmad}, {"add_to_debt_id", salma_debt}}, 422, "هذا الدين ليس لهذا الزبون"},
      {"a cancelled debt", {{"lines", {line}}, {"customer_id", salma}, {"add_to_debt_id", salma_debt}}, 422,
       "هذا الدين ملغى"},
      {"an addition worth nothing",
       {{"lines", {{{"item_id", cover}, {"unit_price", 0}}}}, {"customer_id", ahmad}, {"add_to_debt_id", debt}}, 422,
       kAmountNotPositive},
      {"paid_now above what remains after the additions",
       {{"lines", {line}}, {"customer_id", ahmad}, {"add_to_debt_id", debt}, {"paid_now", 1501}}, 422,
       "المبلغ أكبر من الباقي (1500 د.ع)"},
      {"receiver not an active person",
       {{"lines", {line}}, {"customer_id", ahmad}, {"add_to_debt_id", debt}, {"paid_now", 1}, {"seller_id", gone}}, 422,
       "اختر المستلم من القائمة"},
  };
  const Json before = snapshot();
  for (const Case& c : cases) {
    // The cases are constant, so the payment method is added to a copy. Writing it here keeps it
    // out of every row of the table.
    Json body = c.body;
    body["payment"] = "credit";
    auto reply = invoice(body);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.error) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  // A new debt of null together with an addition is an addition.
  auto added = invoice({{"lines", {line}}, {"payment", "credit"}, {"customer_id", ahmad}, {"new_debt", nullptr},
                        {"add_to_debt_id", debt}});
  // A null new_debt counts as not sent, so only one choice has been made. The debt still takes an
  // addition after all the refusals.
  EXPECT_EQ(added.status, 200) << added.body;
}

// An invoice onto an existing debt, with a line worth nothing in the middle and a payment made at
// once.
TEST_F(SalesCredit, AdditionWritesALinePerSoldLineAndThePaymentNow) {
  const std::int64_t cover = item("كفر", 10, 1000);
  const std::int64_t strap = item("حزام", 10, 500);
  const std::int64_t seller = person("علي");
  auto first = sell({{"item_id", cover}, {"unit_price", 10'000}, {"payment", "credit"},
                     {"new_customer", {{"name", "أحمد"}}}, {"new_debt", open_debt()}});
  ASSERT_EQ(first.status, 200);
  const std::int64_t debt = first.json()["debt_id"].get<std::int64_t>();
  const std::int64_t customer = server.scalar<std::int64_t>("SELECT customer_id FROM debts WHERE id = ?1", debt);

  // The lines are worth 6,000, 0 and 2,000, together 8,000, and 4,000 of that is paid on the spot.
  auto reply = invoice({{"lines",
                         {{{"item_id", cover}, {"quantity", 2}, {"unit_price", 3'000}},
                          {{"item_id", strap}, {"unit_price", 0}},
                          {{"item_id", strap}, {"unit_price", 2'000}}}},
                        {"payment", "credit"},
                        {"customer_id", customer},
                        {"add_to_debt_id", debt},
                        {"paid_now", 4'000},
                        {"seller_id", seller}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json doc = reply.json();
  EXPECT_EQ(doc["debt_id"], debt);
  EXPECT_EQ(doc["total"], 8'000);
  ASSERT_TRUE(doc["payment_id"].is_number_integer());
  const auto lines = doc["lines"];
  // Two additions for three lines: the line worth 0 is sold but adds nothing to the debt, so the
  // sale ids jump from the first line to the third. An invoice where no line has a value is
  // refused instead.
  EXPECT_EQ(server.rows("SELECT kind, amount, description, reason, sale_id FROM debt_adjustments ORDER BY id"),
            Json::array({{{"kind", "addition"}, {"amount", 6'000}, {"description", "كفر × 2"}, {"reason", ""},
                          {"sale_id", lines[0]["id"]}},
                         {{"kind", "addition"}, {"amount", 2'000}, {"description", "حزام"}, {"reason", ""},
                          {"sale_id", lines[2]["id"]}}}));
  // Unlike a down payment on a new debt, money paid on an existing one is a payment row. Its
  // receipt number is its own id, and the seller is recorded as the one who received it.
  EXPECT_EQ(server.rows("SELECT id, kind, amount, received_by, receipt_no FROM payments"),
            Json::array({{{"id", doc["payment_id"]}, {"kind", "payment"}, {"amount", 4'000}, {"received_by", seller},
                          {"receipt_no", doc["payment_id"]}}}));
  // The sale that opened the debt and all three lines of the invoice, including the one worth 0.
  EXPECT_EQ(server.count("sales", fmt::format("debt_id = {}", debt)), 4);
  EXPECT_EQ(server.count("debts"), 1);
  // The answer, built before the payment's commit, is what the view shows.
  auto view = server.send("GET", fmt::format("/api/sales/invoices/{}", doc["id"].get<std::int64_t>()), employee);
  EXPECT_EQ(view.body, reply.body);
}

// R21: an addition that would stretch the debt's schedule past its bound
// is refused, and the sale with it.
TEST_F(SalesCredit, AdditionThatWouldBreakTheScheduleIsRefused) {
  const std::int64_t cover = item("كفر", 10, 1000);
  // 10,000 at 100 a month is 100 instalments, well within the bound.
  auto first = sell({{"item_id", cover}, {"unit_price", 10'000}, {"payment", "credit"},
                     {"new_customer", {{"name", "أحمد"}}},
                     {"new_debt", {{"monthly", 100}, {"alert_day", 1}, {"due_day", 5}}}});
  ASSERT_EQ(first.status, 200) << first.body;
  const std::int64_t debt = first.json()["debt_id"].get<std::int64_t>();
  const Json before = snapshot();
  // The addition would bring the debt to 70,000, which at 100 a month is 700 instalments, above
  // the 600 allowed. The refusal comes from the debt, after the goods were taken, so the snapshot
  // also checks that the cover came back.
  auto reply = sell({{"item_id", cover}, {"unit_price", 60'000}, {"payment", "credit"},
                     {"customer_id", server.scalar<std::int64_t>("SELECT customer_id FROM debts")},
                     {"add_to_debt_id", debt}});
  EXPECT_EQ(reply.status, 422) << reply.body;
  EXPECT_EQ(error_of(reply), "لا يمكن أن يزيد عدد الأقساط على 600 قسط؛ ارفع مبلغ القسط الشهري");
  EXPECT_EQ(snapshot(), before);
}

// A credit return that takes the debt below what was paid: the excess goes
// back only as chosen; the preview shows it as needed.
TEST_F(SalesCredit, ReturnBelowWhatWasPaidNeedsAChoice) {
  const std::int64_t cover = item("كفر", 10, 1000);
  // Five units at 20,000 make a debt of 100,000, and 20,000 of it is paid down at once.
  auto sale = sell({{"item_id", cover}, {"quantity", 5}, {"unit_price", 20'000}, {"payment", "credit"},
                    {"new_customer", {{"name", "أحمد"}}},
                    {"new_debt", {{"plan", "open"}, {"down_payment", 20'000}}}});
  ASSERT_EQ(sale.status, 200) << sale.body;
  const std::int64_t sale_id = sale.json()["id"].get<std::int64_t>();
  const std::int64_t debt = sale.json()["debt_id"].get<std::int64_t>();
  // With this the customer has paid 70,000. Returning two units cuts the debt to 60,000, which
  // leaves 10,000 paid too much.
  auto paid = server.send("POST", fmt::format("/api/debts/{}/payments", debt), employee, Json{{"amount", 50'000}});
  ASSERT_EQ(paid.status, 200) << paid.body;

  const Json body{{"quantity", 2}, {"reason", "عيب"}};
  const Json before = snapshot();
  // Without a choice the return is refused as a whole, so the goods do not come back while the
  // money is undecided.
  auto refused = give_back(sale_id, body);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(error_of(refused), "دفع الزبون 10000 د.ع أكثر من دينه بعد الإرجاع؛ اختر: تُعاد نقدًا أو تبقى رصيدًا له");
  EXPECT_EQ(snapshot(), before);

  auto preview = give_back(sale_id, body, nullptr, "returns/preview");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(snapshot(), before);
  const Json seen = preview.json();
  // The preview needs no choice: it reports the 10,000 and shows the debt as it would stand once
  // that money is given back, 60,000 paid and nothing remaining. `given_back` stays null, as no
  // source has been chosen.
  EXPECT_EQ(seen["excess_needed"], 10'000);
  EXPECT_TRUE(seen["given_back"].is_null());
  EXPECT_EQ(seen["debt_before"]["paid"], 70'000);
  EXPECT_EQ(seen["debt_before"]["remaining"], 30'000);
  EXPECT_EQ(seen["debt"]["paid"], 60'000);
  EXPECT_EQ(seen["debt"]["remaining"], 0);
  EXPECT_EQ(seen["return"]["refund"], "debt");

  Json chosen = body;
  chosen["excess"] = "credit";
  auto applied = give_back(sale_id, chosen);
  ASSERT_EQ(applied.status, 200) << applied.body;
  const Json out = applied.json();
  EXPECT_EQ(out["given_back"], (Json{{"amount", 10'000}, {"source", "credit"}}));
  EXPECT_TRUE(out["excess_needed"].is_null());
  // The debt after the real return is the one the preview showed, so the choice of source changes
  // where the excess goes and not the debt.
  EXPECT_EQ(out["debt"], seen["debt"]);
  // The debt's own total is corrected by an adjustment of the full 40,000, tied to both the sale
  // and the return. The excess of 10,000 is recorded apart from it, as a refund.
  EXPECT_EQ(server.rows("SELECT kind, amount, description, reason, sale_id, return_id FROM debt_adjustments"),
            Json::array({{{"kind", "return"}, {"amount", 40'000}, {"description", "كفر × 2"}, {"reason", "عيب"},
                          {"sale_id", sale_id}, {"return_id", out["return"]["id"]}}}));
  EXPECT_EQ(server.rows("SELECT kind, amount, note FROM payments WHERE kind = 'refund'"),
            Json::array({{{"kind", "refund"}, {"amount", 10'000}, {"note", "زيادة بعد إرجاع: عيب"}}}));
  // The refund takes the 10,000 off the debt, and as the choice was "credit" the same amount is
  // kept for the customer.
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT sum(amount) FROM customer_credits"), 10'000);

  // Paid back in cash instead: no credit for the customer.
  auto rest = give_back(sale_id, {{"reason", "عيب"}, {"excess", "cash"}});
  ASSERT_EQ(rest.status, 200) << rest.body;
  // The other three units are worth 60,000, the whole remaining debt, and all of it has been paid.
  // The excess is therefore the full 60,000.
  EXPECT_EQ(rest.json()["given_back"], (Json{{"amount", 60'000}, {"source", "cash"}}));
  EXPECT_EQ(server.scalar<std::int64_t>("SELECT sum(amount) FROM customer_credits"), 10'000);
}

TEST_F(SalesCredit, LegacyAndWorthlessCreditReturns) {
  const std::int64_t cover = item("كفر", 10, 1000);
  // Makes a fresh credit sale of three units at 1 each, with its own debt. It uses EXPECT because
  // gtest's ASSERT can't be used in a function that returns a value.
  auto credit = [&] {
    auto reply = sell({{"item_id", cover}, {"quantity", 3}, {"unit_price", 1}, {"payment", "credit"},
                       {"new_customer", {{"name", "أحمد"}}}, {"new_debt", open_debt()}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json()["id"].get<std::int64_t>();
  };
  // A credit sale from before sales carried their debt.
  const std::int64_t legacy = credit();
  // Removing the link recreates an old row: marked as credit, with no debt to correct. The return
  // takes the goods back, says so through `legacy_credit`, and leaves the debts alone.
  server.exec("UPDATE sales SET debt_id = NULL WHERE id = ?1", legacy);
  const std::int64_t adjustments = server.count("debt_adjustments");
  auto old = give_back(legacy, {{"reason", "r"}});
  ASSERT_EQ(old.status, 200) << old.body;
  EXPECT_TRUE(old.json()["legacy_credit"].get<bool>());
  EXPECT_EQ(old.json()["return"]["refund"], "legacy");
  EXPECT_TRUE(old.json()["debt"].is_null());
  EXPECT_TRUE(old.json()["debt_before"].is_null());
  EXPECT_EQ(server.count("debt_adjustments"), adjustments);

  // A share that truncates to 0: refused on credit, recorded for cash.
  const std::int64_t tiny = credit();
  // With a total of 2 over three units, the share of one is 2 × 1 / 3, which truncates to 0. A
  // debt adjustment has to be above zero, so the credit return is refused.
  server.exec("UPDATE sales SET total = 2 WHERE id = ?1", tiny);
  auto worthless = give_back(tiny, {{"quantity", 1}, {"reason", "r"}});
  EXPECT_EQ(worthless.status, 422);
  EXPECT_EQ(error_of(worthless), kAmountNotPositive);
  const std::int64_t cash = sold({{"item_id", cover}, {"quantity", 3}, {"unit_price", 1}});
  // The same numbers on a cash sale. There is no debt to adjust, so the return is recorded with an
  // amount of 0.
  server.exec("UPDATE sales SET total = 2 WHERE id = ?1", cash);
  auto zero = give_back(cash, {{"quantity", 1}, {"reason", "r"}});
  ASSERT_EQ(zero.status, 200) << zero.body;
  EXPECT_EQ(zero.json()["return"]["amount"], 0);
}

}  // namespace
}  // namespace dremo::testing
