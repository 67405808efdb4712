// Customers over real HTTP: the search, a new customer and the edit with
// its version check, and the customer of a new debt inside the caller's
// transaction.
#include <algorithm>

#include <fmt/format.h>

#include "customers/customers.h"
#include "debts/debts_fixture.h"
#include "platform/db.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;
using Customers = DebtsFixture;

// Compared whole with the 409 reply, so a reworded server message breaks the edit test.
const std::string kStale = "حفظ جهاز آخر تعديلًا على هذا السجل للتو؛ أعد فتحه لترى التعديل ثم احفظ من جديد";

// Keeps the order and the duplicates of the reply, so a caller that compares the result also
// checks how the server sorts. A row without a string "name" throws and fails the test.
std::vector<std::string> names_of(const HttpReply& reply) {
  std::vector<std::string> names;
  for (const Json& row : reply.json()) names.push_back(row["name"].get<std::string>());
  return names;
}

TEST_F(Customers, SearchByNameOrPhoneCountsLiveDebts) {
  const std::int64_t b = customer("باسم", "07705551234");
  customer("ahmed", "0780");
  customer("Ahmed", "0790");
  // Three debts for one customer: this one is paid in full, the next stays open, the last is
  // cancelled. The row below must say 2, so paying a debt off keeps it in the count and only the
  // cancelled one drops out.
  const std::int64_t settled = debt_id(on_account(b, 100));
  ASSERT_EQ(pay(settled, Json{{"amount", 100}}).status, 200);
  debt_id(on_account(b, 100));
  const std::int64_t gone = debt_id(on_account(b, 100));
  server.exec("UPDATE debts SET cancelled = 1 WHERE id = ?1", gone);

  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Names are compared in order: "A" sorts before "a", and the Arabic letters come after both. A
  // query of blanks alone filters nothing, letter case is ignored, and "1234" is found at the end
  // of a phone number.
  const std::vector<Case> cases = {
      {"", {"Ahmed", "ahmed", "باسم"}},   // binary order
      {"?q=", {"Ahmed", "ahmed", "باسم"}},
      {"?q=%20%20", {"Ahmed", "ahmed", "باسم"}},
      {"?q=AHMED", {"Ahmed", "ahmed"}},
      {"?q=1234", {"باسم"}},
      {"?q=%25", {}},  // a typed "%" or "_" matches only itself
      {"?q=_", {}},
      {"?q=zzz", {}},
  };
  for (const Case& c : cases) {
    auto reply = get("/api/customers" + c.query, &viewer);
    ASSERT_EQ(reply.status, 200) << c.query;
    EXPECT_EQ(names_of(reply), c.names) << c.query;
  }
  // Comparing the whole object also fixes the key set: a search row has five keys and carries no
  // version.
  Json row = get("/api/customers?q=%D8%A8%D8%A7%D8%B3%D9%85").json()[0];
  EXPECT_EQ(row, (Json{{"debts", 2}, {"id", b}, {"name", "باسم"}, {"notes", ""}, {"phone", "07705551234"}}));
  // A repeated parameter is refused, rather than one of the two values being picked.
  EXPECT_EQ(get("/api/customers?q=a&q=b").status, 400);
}

