// The dashboard over real HTTP: its twelve keys, the zero state, a worked
// shop (sales net of returns, stock at cost, the cash since the last close,
// the month's expenses and withdrawals, what customers owe), and totals
// past the integer range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cash_fixture.h"

namespace dremo::testing {
namespace {

const std::string kTooLarge = "مجموع المبالغ أكبر من الحد الذي يمكن حسابه";

class CashDashboard : public CashFixture {
 protected:
  // The fixture's own item is put away: inactive, it counts nowhere.
  CashDashboard() { server.exec("UPDATE items SET active = 0"); }

  std::int64_t item(std::int64_t quantity, std::int64_t unit_cost, bool active = true) {
    server.exec(
        "INSERT INTO items (category, name, unit, quantity, unit_cost, active, created_at) "
        "VALUES ('watch', 'ساعة ' || ?1, 'piece', ?2, ?3, ?4, '2026-01-01T10:00:00+03:00')",
        ++items_, quantity, unit_cost, active);
    return last_id("items");
  }

  void phone(std::int64_t cost, const std::string& status) {
    server.exec(
        "INSERT INTO phones (imei, brand, model, condition, cost, price_min, price_max, status, created_by, "
        "created_at) VALUES (printf('3569380356438%02d', ?1), 'Samsung', 'A15', 'new', ?2, ?2, ?2, ?3, ?4, "
        "'2026-01-01T10:00:00+03:00')",
        ++items_, cost, status, admin.id);
  }

  Json dashboard(const TestServer::Account& who) {
    auto reply = server.send("GET", "/api/dashboard", who);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json() : Json();
  }

 private:
  int items_ = 0;
};

TEST_F(CashDashboard, EmptyShopAnswersZerosInTwelveKeys) {
  auto reply = server.send("GET", "/api/dashboard", viewer);
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::vector<std::string> keys;
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(reply.body);
  for (auto it = in_order.begin(); it != in_order.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"capital", "cash_since", "cash_today", "debts", "expenses_month",
                                            "last_close", "sales_month", "sales_today", "shop_worth", "stock",
                                            "today", "withdrawals_month"}));
  const Json no_sales = {{"count", 0}, {"profit", 0}, {"total", 0}};
  EXPECT_EQ(reply.json(),
            (Json{{"capital", 0},
                  {"cash_since", nullptr},
                  {"cash_today",
                   {{"cash_sales", 0}, {"cash_returns", 0}, {"down_payments", 0}, {"debt_payments", 0},
                    {"refunds", 0}, {"expenses", 0}, {"withdrawals", 0}, {"reversals", 0}}},
                  {"debts",
                   {{"arrears", 0}, {"collected_this_month", 0}, {"due_this_month", 0}, {"green", 0}, {"open", 0},
                    {"orange", 0}, {"red", 0}, {"remaining", 0}, {"urgent", Json::array()}}},
                  {"expenses_month", 0},
                  {"last_close", nullptr},
                  {"sales_month", no_sales},
                  {"sales_today", no_sales},
                  {"shop_worth", 0},
                  {"stock", {{"items_value", 0}, {"out_of_stock", 0}, {"phones_count", 0}, {"phones_value", 0}}},
                  {"today", "2026-06-15"},
                  {"withdrawals_month", Json::array()}}));
}

