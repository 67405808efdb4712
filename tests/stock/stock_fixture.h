// The stock scenarios' server: one signed-in account per role, each named
// after its role, and items and phones made through the routes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "role_fixture.h"
#include "test_server.h"

namespace dremo::testing {

class StockFixture : public RoleFixture {
 protected:
  // A request whose body is sent as written, for bodies JSON cannot hold.
  HttpReply send_raw(const std::string& method, const std::string& path, const TestServer::Account& who,
                     std::string body) {
    return server.call({.method = method,
                        .path = path,
                        .headers = {"content-type: application/json", "authorization: Bearer " + who.token},
                        .body = std::move(body)});
  }

  // Creates an item as the admin and gives its id.
  std::int64_t item(const std::string& name, std::int64_t quantity, std::int64_t unit_cost,
                    const std::string& category = "accessory", std::int64_t sale_price = 0) {
    auto reply = server.send("POST", "/api/items", admin,
                             Json{{"category", category}, {"name", name}, {"unit", "piece"}, {"quantity", quantity},
                                  {"unit_cost", unit_cost}, {"sale_price", sale_price}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json()["id"].get<std::int64_t>() : 0;
  }

  static Json phone_body(const std::string& imei) {
    return Json{{"imei", imei}, {"brand", "Samsung"}, {"model", "A54"}, {"condition", "new"},
                {"cost", 300'000}, {"price_min", 350'000}, {"price_max", 400'000}};
  }
  std::int64_t phone(const std::string& imei, Json extra = Json::object()) {
    Json body = phone_body(imei);
    body.update(extra);
    auto reply = server.send("POST", "/api/phones", admin, body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? reply.json()["id"].get<std::int64_t>() : 0;
  }

  // Makes the clock guard refuse writes: the time seen last lies ahead.
  void lock_clock() {
    using namespace std::chrono_literals;
    ASSERT_EQ(server.get("/api/health").status, 200);
    server.clock().advance(-20min);
  }

  TestServer::Account nobody{0, "no-such-token", "nobody"};
};

}  // namespace dremo::testing