// What is typed is what is found: "%", "_" and the backslash are no
// wildcards in the customer search nor in the debt search.
TEST_F(Customers, SearchesMatchWildcardCharactersAsTyped) {
  struct Named {
    std::string name;
    std::int64_t debt = 0;
  };
  // Each name with a special character has a twin that a wildcard search would wrongly bring
  // along: "a_b" as a pattern also matches "axb", and a backslash taken as an escape turns "c\d"
  // into "cd".
  std::vector<Named> people = {{"50% off"}, {"50 off"}, {"a_b"}, {"axb"}, {"c\\d"}, {"cd"}};
  int phone = 0;
  // Every customer gets a phone of their own and one debt, so the same query can be put to both
  // searches and must name the same people.
  for (auto& p : people) p.debt = debt_id(on_account(customer(p.name, "0770000000" + std::to_string(phone++)), 100));

  struct Case {
    std::string q;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"%25", {"50% off"}},
      {"0%25%20", {"50% off"}},
      {"_", {"a_b"}},
      {"a_b", {"a_b"}},
      {"%5C", {"c\\d"}},
      {"c%5Cd", {"c\\d"}},
      {"off", {"50 off", "50% off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    // Not sorted here, so the expected names must stand in the server's order: "50 off" comes
    // before "50% off" because a space sorts before "%".
    EXPECT_EQ(names_of(get("/api/customers?q=" + c.q)), c.names);
    std::vector<std::string> debtors;
    for (const Json& row : get("/api/debts?q=" + c.q).json()) debtors.push_back(row["customer_name"]);
    // The order of the debt list is not under test; sorting by bytes lines it up with the expected
    // names.
    std::ranges::sort(debtors);
    EXPECT_EQ(debtors, c.names);
  }
}

TEST_F(Customers, CreateAndEditWithTheVersionCheck) {
  // Blanks, tabs and newlines around each field are trimmed. The version sent with a new customer
  // is ignored: 9 goes in, 1 comes back.
  auto created = post("/api/customers", Json{{"name", "  هدى "}, {"phone", " 0771 "}, {"notes", "\tجارة\n"}, {"version", 9}});
  ASSERT_EQ(created.status, 200) << created.body;
  Json c = created.json();
  EXPECT_EQ(c["name"], "هدى");
  EXPECT_EQ(c["phone"], "0771");
  EXPECT_EQ(c["notes"], "جارة");
  EXPECT_EQ(c["version"], 1);
  EXPECT_EQ(c.size(), 6u);
  const std::string path = fmt::format("/api/customers/{}", c["id"].get<std::int64_t>());

  auto edited = server.send("PUT", path, employee, Json{{"name", "هدى علي"}, {"phone", "0772"}, {"version", 1}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.json()["version"], 2);
  EXPECT_EQ(edited.json()["notes"], "");  // left out: cleared
  // The same body again: it still says version 1 while the record now stands at 2, so it is
  // refused even though it would change nothing.
  auto stale = server.send("PUT", path, employee, Json{{"name", "هدى علي"}, {"phone", "0772"}, {"version", 1}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(error_of(stale), kStale);
  // Without a version there is no check, yet the number still moves on. Getting 3 also shows that
  // the refused edit did not raise it.
  auto unversioned = server.send("PUT", path, employee, Json{{"name", "هدى"}});
  EXPECT_EQ(unversioned.json()["version"], 3);
  Json audit = server.rows("SELECT before, after FROM audit_log WHERE action = 'customer.update' ORDER BY seq");
  // Two lines for three attempts: the stale edit left nothing in the log.
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(Json::parse(audit[0]["before"].get<std::string>())["version"], 1);
  EXPECT_EQ(Json::parse(audit[0]["after"].get<std::string>())["version"], 2);

  EXPECT_EQ(server.send("PUT", "/api/customers/999", employee, Json{{"name", "x"}, {"version", 5}}).status, 404);
  EXPECT_EQ(server.send("PUT", path, viewer, Json{{"name", "x"}}).status, 403);
  // An explicit null is refused, although the edit above could leave the phone out altogether.
  EXPECT_EQ(send_raw("POST", "/api/customers", R"({"name": "x", "phone": null})").status, 422);

  // A blank name: on PUT before the clock guard, on POST after it.
  ASSERT_EQ(server.get("/api/health").status, 200);
  server.clock().advance(-20min);
  EXPECT_EQ(error_of(server.send("PUT", path, employee, Json{{"name", "  "}})), "اسم العميل مطلوب");
  EXPECT_EQ(post("/api/customers", Json{{"name", "  "}}).status, 423);
  // The clock has to come back first, otherwise this POST would stop at 423 again and never reach
  // the name check.
  server.clock().advance(20min);
  EXPECT_EQ(error_of(post("/api/customers", Json{{"name", "  "}})), "اسم العميل مطلوب");
  // Only the first create stored a customer; every refused one left no row.
  EXPECT_EQ(server.count("customers"), 1);
}

TEST_F(Customers, FindOrCreateRunsInsideTheCallersTransaction) {
  const std::int64_t existing = customer("موجود");
  CurrentUser user;
  user.username = "admin";
  user.role = "admin";
  user.id = admin.id;
  // Counted after the existing customer is made, so only lines from the transaction below could
  // change it.
  const std::int64_t audit_before = server.count("audit_log");
  // A type of its own, so no other exception can pass for the deliberate one. A failed ASSERT
  // inside the lambda returns before the throw, and EXPECT_THROW reports that as well.
  struct Dropped {};
  EXPECT_THROW(server.write([&](sql::Connection& c) {
    // A given id wins over the body: the blank name would be refused for a new customer, but here
    // it is not even checked.
    auto found = find_or_create_customer(c, server.clock(), user, existing, CustomerBody{.name = "  ", .phone = "", .notes = "", .version = std::nullopt});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, existing);
    // An unknown id is a 422 here, not the 404 of the PUT route, because the id is part of the
    // input for a debt.
    auto missing = find_or_create_customer(c, server.clock(), user, 999, std::nullopt);
    EXPECT_EQ(missing.error().status(), 422u);
    EXPECT_EQ(missing.error().text(), "العميل غير موجود");
    EXPECT_EQ(find_or_create_customer(c, server.clock(), user, std::nullopt, std::nullopt).error().text(),
              "اختر العميل أو أضف عميلًا جديدًا");
    auto made = find_or_create_customer(c, server.clock(), user, std::nullopt, CustomerBody{.name = " جديد ", .phone = "", .notes = "", .version = std::nullopt});
    ASSERT_TRUE(made);
    // Given up without commit: neither the customer nor its audit line stays.
    throw Dropped{};
  }), Dropped);
  EXPECT_EQ(server.count("customers"), 1);
  EXPECT_EQ(server.count("audit_log"), audit_before);
}

}  // namespace
}  // namespace dremo::testing