TEST_F(CashDashboard, WorkedShop) {
  item(10, 1000);
  item(5, 999, /*active=*/false);
  item(0, 999, /*active=*/false);  // put away empty: not out of stock
  item(0, 700);
  phone(150000, "in_stock");
  phone(140000, "sold");

  // Today: a line returned in part nets its figures, one returned whole is
  // gone; the close at 10:00 starts the drawer's window.
  stored_close("2026-06-15", 0, "2026-06-15T10:00:00+03:00");
  server.exec("UPDATE day_closes SET difference = -500");
  sale(5000, "2026-06-15T11:00:00+03:00", "cash", 1, 3000);
  auto part = sale(8000, "2026-06-15T09:00:00+03:00", "cash", 2, 4000);
  sale_return(part, 4000, "2026-06-15T11:30:00+03:00", "cash", 1, 2000);
  auto whole = sale(3000, "2026-06-15T09:30:00+03:00", "credit", 1, 1000);
  sale_return(whole, 3000, "2026-06-15T09:45:00+03:00", "debt", 1, 1000);
  // Earlier this month, the minute before today, and last month.
  sale(1000, "2026-06-02T10:00:00+03:00", "cash", 1, 500);
  sale(700, "2026-06-14T23:59:59+03:00", "cash", 1, 600);
  sale(99999, "2026-05-31T23:59:59+03:00");
  expense(100, "2026-06-01T00:00:00+03:00");
  expense(250, "2026-06-15T11:10:00+03:00");
  expense(7777, "2026-05-31T23:59:59+03:00");
  const auto ali = person("علي");
  const auto sami = person("سامي", /*active=*/false);
  withdrawal(ali, 100, "2026-06-02T09:00:00+03:00");
  withdrawal(sami, 500, "2026-06-03T09:00:00+03:00");
  withdrawal(ali, 200, "2026-06-15T11:15:00+03:00");
  withdrawal(ali, 8888, "2026-05-20T09:00:00+03:00");
  auto owed = debt(0, "2026-05-01T10:00:00+03:00");  // 100,000 on account
  payment(owed, 30000, "2026-06-10T10:00:00+03:00");

  Json d = dashboard(admin);
  EXPECT_EQ(d["stock"], (Json{{"items_value", 10000}, {"out_of_stock", 1}, {"phones_count", 1},
                              {"phones_value", 150000}}));
  EXPECT_EQ(d["capital"], 160000);
  EXPECT_EQ(d["sales_today"], (Json{{"count", 2}, {"total", 5000 + 4000}, {"profit", 2000 + 2000}}));
  EXPECT_EQ(d["sales_month"], (Json{{"count", 4}, {"total", 9000 + 1000 + 700}, {"profit", 4000 + 500 + 100}}));
  EXPECT_EQ(d["cash_since"], "2026-06-15T10:00:00+03:00");
  EXPECT_EQ(d["cash_today"]["cash_sales"], 5000);
  EXPECT_EQ(d["cash_today"]["cash_returns"], 4000);
  EXPECT_EQ(d["cash_today"]["expenses"], 250);
  EXPECT_EQ(d["cash_today"]["withdrawals"], 200);
  EXPECT_EQ(d["expenses_month"], 350);
  EXPECT_EQ(d["withdrawals_month"], (Json::array({{{"person_name", "سامي"}, {"total", 500}},
                                                  {{"person_name", "علي"}, {"total", 300}}})));
  EXPECT_EQ(d["last_close"], (Json{{"day", "2026-06-15"}, {"difference", -500}}));
  EXPECT_EQ(d["debts"]["remaining"], 70000);
  EXPECT_EQ(d["debts"]["collected_this_month"], 30000);
  EXPECT_EQ(d["debts"]["open"], 1);
  EXPECT_EQ(d["shop_worth"], 160000 + 70000);
  EXPECT_FALSE(d.contains("remaining"));

  // Every role sees the same figures.
  EXPECT_EQ(dashboard(viewer), d);
}

// The latest close is the one of the latest day, whatever order the closes
// were stored in.
TEST_F(CashDashboard, LastCloseIsTheLatestDaysOfSeveral) {
  const std::vector<std::pair<std::string, std::int64_t>> closes = {
      {"2026-06-13", -200}, {"2026-06-14", 300}, {"2026-06-12", 50}};
  for (const auto& [day, difference] : closes) {
    stored_close(day, 0, day + "T21:00:00+03:00");
    server.exec("UPDATE day_closes SET difference = ?1 WHERE day = ?2", difference, day);
  }
  EXPECT_EQ(dashboard(viewer)["last_close"], (Json{{"day", "2026-06-14"}, {"difference", 300}}));
}

