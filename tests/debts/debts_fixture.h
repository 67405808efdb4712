// A server with a signed-in account per role and helpers that open
// customers and debts through the routes, for the customer and debt tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "role_fixture.h"
#include "test_server.h"

namespace dremo::testing {

class DebtsFixture : public RoleFixture {
 protected:
  HttpReply post(const std::string& path, const Json& body, const TestServer::Account* who = nullptr,
                 std::vector<std::string> headers = {}) {
    return server.send("POST", path, who ? *who : admin, body, std::move(headers));
  }
  HttpReply get(const std::string& path, const TestServer::Account* who = nullptr) {
    return server.send("GET", path, who ? *who : admin);
  }
  // A request whose body is sent as written.
  HttpReply send_raw(const std::string& method, const std::string& path, std::string body,
                     const TestServer::Account* who = nullptr) {
    return server.call({.method = method,
                        .path = path,
                        .headers = {"content-type: application/json", "authorization: Bearer " + (who ? *who : admin).token},
                        .body = std::move(body)});
  }

  std::int64_t customer(const std::string& name, const std::string& phone = "") {
    auto reply = post("/api/customers", Json{{"name", name}, {"phone", phone}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json()["id"].get<std::int64_t>() : 0;
  }

  // An instalment debt: `total` in instalments of `monthly`, due on the 10th
  // (alert on the 5th) from the given month on.
  static Json instalments(std::int64_t customer_id, std::int64_t total, std::int64_t monthly, int first_year = 2026,
                          int first_month = 7) {
    return Json{{"customer_id", customer_id}, {"total", total},    {"kind", "هاتف"},
                {"monthly", monthly},         {"alert_day", 5},    {"due_day", 10},
                {"first_year", first_year},   {"first_month", first_month}};
  }
  static Json on_account(std::int64_t customer_id, std::int64_t total) {
    return Json{{"customer_id", customer_id}, {"total", total}, {"kind", "عطر"}, {"plan", "open"}};
  }

  // Opens a debt and gives its detail.
  Json debt(const Json& body) {
    auto reply = post("/api/debts", body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json() : Json::object();
  }
  std::int64_t debt_id(const Json& body) {
    Json d = debt(body);
    return d.contains("id") ? d["id"].get<std::int64_t>() : 0;
  }

  Json detail(std::int64_t id) {
    auto reply = get(fmt::format("/api/debts/{}", id));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }

  // A credit sale of one new item written straight into the database and
  // standing on `debt`; gives the sale's id.
  std::int64_t credit_sale(std::int64_t debt, std::int64_t total) {
    const std::string now = server.clock().now().rfc3339();
    server.exec("INSERT INTO items (category, name, unit, created_at) VALUES ('other', ?1, 'piece', ?2)",
                fmt::format("بضاعة {}", server.count("items") + 1), now);
    server.exec(
        "INSERT INTO sales (item_id, quantity, unit_price, total, cost, profit, payment, created_by, created_at, "
        "debt_id) VALUES ((SELECT max(id) FROM items), 1, ?1, ?1, 0, ?1, 'credit', ?2, ?3, ?4)",
        total, admin.id, now, debt);
    return server.scalar<std::int64_t>("SELECT max(id) FROM sales");
  }

  HttpReply pay(std::int64_t debt, Json body) { return post(fmt::format("/api/debts/{}/payments", debt), body); }
};

}  // namespace dremo::testing
