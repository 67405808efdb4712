// Random walks of receipts, counts, sales (with components), returns and
// phone sales over real HTTP. After every step, accepted or refused, each
// item's stored quantity is the sum of its stock moves, its stored cost the
// weighted average those moves give, and each phone is sold exactly while a
// sale line of it stands unreturned. A change of `items` or `phones` made
// anywhere but beside its move breaks one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/cost.h"
#include "stock_fixture.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

class StockWalk : public StockFixture, public ::testing::WithParamInterface<unsigned> {
 protected:
  // A phone any price the walk draws may sell.
  std::int64_t phone(const std::string& imei) {
    return StockFixture::phone(imei, Json{{"price_min", 0}, {"price_max", 900'000}});
  }

  // Every broken rule, one line each; empty when the books agree.
  std::vector<std::string> faults() {
    std::vector<std::string> out;
    std::map<std::int64_t, StockValue> folded;
    for (const auto& move : server.rows("SELECT item_id, quantity, unit_cost FROM stock_moves ORDER BY id")) {
      StockValue& v = folded[move["item_id"].get<std::int64_t>()];
      const std::int64_t q = move["quantity"].get<std::int64_t>();
      if (q > 0) {
        auto next = weighted_average_cost(v.quantity, v.unit_cost, q, move["unit_cost"].get<std::int64_t>());
        if (!next) {
          out.push_back("a move no average can follow");
          continue;
        }
        v = *next;
      } else {
        v.quantity += q;
      }
    }
    for (const auto& row : server.rows("SELECT id, quantity, unit_cost FROM items")) {
      const std::int64_t id = row["id"].get<std::int64_t>();
      const StockValue stored{row["quantity"].get<std::int64_t>(), row["unit_cost"].get<std::int64_t>()};
      if (stored != folded[id]) {
        out.push_back(fmt::format("item {}: stored {} at {}, moves give {} at {}", id, stored.quantity,
                                  stored.unit_cost, folded[id].quantity, folded[id].unit_cost));
      }
    }
    for (const auto& row : server.rows(
             "SELECT p.id, p.status, EXISTS (SELECT 1 FROM sales s WHERE s.phone_id = p.id AND s.returned = 0) AS out "
             "FROM phones p")) {
      const std::string expected = row["out"].get<std::int64_t>() != 0 ? "sold" : "in_stock";
      if (row["status"] != expected) {
        out.push_back(fmt::format("phone {}: {} but its lines say {}", row["id"].get<std::int64_t>(),
                                  row["status"].get<std::string>(), expected));
      }
    }
    return out;
  }
};

TEST_P(StockWalk, EveryStepKeepsItemsAndPhonesEqualToTheirMoves) {
  std::mt19937 random(GetParam());
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  std::vector<std::int64_t> items = {item("كفر", 6, 1'000), item("شاحن", 3, 7'500), item("واير", 10, 333)};
  std::vector<std::int64_t> phones;
  for (int i = 0; i < 4; ++i) phones.push_back(phone(fmt::format("3569380356438{:02}", i)));
  std::vector<std::int64_t> sales;

  for (int step = 0; step < 80; ++step) {
    const std::int64_t it = items[pick(0, static_cast<std::int64_t>(items.size()) - 1)];
    HttpReply reply;
    std::string what;
    switch (pick(0, 4)) {
      case 0:
        what = "receipt";
        reply = server.send("POST", fmt::format("/api/items/{}/receive", it), admin,
                            Json{{"quantity", pick(1, 9)}, {"unit_cost", pick(0, 9'999)}});
        break;
      case 1: {
        what = "count";
        std::int64_t delta = pick(-6, 5);
        if (delta >= 0) ++delta;
        reply = server.send("POST", fmt::format("/api/items/{}/adjust", it), admin,
                            Json{{"delta", delta}, {"reason", "جرد"}});
        break;
      }
      case 2: {
        what = "sale";
        Json line = {{"item_id", it}, {"quantity", pick(1, 4)}, {"unit_price", 2'000}};
        if (pick(0, 2) == 0) {
          line["components"] = Json::array({{{"item_id", items[pick(0, 2)]}, {"quantity", pick(1, 2)}}});
        }
        reply = server.send("POST", "/api/sales", employee, line);
        break;
      }
      case 3: {
        what = "phone sale";
        Json line = {{"phone_id", phones[pick(0, 3)]}, {"unit_price", 400'000}};
        if (pick(0, 1) == 0) line["components"] = Json::array({{{"item_id", it}, {"quantity", 1}}});
        reply = server.send("POST", "/api/sales", employee, line);
        break;
      }
      default: {
        if (sales.empty()) continue;
        what = "return";
        const std::int64_t sale = sales[pick(0, static_cast<std::int64_t>(sales.size()) - 1)];
        Json body = {{"reason", "عيب"}};
        if (pick(0, 1) == 0) body["quantity"] = pick(1, 2);
        reply = server.send("POST", fmt::format("/api/sales/{}/returns", sale), supervisor, body);
        break;
      }
    }
    if ((what == "sale" || what == "phone sale") && reply.status == 200) {
      sales.push_back(reply.json()["id"].get<std::int64_t>());
    }
    ASSERT_TRUE(reply.status == 200 || reply.status == 422) << what << ": " << reply.status << " " << reply.body;
    const auto broken = faults();
    ASSERT_TRUE(broken.empty()) << "step " << step << " (" << what << ", " << reply.status << "): " << broken.front();
  }
  // The walk did what it is for: goods went out and came back.
  EXPECT_GT(server.count("stock_moves", "kind = 'sale'"), 0);
  EXPECT_GT(server.count("stock_moves", "kind = 'return'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StockWalk, ::testing::Values(1u, 7u, 2026u, 90210u));

}  // namespace
}  // namespace dremo::testing