// A return nets the sale it takes back, in the sale's period, whenever it is
// made; a period holds the sales whose stored local date falls in it, in
// whatever offset that date was written.
TEST_F(CashDashboard, ReturnsNetTheirOwnSaleAndPeriodsGoByTheStoredDate) {
  auto early = sale(6000, "2026-06-02T10:00:00+03:00", "cash", 3, 3000);
  sale_return(early, 2000, "2026-06-15T08:00:00+03:00", "cash", 1, 1000);
  auto last_month = sale(9000, "2026-05-31T23:00:00+03:00", "cash", 1, 1000);
  sale_return(last_month, 9000, "2026-06-15T08:30:00+03:00");
  auto taken_back_later = sale(500, "2026-06-15T08:00:00+03:00");
  sale_return(taken_back_later, 500, "2026-06-16T09:00:00+03:00");
  // The same instant as 2026-06-15T00:30:00+03:00, written on the 14th.
  sale(400, "2026-06-14T23:30:00+02:00", "cash", 1, 100);
  sale(300, "2026-06-15T00:00:00+05:00", "cash", 1, 100);
  sale(200, "2026-06-30T23:59:59+03:00");
  sale(100, "2026-07-01T00:00:00+03:00");

  Json d = dashboard(admin);
  EXPECT_EQ(d["sales_today"], (Json{{"count", 1}, {"total", 300}, {"profit", 200}}));
  EXPECT_EQ(d["sales_month"],
            (Json{{"count", 4}, {"total", 4000 + 400 + 300 + 200}, {"profit", 2000 + 300 + 200 + 200}}));
}

TEST_F(CashDashboard, FiguresPastTheIntegerRangeAreRefused) {
  // A stock value whose product passes the range, and sales whose sum does.
  item(2, kMax / 2 + 1);
  auto stock = server.send("GET", "/api/dashboard", viewer);
  EXPECT_EQ(stock.status, 422) << stock.body;
  EXPECT_EQ(stock.json()["error"], kTooLarge);

  server.exec("UPDATE items SET active = 0");
  item(1, kMax);
  phone(1, "in_stock");
  auto capital = server.send("GET", "/api/dashboard", viewer);
  EXPECT_EQ(capital.status, 422) << capital.body;

  server.exec("DELETE FROM phones");
  server.exec("UPDATE items SET active = 0");
  item(1, 1);
  sale(kMax, "2026-06-02T10:00:00+03:00", "credit");
  sale(kMax, "2026-06-03T10:00:00+03:00", "credit");
  auto sales = server.send("GET", "/api/dashboard", viewer);
  EXPECT_EQ(sales.status, 422) << sales.body;
  EXPECT_EQ(sales.json()["error"], kTooLarge);

  // Two large debts, each settled in cash this month: what was collected
  // passes the range although every debt on its own is in order.
  server.exec("DELETE FROM sales");
  for (const std::string at : {"2026-06-03T10:00:00+03:00", "2026-06-04T10:00:00+03:00"}) {
    server.exec(
        "INSERT INTO debts (customer_id, kind, total, down_payment, plan, created_by, created_at) "
        "VALUES ((SELECT max(id) FROM customers), 'goods', ?1, 0, 'open', ?2, '2026-06-01T10:00:00+03:00')",
        kMax / 2 + 1, admin.id);
    payment(last_id("debts"), kMax / 2 + 1, at);
  }
  auto collected = server.send("GET", "/api/dashboard", viewer);
  EXPECT_EQ(collected.status, 422) << collected.body;
  EXPECT_EQ(collected.json()["error"], "المبلغ أكبر من الحد المسموح");
}

}  // namespace
}  // namespace dremo::testing
