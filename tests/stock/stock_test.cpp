// The stock routes over real HTTP: items with their opening stock, receiving
// at the weighted average cost, adjustments, the item edit, phones by IMEI,
// the two lists and their search, with each route's permission, refusals in
// order, exact answers, the stock moves and audit entries left behind, and
// the races a shop with several computers runs into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "parallel.h"
#include "stock/stock.h"
#include "stock_fixture.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;

// Apart from the last group, which calls the row helpers on a connection, the tests send requests
// to the fixture's server and compare the answers with what the tables then hold. Setup mostly
// goes through the item and phone helpers, which act as the admin and leave audit entries and
// opening moves of their own, so the expected counts include those. States that are quicker to set
// directly, such as a sold phone or a raised version, are written with SQL. Refusal tests run a
// table of cases against one server and then check that no case left a trace. The clock stands
// still unless a test moves it, which is why whole answers with their timestamps can be compared.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// These texts are compared in full with the server's answers, so a changed wording there has to be
// changed here as well.
const std::string kForbidden = "ليست لديك صلاحية لهذه العملية؛ اطلب من المدير";
const std::string kStale = "حفظ جهاز آخر تعديلًا على هذا السجل للتو؛ أعد فتحه لترى التعديل ثم احفظ من جديد";
const std::string kTaken = "القيمة مسجّلة مسبقًا";
const std::string kNegative = "لا تُقبل القيم السالبة";
const std::string kImei = "رقم IMEI يجب أن يكون 15 رقمًا";
const std::string kImeiTaken = "IMEI مسجّل مسبقًا";
// Registration answers with this longer text; the phone edit uses a shorter one, written out in
// its own test.
const std::string kPhonePrices = "تحقق من الأسعار: أقل سعر يجب ألا يتجاوز أعلى سعر";
// Adjusting also gives this answer when the sum would pass the largest 64-bit value, not just when
// it drops below zero.
const std::string kBelowZero = "الكمية لا يمكن أن تصبح أقل من صفر";

// Works byte by byte, so a two-byte Arabic letter becomes two escapes: و is D9 88 in UTF-8 and
// turns into %D9%88. A percent sign becomes %25 and a blank %20, which lets the search tests send
// wildcards and quotes without breaking the URL.
std::string url_encode(std::string_view text) {
  std::string out;
  // The bytes are taken as unsigned because std::isalnum is undefined for negative values, which a
  // plain char can hold for non-ASCII text.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// --- Permissions -----------------------------------------------------------

using StockRoutes = StockFixture;

TEST_F(StockRoutes, EachRouteAdmitsOnlyItsRoles) {
  // A stock of 50 leaves room for the two allowed adjustments of -1 below, so no reply is a
  // refusal about quantity.
  const std::int64_t it = item("كفر", 50, 1000);
  const std::int64_t ph = phone("356938035643809");
  // Both body makers draw on this counter, so no request repeats a name or an IMEI and a 409
  // cannot hide the permission result.
  int serial = 0;
  auto new_item = [&] {
    return Json{{"category", "other"}, {"name", fmt::format("صنف {}", ++serial)}, {"unit", "piece"}, {"quantity", 1}};
  };
  // Eleven fixed digits and four from the counter make 15. The three item requests use 1 to 3, so
  // the first phone made here is 356938035640004, clear of the one registered above.
  auto new_phone = [&] { return phone_body(fmt::format("35693803564{:04}", ++serial)); };
  const std::string item_path = fmt::format("/api/items/{}", it);
  const std::string phone_path = fmt::format("/api/phones/{}", ph);

  // The body is a function because it is built again for each request; an empty optional stands
  // for a request without a body. The accounts are pointers to fixture members, so the table must
  // not outlive the test.
  struct Case {
    std::string method;
    std::string path;
    std::function<std::optional<Json>()> body;
    std::vector<std::pair<const TestServer::Account*, long>> expected;
  };
  auto none = [] { return std::optional<Json>(); };
  // Where a route is allowed to a role, the body is valid, so the expected 200 also shows that
  // nothing but the role decides between the rows of one case.
  const std::vector<Case> cases = {
      {"GET", "/api/items", none, {{&viewer, 200}, {&employee, 200}, {&nobody, 401}}},
      {"GET", "/api/phones", none, {{&viewer, 200}, {&employee, 200}, {&nobody, 401}}},
      {"POST", "/api/items", new_item, {{&employee, 200}, {&viewer, 403}, {&nobody, 401}}},
      {"POST", item_path + "/receive", [] { return Json{{"quantity", 1}, {"unit_cost", 1000}}; },
       {{&employee, 200}, {&viewer, 403}, {&nobody, 401}}},
      {"POST", item_path + "/adjust", [] { return Json{{"delta", -1}, {"reason", "جرد"}}; },
       {{&supervisor, 200}, {&admin, 200}, {&employee, 403}, {&viewer, 403}, {&nobody, 401}}},
      {"PUT", item_path, [] { return Json{{"name", "كفر"}, {"sale_price", 2000}}; },
       {{&supervisor, 200}, {&admin, 200}, {&employee, 403}, {&viewer, 403}, {&nobody, 401}}},
      {"POST", "/api/phones", new_phone, {{&employee, 200}, {&viewer, 403}, {&nobody, 401}}},
      {"PUT", phone_path, [] { return Json{{"price_min", 1}, {"price_max", 2}}; },
       {{&supervisor, 200}, {&admin, 200}, {&employee, 403}, {&viewer, 403}, {&nobody, 401}}},
  };
  for (const auto& c : cases) {
    for (const auto& [who, status] : c.expected) {
      auto reply = server.send(c.method, c.path, *who, c.body());
      EXPECT_EQ(reply.status, status) << c.method << " " << c.path << " as " << who->username << ": " << reply.body;
      // The whole object is compared, so an extra key beside the error text would fail here.
      if (status == 403) {
        // A plain refusal: no manager approval can lend these.
        EXPECT_EQ(reply.json(), Json({{"error", kForbidden}})) << c.method << " " << c.path;
      }
    }
  }
}

// The order shown is reader, then permission, then values. The employee may neither edit nor
// adjust, so which status comes back tells how far the request got.
TEST_F(StockRoutes, PermissionIsTestedAfterTheBodyAndBeforeItsValues) {
  const std::int64_t it = item("ساعة", 3, 100, "watch");
  const std::int64_t ph = phone("356938035643809");
  // A body that does not fit is refused by the reader first.
  auto unread = server.send("PUT", fmt::format("/api/phones/{}", ph), employee, Json{{"price_min", 1}});
  EXPECT_EQ(unread.status, 422);
  EXPECT_EQ(unread.body, "Failed to deserialize the JSON body into the target type: missing field `price_max`");
  // A readable body with bad values meets the permission first.
  auto adjust =
      server.send("POST", fmt::format("/api/items/{}/adjust", it), employee, Json{{"delta", 0}, {"reason", " "}});
  EXPECT_EQ(adjust.status, 403);
  auto edit = server.send("PUT", fmt::format("/api/items/{}", it), employee, Json{{"name", ""}, {"sale_price", -1}});
  EXPECT_EQ(edit.status, 403);
  // The filter leaves out the two entries written by the setup helpers, so zero means that none of
  // the refused requests was audited.
  EXPECT_EQ(server.count("audit_log", "action <> 'item.create' AND action <> 'phone.create'"), 0);
}

TEST_F(StockRoutes, ClockLockStopsEveryWriteButNotTheLists) {
  const std::int64_t it = item("سلسلة", 4, 500);
  phone("356938035643809");
  // This has to follow the setup, since the helpers create their rows through the same routes that
  // are now refused.
  lock_clock();
  // The bodies are valid and the admin is allowed everything here, so 423 can only come from the
  // clock guard. The phone path uses id 1 because the setup phone is the first in a new database.
  const std::vector<std::tuple<std::string, std::string, Json>> writes = {
      {"POST", "/api/items", Json{{"category", "box"}, {"name", "علبة"}, {"unit", "piece"}, {"quantity", 1}}},
      {"POST", fmt::format("/api/items/{}/receive", it), Json{{"quantity", 1}, {"unit_cost", 1}}},
      {"POST", fmt::format("/api/items/{}/adjust", it), Json{{"delta", 1}, {"reason", "جرد"}}},
      {"PUT", fmt::format("/api/items/{}", it), Json{{"name", "سلسلة"}, {"sale_price", 1}}},
      {"POST", "/api/phones", phone_body("490154203237518")},
      {"PUT", "/api/phones/1", Json{{"price_min", 1}, {"price_max", 2}}},
  };
  for (const auto& [method, path, body] : writes) {
    auto reply = server.send(method, path, admin, body);
    EXPECT_EQ(reply.status, 423) << method << " " << path << ": " << reply.body;
  }
  EXPECT_EQ(server.send("GET", "/api/items", viewer).json().size(), 1u);
  EXPECT_EQ(server.send("GET", "/api/phones", viewer).json().size(), 1u);
  EXPECT_EQ(server.count("items"), 1);
  // The single move is the opening stock of 4, and the two audit entries are the creation of the
  // item and of the phone, so the locked requests added nothing.
  EXPECT_EQ(server.count("stock_moves"), 1);
  EXPECT_EQ(server.count("audit_log"), 2);
}

// --- Item creation ---------------------------------------------------------

using StockItemCreate = StockFixture;

TEST_F(StockItemCreate, AnswersTheStoredRowAndRecordsTheOpeningMove) {
  // The name carries outer blanks, the sale price is absent and one field is unknown. The answer
  // shows the name trimmed, the price as 0 and the unknown field passed over.
  auto reply = server.send("POST", "/api/items", employee,
                           Json{{"category", "box"}, {"name", "  علبة هدايا  "}, {"unit", "piece"}, {"quantity", 5},
                                {"unit_cost", 2000}, {"ignored", true}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Compared as text, not as parsed JSON, so the alphabetical key order and the number formatting
  // are part of the check.
  EXPECT_EQ(reply.body,
            R"({"active":1,"category":"box","created_at":"2026-06-15T12:00:00+03:00","id":1,)"
            R"("name":"علبة هدايا","quantity":5,"sale_price":0,"unit":"piece","unit_cost":2000,"version":1})");

  // The doubled braces are fmt escapes for single ones; the lone pair after created_by takes the
  // employee's id. The move carries the same quantity, cost and time as the item.
  EXPECT_EQ(server.rows("SELECT item_id, kind, quantity, unit_cost, note, created_by, created_at FROM stock_moves"),
            Json::parse(fmt::format(R"([{{"item_id":1,"kind":"opening","quantity":5,"unit_cost":2000,"note":"",)"
                                    R"("created_by":{},"created_at":"2026-06-15T12:00:00+03:00"}}])",
                                    employee.id)));
  auto log = server.rows("SELECT actor, action, entity, entity_id, before, after FROM audit_log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["actor"], "employee");
  EXPECT_EQ(log[0]["action"], "item.create");
  EXPECT_EQ(log[0]["entity"], "item");
  EXPECT_EQ(log[0]["entity_id"], "1");
  EXPECT_TRUE(log[0]["before"].is_null());
  // The audit table stores the row as JSON text, so it is parsed first. It must equal the answer,
  // which ties the logged image to what the caller saw.
  EXPECT_EQ(Json::parse(log[0]["after"].get<std::string>()), reply.json());
}

TEST_F(StockItemCreate, ZeroStartingQuantityWritesNoMove) {
  // Both prices are left out as well, so this also checks that they default to 0. A move of
  // quantity 0 would say nothing, and none is expected.
  auto reply = server.send("POST", "/api/items", employee,
                           Json{{"category", "perfume"}, {"name", "عود"}, {"unit", "ml"}, {"quantity", 0}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["unit_cost"], 0);
  EXPECT_EQ(reply.json()["sale_price"], 0);
  EXPECT_EQ(server.count("stock_moves"), 0);
}

TEST_F(StockItemCreate, TrimmedNameIsUniqueWithinItsCategoryOnly) {
  item("علبة", 1, 10, "box");
  // The blank before and the tab after the name are trimmed before the uniqueness check, so this
  // is the same name as the first item.
  auto again = server.send("POST", "/api/items", employee,
                           Json{{"category", "box"}, {"name", " علبة\t"}, {"unit", "piece"}, {"quantity", 2}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(error_of(again), kTaken);
  // One move and one audit entry belong to the first item; the refused one must add neither, even
  // though it asked for a starting quantity of 2.
  EXPECT_EQ(server.count("stock_moves"), 1);
  EXPECT_EQ(server.count("audit_log"), 1);
  // The same name in another category is accepted; the helper itself checks for 200. It comes
  // after the counts because it adds a move and an entry.
  item("علبة", 1, 10, "other");
}

TEST_F(StockItemCreate, RefusesInTheOrderOfItsChecksAndWritesNothing) {
  struct Case {
    std::string name;
    Json body;
    long status;
    std::string answer;  // the error text, or the plain body for reader refusals
  };
  // Lays the changes over a valid body. The text "<drop>" removes a key, while null stays in the
  // body as null, so an absent field and a null one can be tested apart.
  auto base = [](Json changes) {
    Json body = {{"category", "watch"}, {"name", "ساعة"}, {"unit", "piece"}, {"quantity", 1}};
    for (auto& [k, v] : changes.items()) {
      if (v.is_string() && v == "<drop>") body.erase(k);
      else body[k] = v;
    }
    return body;
  };
  // Several cases hold more than one fault, and the answer shows which check comes first:
  // category, unit, name, presence of the quantity, then negative values. For example, a null
  // quantity with a unit cost of -1 is answered as a missing quantity.
  const std::vector<Case> cases = {
      {"bad category before missing name", base({{"category", "shoes"}, {"name", " "}, {"quantity", nullptr}}), 422,
       "اختر القسم"},
      {"category with a capital", base({{"category", "Box"}}), 422, "اختر القسم"},
      {"category with a blank", base({{"category", " box"}}), 422, "اختر القسم"},
      {"unit kg", base({{"unit", "kg"}, {"name", ""}}), 422, "اختر الوحدة"},
      {"blank name", base({{"name", " \u00a0 "}, {"quantity", nullptr}}), 422, "اسم الصنف مطلوب"},
      {"quantity absent", base({{"quantity", "<drop>"}}), 422, "العدد مطلوب"},
      {"quantity null", base({{"quantity", nullptr}, {"unit_cost", -1}}), 422, "العدد مطلوب"},
      {"negative quantity", base({{"quantity", -1}}), 422, kNegative},
      {"negative unit cost", base({{"unit_cost", -1}}), 422, kNegative},
      {"negative sale price", base({{"sale_price", kMin}}), 422, kNegative},
      {"category missing", base({{"category", "<drop>"}}), 422,
       "Failed to deserialize the JSON body into the target type: missing field `category`"},
      {"quantity as text", base({{"quantity", "5"}}), 422,
       "Failed to deserialize the JSON body into the target type: quantity: invalid type: a string, expected i64"},
  };
  for (const auto& c : cases) {
    auto reply = server.send("POST", "/api/items", employee, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    // The content type tells the two kinds of refusal apart: value checks answer JSON with an
    // error text, the body reader answers plain text.
    if (reply.header("content-type") == "application/json") {
      EXPECT_EQ(error_of(reply), c.answer) << c.name;
    } else {
      EXPECT_EQ(reply.body, c.answer) << c.name;
    }
  }
  EXPECT_EQ(server.count("items"), 0);
  EXPECT_EQ(server.count("audit_log"), 0);
}

// --- Item list -------------------------------------------------------------

using StockItemList = StockFixture;

TEST_F(StockItemList, ActiveFirstThenCategoryAndNameWithStockValue) {
  // By category and name this item would come first, so finding it last shows that the active flag
  // outranks both.
  const std::int64_t hidden = item("أ قديم", 1, 1, "accessory");
  item("ب ساعة", 3, 1500, "watch", 9000);
  item("ب سلسلة", 2, 10, "accessory");
  item("أ علبة", 0, 0, "box");
  server.exec(fmt::format("UPDATE items SET active = 0 WHERE id = {}", hidden));

  auto reply = server.send("GET", "/api/items", viewer);
  ASSERT_EQ(reply.status, 200);
  auto list = reply.json();
  std::vector<std::string> names;
  for (const auto& row : list) names.push_back(row["name"]);
  // The active items follow their categories, accessory, box and watch; the inactive accessory
  // comes after them all.
  EXPECT_EQ(names, (std::vector<std::string>{"ب سلسلة", "أ علبة", "ب ساعة", "أ قديم"}));
  // The value is quantity times unit cost, 3 × 1500 = 4500. The sale price of 9000 plays no part
  // in it.
  EXPECT_EQ(list[2], Json::parse(R"({"active":1,"category":"watch","id":2,"name":"ب ساعة","quantity":3,)"
                                 R"("sale_price":9000,"unit":"piece","unit_cost":1500,"value":4500,"version":1})"));
  EXPECT_EQ(list[3]["active"], 0);
}

TEST_F(StockItemList, FiltersByCategoryExactlyAndByNameText) {
  item("Strap Black", 1, 1, "watch");
  item("strap brown", 1, 1, "accessory");
  item("عطر ورد", 1, 1, "perfume");
  // Returns the names in the order of the answer, so the comparisons below check sorting as well
  // as filtering.
  auto names = [&](const std::string& query) {
    std::vector<std::string> out;
    for (const auto& row : server.send("GET", "/api/items" + query, viewer).json()) out.push_back(row["name"]);
    return out;
  };
  EXPECT_EQ(names("?category=watch"), (std::vector<std::string>{"Strap Black"}));
  // An unknown category gives an empty list, not a refusal as it does when an item is created.
  EXPECT_EQ(names("?category=shoes"), (std::vector<std::string>{}));
  EXPECT_EQ(names("?category="), names(""));
  // Two encoded blanks are trimmed away and then filter nothing, so all three items come back.
  EXPECT_EQ(names("?q=%20%20").size(), 3u);
  // Letter case is ignored for Latin text. The accessory comes before the watch because the list
  // is sorted by category before name.
  EXPECT_EQ(names("?q=STRAP"), (std::vector<std::string>{"strap brown", "Strap Black"}));
  EXPECT_EQ(names("?q=" + url_encode(" ورد ")), (std::vector<std::string>{"عطر ورد"}));
  EXPECT_EQ(names("?category=accessory&q=strap"), (std::vector<std::string>{"strap brown"}));
}

TEST_F(StockItemList, SearchTextWithSqlOrWildcardsMatchesOnlyItself) {
  item("عطر 100%", 1, 1, "perfume");
  item("Case_A", 1, 1);
  // This name is the control for the underscore: were it treated as a wildcard, the searches for
  // Case_A would find CaseXA too.
  item("CaseXA", 1, 1);
  item("back\\slash", 1, 1);
  auto names = [&](const std::string& q) {
    std::vector<std::string> out;
    auto reply = server.send("GET", "/api/items?q=" + url_encode(q), viewer);
    EXPECT_EQ(reply.status, 200) << q;
    for (const auto& row : reply.json()) out.push_back(row["name"]);
    return out;
  };
  // As a wildcard, a percent sign would match all four items; taken as text, it matches the one
  // name that contains it.
  EXPECT_EQ(names("%"), (std::vector<std::string>{"عطر 100%"}));
  EXPECT_EQ(names("_"), (std::vector<std::string>{"Case_A"}));
  EXPECT_EQ(names("e_A"), (std::vector<std::string>{"Case_A"}));
  EXPECT_EQ(names("\\"), (std::vector<std::string>{"back\\slash"}));
  EXPECT_EQ(names("' OR 1=1 --"), (std::vector<std::string>{}));
  EXPECT_EQ(names("x'); DROP TABLE items; --"), (std::vector<std::string>{}));
  // All four items are still there, so the text with DROP TABLE was searched for and not run.
  EXPECT_EQ(server.count("items"), 4);
}

TEST_F(StockItemList, ValueBeyondSixtyFourBitsComesBackAsAFloat) {
  // The value is 10^12 × 10^9 = 10^21, far above the 64-bit limit of about 9.2 × 10^18, while
  // quantity and cost each fit easily.
  item("بالجملة", 1'000'000'000'000, 1'000'000'000);
  auto row = server.send("GET", "/api/items", viewer).json()[0];
  EXPECT_TRUE(row["value"].is_number_float()) << row.dump();
  EXPECT_DOUBLE_EQ(row["value"].get<double>(), 1e21);
  EXPECT_TRUE(row["quantity"].is_number_integer());
}

TEST_F(StockItemList, RepeatedQueryFieldIsRefusedByTheReader) {
  auto reply = server.send("GET", "/api/items?q=a&q=b", viewer);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "Failed to deserialize query string: duplicate field `q`");
  // A field the route does not know may be repeated; the refusal concerns the fields it reads.
  EXPECT_EQ(server.send("GET", "/api/items?other=1&other=2", viewer).status, 200);
}

// --- Receiving -------------------------------------------------------------

using StockItemReceive = StockFixture;

TEST_F(StockItemReceive, DeliveryMovesTheAverageAndRecordsItsOwnPrice) {
  const std::int64_t it = item("شاحن", 10, 1000);
  // Moving the clock makes the delivery an hour later than the item, so the move's own time can be
  // told from the item's creation time.
  server.clock().advance(1h);
  auto reply = server.send("POST", fmt::format("/api/items/{}/receive", it), employee,
                           Json{{"quantity", 5}, {"unit_cost", 1300}, {"note", "  فاتورة 17\n"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The new cost is the weighted average: (10 × 1000 + 5 × 1300) / 15 = 16500 / 15 = 1100. The
  // division is exact, so rounding is not involved here.
  EXPECT_EQ(reply.body,
            R"({"active":1,"category":"accessory","created_at":"2026-06-15T12:00:00+03:00","id":1,)"
            R"("name":"شاحن","quantity":15,"sale_price":0,"unit":"piece","unit_cost":1100,"version":1})");

  auto moves =
      server.rows("SELECT kind, quantity, unit_cost, note, created_by, created_at FROM stock_moves ORDER BY id");
  ASSERT_EQ(moves.size(), 2u);
  // The move keeps the delivery's own price of 1300, not the new average of 1100, and its note is
  // stored without the outer blanks and the line break.
  EXPECT_EQ(moves[1], Json::parse(fmt::format(R"({{"kind":"purchase","quantity":5,"unit_cost":1300,)"
                                              R"("note":"فاتورة 17","created_by":{},)"
                                              R"("created_at":"2026-06-15T13:00:00+03:00"}})",
                                              employee.id)));
  auto log = server.rows("SELECT before, after FROM audit_log WHERE action = 'item.receive'");
  ASSERT_EQ(log.size(), 1u);
  auto before = Json::parse(log[0]["before"].get<std::string>());
  // The logged before image must show the stock as it was ahead of the delivery, 10 pieces at
  // 1000.
  EXPECT_EQ(before["quantity"], 10);
  EXPECT_EQ(before["unit_cost"], 1000);
  EXPECT_EQ(Json::parse(log[0]["after"].get<std::string>()), reply.json());
}

TEST_F(StockItemReceive, EmptyStockTakesTheDeliveryCostAndNoteDefaultsEmpty) {
  const std::int64_t it = item("حزام", 3, 700);
  // Brings the stock from 3 to 0 while the item still carries its old cost of 700, which must then
  // have no weight in the next average.
  ASSERT_EQ(server.send("POST", fmt::format("/api/items/{}/adjust", it), admin, Json{{"delta", -3}, {"reason", "تالف"}})
                .status,
            200);
  auto reply = server.send("POST", fmt::format("/api/items/{}/receive", it), employee,
                           Json{{"quantity", 3}, {"unit_cost", 1234}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["unit_cost"], 1234);
  // The delivery was sent without a note, and the move stores an empty text for it, not null.
  EXPECT_EQ(server.rows("SELECT note FROM stock_moves WHERE kind = 'purchase'")[0]["note"], "");

  // A cost of 0 is accepted. The stock is worth 3 × 1234 = 3702 and the delivery nothing, so six
  // pieces average 3702 / 6 = 617. Adding half the divisor rounds to the nearest number and
  // changes nothing when the division is exact.
  auto free = server.send("POST", fmt::format("/api/items/{}/receive", it), employee,
                          Json{{"quantity", 3}, {"unit_cost", 0}});
  ASSERT_EQ(free.status, 200) << free.body;
  EXPECT_EQ(free.json()["quantity"], 6);
  EXPECT_EQ(free.json()["unit_cost"], 617);  // (3702 + 3) / 6
}

// Each product is about 10^21 and does not fit in 64 bits, though the quantities and costs do. The
// exact average is 1,000,000,000.5, and the expected cost ends in 1, so halves round up.
// Arithmetic in 64 bits would overflow, and a double could lose the half.
TEST_F(StockItemReceive, StockBeyondSixtyFourBitProductsStillAverages) {
  const std::int64_t it = item("خرز", 1'000'000'000'000, 1'000'000'000);
  auto reply = server.send("POST", fmt::format("/api/items/{}/receive", it), employee,
                           Json{{"quantity", 1'000'000'000'000}, {"unit_cost", 1'000'000'001}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["quantity"], 2'000'000'000'000);
  EXPECT_EQ(reply.json()["unit_cost"], 1'000'000'001);
}

TEST_F(StockItemReceive, RefusalsChangeNothing) {
  const std::int64_t it = item("ميدالية", 4, 250);
  // Already at the largest quantity, so that receiving a single piece would pass the 64-bit range.
  const std::int64_t full = item("رمل", kMax, 1);
  struct Case {
    std::string name;
    std::string path;
    std::string body;
    long status;
    std::string answer;
  };
  const std::string path = fmt::format("/api/items/{}/receive", it);
  // The item is looked up before its numbers are checked: id 999 gives 404 despite a quantity of 0
  // and a cost of -1. The quantity is then checked before the cost, as -2 with -1 shows. A sum
  // past the range is answered with the text of the table's CHECK constraint.
  const std::vector<Case> cases = {
      {"zero quantity", path, R"({"quantity":0,"unit_cost":5})", 422, "الكمية يجب أن تكون أكبر من صفر"},
      {"negative quantity", path, R"({"quantity":-2,"unit_cost":-1})", 422, "الكمية يجب أن تكون أكبر من صفر"},
      {"negative cost", path, R"({"quantity":1,"unit_cost":-1})", 422, "المبلغ يجب أن يكون أكبر من صفر"},
      {"missing item before its numbers", "/api/items/999/receive", R"({"quantity":0,"unit_cost":-1})", 404,
       "غير موجود"},
      {"sum past the largest quantity", fmt::format("/api/items/{}/receive", full), R"({"quantity":1,"unit_cost":1})",
       422, "قيمة غير مقبولة (CHECK constraint failed: quantity >= 0)"},
      {"null note", path, R"({"quantity":1,"unit_cost":1,"note":null})", 422,
       "Failed to deserialize the JSON body into the target type: note: invalid type: null, expected a string"},
      {"missing cost", path, R"({"quantity":1})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `unit_cost`"},
      {"quantity past i64", path, R"({"quantity":9223372036854775808,"unit_cost":1})", 422,
       "Failed to deserialize the JSON body into the target type: quantity: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"id not a number", "/api/items/abc/receive", R"({"quantity":1,"unit_cost":1})", 400,
       "Invalid URL: Cannot parse `abc` to a `i64`"},
  };
  for (const auto& c : cases) {
    // The body goes out as written, so the number one past the 64-bit maximum reaches the server's
    // reader digit for digit.
    auto reply = send_raw("POST", c.path, employee, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (reply.header("content-type") == "application/json") {
      EXPECT_EQ(error_of(reply), c.answer) << c.name;
    } else {
      EXPECT_EQ(reply.body, c.answer) << c.name;
    }
  }
  // Both items must keep quantity and cost, including the full one, whose refusal comes late, at
  // the constraint on the stored quantity.
  EXPECT_EQ(server.rows("SELECT quantity, unit_cost FROM items ORDER BY id"),
            Json::parse(fmt::format(R"([{{"quantity":4,"unit_cost":250}},{{"quantity":{},"unit_cost":1}}])", kMax)));
  EXPECT_EQ(server.count("stock_moves", "kind = 'purchase'"), 0);
  EXPECT_EQ(server.count("audit_log", "action = 'item.receive'"), 0);
}

TEST_F(StockItemReceive, InactiveItemCanStillBeReceived) {
  // A quantity of 0 writes no opening move, so the purchase is the one move expected for this item
  // below.
  const std::int64_t it = item("قديم", 0, 0);
  server.exec("UPDATE items SET active = 0");
  auto reply = server.send("POST", fmt::format("/api/items/{}/receive", it), employee,
                           Json{{"quantity", 2}, {"unit_cost", 9}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Received like any other item, and it stays switched off.
  EXPECT_EQ(reply.json()["quantity"], 2);
  EXPECT_EQ(reply.json()["unit_cost"], 9);
  // Read from the table as well as from the answer, to show that receiving does not switch the
  // item back on.
  EXPECT_EQ(server.rows("SELECT quantity, unit_cost, active FROM items WHERE id = ?1", it),
            Json::array({{{"quantity", 2}, {"unit_cost", 9}, {"active", 0}}}));
  EXPECT_EQ(server.rows("SELECT kind, quantity, unit_cost FROM stock_moves WHERE item_id = ?1", it),
            Json::array({{{"kind", "purchase"}, {"quantity", 2}, {"unit_cost", 9}}}));
  EXPECT_EQ(server.count("audit_log", "action = 'item.receive'"), 1);
}

// --- Adjusting -------------------------------------------------------------

using StockItemAdjust = StockFixture;

// The whole stock is taken out and later refilled by an adjustment. The cost must stay 4500
// through both, since an adjustment brings no price with it.
TEST_F(StockItemAdjust, DeltaDownToZeroKeepsTheCostAndRecordsTheReason) {
  const std::int64_t it = item("خاتم", 3, 4500);
  auto reply = server.send("POST", fmt::format("/api/items/{}/adjust", it), supervisor,
                           Json{{"delta", -3}, {"reason", "  مفقود بالجرد "}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["quantity"], 0);
  EXPECT_EQ(reply.json()["unit_cost"], 4500);
  // The move stores the signed change, -3, with the item's current cost, and the trimmed reason
  // goes into its note.
  EXPECT_EQ(server.rows("SELECT kind, quantity, unit_cost, note, created_by FROM stock_moves WHERE kind = 'adjust'"),
            Json::parse(fmt::format(R"([{{"kind":"adjust","quantity":-3,"unit_cost":4500,"note":"مفقود بالجرد",)"
                                    R"("created_by":{}}}])",
                                    supervisor.id)));
  auto log = server.rows("SELECT actor, before, after FROM audit_log WHERE action = 'item.adjust'");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["actor"], "supervisor");
  EXPECT_EQ(Json::parse(log[0]["before"].get<std::string>())["quantity"], 3);
  EXPECT_EQ(Json::parse(log[0]["after"].get<std::string>()), reply.json());

  // Starts from an empty stock: 0 + 7 = 7, still at the old cost of 4500, where a delivery would
  // have replaced it.
  auto up =
      server.send("POST", fmt::format("/api/items/{}/adjust", it), admin, Json{{"delta", 7}, {"reason", "وجدناها"}});
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_EQ(up.json()["quantity"], 7);
  EXPECT_EQ(up.json()["unit_cost"], 4500);
}

TEST_F(StockItemAdjust, RefusalsInOrderChangeNothing) {
  const std::int64_t it = item("قلادة", 3, 100);
  const std::string path = fmt::format("/api/items/{}/adjust", it);
  struct Case {
    std::string name;
    std::string path;
    Json body;
    long status;
    std::string text;
  };
  // The reason is checked first, then the delta, and only then is the item looked up. The last
  // three cases start from a stock of 3: -4 would give -1, the most negative delta stays far below
  // zero, and the largest one would overflow the sum. All three get the same answer.
  const std::vector<Case> cases = {
      {"blank reason before zero delta", "/api/items/999/adjust", Json{{"delta", 0}, {"reason", " \t"}}, 422,
       "السبب مطلوب"},
      // Checked before the database: a missing item does not matter yet.
      {"zero delta", "/api/items/999/adjust", Json{{"delta", 0}, {"reason", "جرد"}}, 422,
       "التعديل يجب ألا يكون صفرًا"},
      {"missing item", "/api/items/999/adjust", Json{{"delta", -1}, {"reason", "جرد"}}, 404, "غير موجود"},
      {"one below zero", path, Json{{"delta", -4}, {"reason", "جرد"}}, 422, kBelowZero},
      {"most negative delta", path, Json{{"delta", kMin}, {"reason", "جرد"}}, 422, kBelowZero},
      {"sum past the largest quantity", path, Json{{"delta", kMax}, {"reason", "جرد"}}, 422, kBelowZero},
  };
  for (const auto& c : cases) {
    auto reply = server.send("POST", c.path, admin, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.text) << c.name;
  }
  // The table holds a single item, so the first row is the one all the cases aimed at.
  EXPECT_EQ(server.rows("SELECT quantity FROM items")[0]["quantity"], 3);
  EXPECT_EQ(server.count("stock_moves", "kind = 'adjust'"), 0);
  EXPECT_EQ(server.count("audit_log", "action = 'item.adjust'"), 0);
}

// Twenty requests race to take one piece each from a stock of 10. Which ten succeed is open, but
// the numbers are not: had two requests worked from the same old quantity, more than ten could
// succeed or the stock would not match the moves.
TEST_F(StockItemAdjust, ParallelAdjustmentsNeverTakeStockBelowZero) {
  const std::int64_t it = item("بطارية", 10, 800);
  const std::string path = fmt::format("/api/items/{}/adjust", it);
  auto replies = in_parallel(20, [&](int) {
    return server.send("POST", path, supervisor, Json{{"delta", -1}, {"reason", "بيع خارج النظام"}});
  });
  // Replies are counted by status and error text, which makes the check independent of the order
  // in which they finish.
  EXPECT_EQ(count_replies(replies), (ReplyCounts{{{200, ""}, 10}, {{422, kBelowZero}, 10}}));
  EXPECT_EQ(server.rows("SELECT quantity FROM items")[0]["quantity"], 0);
  // The sum and count of the moves must agree with the ten successes. The filter on the kind keeps
  // the opening move of +10 out of the sum.
  EXPECT_EQ(server.rows("SELECT sum(quantity) AS s, count(*) AS n FROM stock_moves WHERE kind = 'adjust'")[0],
            Json::parse(R"({"s":-10,"n":10})"));
  EXPECT_EQ(server.count("audit_log", "action = 'item.adjust'"), 10);
}

// --- Item edit -------------------------------------------------------------

using StockItemEdit = StockFixture;

TEST_F(StockItemEdit, VersionIsRaisedOnceAndAStaleOneChangesNothing) {
  const std::int64_t it = item("سوار", 6, 300);
  const std::string path = fmt::format("/api/items/{}", it);
  // Starts the version at 3 so that the test does not depend on the value a new item gets.
  server.exec("UPDATE items SET version = 3");
  // The sent version matches the stored 3, so the edit is saved and the version becomes 4. The
  // blanks around the name are dropped.
  auto first = server.send("PUT", path, supervisor, Json{{"name", " سوار فضة "}, {"sale_price", 900}, {"version", 3}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body,
            R"({"active":1,"category":"accessory","created_at":"2026-06-15T12:00:00+03:00","id":1,)"
            R"("name":"سوار فضة","quantity":6,"sale_price":900,"unit":"piece","unit_cost":300,"version":4})");

  // Sends 3 again while the row is at 4. The check at the end reads the row itself, so a partly
  // saved name or price would show.
  auto stale = server.send("PUT", path, admin, Json{{"name", "سوار ذهب"}, {"sale_price", 5}, {"version", 3}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(error_of(stale), kStale);
  EXPECT_EQ(server.rows("SELECT name, sale_price, version FROM items")[0],
            Json::parse(R"({"name":"سوار فضة","sale_price":900,"version":4})"));
  // One entry for the saved edit and none for the stale one; the count has to come before the two
  // edits below, which are also audited.
  EXPECT_EQ(server.count("audit_log", "action = 'item.update'"), 1);

  // Without a version, or with null, the last save wins and still counts.
  EXPECT_EQ(server.send("PUT", path, admin, Json{{"name", "سوار"}, {"sale_price", 1}}).json()["version"], 5);
  EXPECT_EQ(server.send("PUT", path, admin, Json{{"name", "سوار"}, {"sale_price", 1}, {"version", nullptr}})
                .json()["version"],
            6);
}

// An edit screen sends back the version its list showed, so a second
// computer's save in between is refused instead of overwritten.
TEST_F(StockItemEdit, VersionFromTheListRefusesAnEditOvertakenSince) {
  const std::int64_t it = item("سوار", 6, 300);
  const std::string path = fmt::format("/api/items/{}", it);
  // Kept as the JSON value the list gave and sent back unchanged in both edits, as a client would
  // do without interpreting it.
  const auto listed = server.send("GET", "/api/items", viewer).json()[0]["version"];
  ASSERT_EQ(server.send("PUT", path, admin, Json{{"name", "سوار فضة"}, {"sale_price", 900}, {"version", listed}}).status,
            200);
  // The first save has raised the version, so the listed one is now out of date and this edit must
  // lose.
  auto stale = server.send("PUT", path, admin, Json{{"name", "سوار ذهب"}, {"sale_price", 5}, {"version", listed}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(server.send("GET", "/api/items", viewer).json()[0]["name"], "سوار فضة");
}

TEST_F(StockItemEdit, ChangesOnlyNamePriceAndActiveAndAuditsBothImages) {
  const std::int64_t it = item("محفظة", 5, 2500, "other", 4000);
  const std::string path = fmt::format("/api/items/{}", it);
  // Switches the item off and sets the price to 0, which is allowed; only a negative price is
  // refused.
  auto off = server.send("PUT", path, supervisor, Json{{"name", "محفظة"}, {"sale_price", 0}, {"active", false}});
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.json()["active"], 0);
  EXPECT_EQ(off.json()["sale_price"], 0);
  // Leaving `active` out turns the item back on.
  auto on = server.send("PUT", path, supervisor, Json{{"name", "محفظة"}, {"sale_price", 10}});
  EXPECT_EQ(on.json()["active"], 1);
  // Compares the two answers field by field: what a delivery or an adjustment may change, or what
  // is fixed at creation, must come through an edit untouched.
  for (const char* key : {"quantity", "unit_cost", "category", "unit", "created_at"}) {
    EXPECT_EQ(on.json()[key], off.json()[key]) << key;
  }
  EXPECT_EQ(on.json()["quantity"], 5);
  EXPECT_EQ(on.json()["unit_cost"], 2500);
  // The one move is the opening stock; an edit writes an audit entry but no stock move.
  EXPECT_EQ(server.count("stock_moves"), 1);
  auto log = server.rows("SELECT before, after FROM audit_log WHERE action = 'item.update' ORDER BY seq");
  ASSERT_EQ(log.size(), 2u);
  // The second entry's before image must equal the answer to the first edit, so the log forms an
  // unbroken chain from one save to the next.
  EXPECT_EQ(Json::parse(log[1]["before"].get<std::string>()), off.json());
  EXPECT_EQ(Json::parse(log[1]["after"].get<std::string>()), on.json());
}

TEST_F(StockItemEdit, RefusalsChangeNothing) {
  // The sibling sits in the same category; in another one its name would not clash.
  item("أ", 1, 1, "box");
  const std::int64_t it = item("ب", 1, 1, "box");
  const std::string path = fmt::format("/api/items/{}", it);
  struct Case {
    std::string name;
    std::string path;
    Json body;
    long status;
    std::string text;
  };
  // The name is checked before the price, as the first case with both faults shows. The sibling's
  // name is sent with blanks around it and still clashes, because it is trimmed before it is
  // saved.
  const std::vector<Case> cases = {
      {"blank name", path, Json{{"name", "  "}, {"sale_price", -1}}, 422, "اسم الصنف مطلوب"},
      {"negative price", path, Json{{"name", "ب"}, {"sale_price", -1}}, 422, kNegative},
      {"missing item", "/api/items/999", Json{{"name", "ب"}, {"sale_price", 1}}, 404, "غير موجود"},
      {"name of a sibling", path, Json{{"name", " أ "}, {"sale_price", 1}}, 409, kTaken},
  };
  for (const auto& c : cases) {
    auto reply = server.send("PUT", c.path, admin, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.text) << c.name;
  }
  // The version is read too: staying at 1 shows that a refused edit does not count as a save.
  EXPECT_EQ(server.rows(fmt::format("SELECT name, version FROM items WHERE id = {}", it))[0],
            Json::parse(R"({"name":"ب","version":1})"));
  EXPECT_EQ(server.count("audit_log", "action = 'item.update'"), 0);
}

// --- Phone registration ----------------------------------------------------

using StockPhoneRegister = StockFixture;

TEST_F(StockPhoneRegister, AnswersTheStoredRow) {
  // The IMEI comes with hyphens and most texts with outer blanks; equal lowest and highest prices
  // are allowed. The opening flag is left out and reads as 0 in the answer.
  auto reply = server.send("POST", "/api/phones", employee,
                           Json{{"imei", "35-693803-564380-9"}, {"brand", " Samsung "}, {"model", " A54 "},
                                {"specs", " 8/256 أسود "}, {"condition", "new"}, {"cost", 300000},
                                {"price_min", 350000}, {"price_max", 350000}, {"seller_name", "  وكيل  "},
                                {"seller_phone", " 0770 "}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body,
            fmt::format(R"({{"brand":"Samsung","condition":"new","cost":300000,)"
                        R"("created_at":"2026-06-15T12:00:00+03:00","created_by":{},"id":1,"imei":"356938035643809",)"
                        R"("model":"A54","opening":0,"price_max":350000,"price_min":350000,"seller_name":"وكيل",)"
                        R"("seller_phone":"0770","specs":"8/256 أسود","status":"in_stock","version":1}})",
                        employee.id));
  auto log = server.rows("SELECT action, entity, entity_id, before, after FROM audit_log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["action"], "phone.create");
  EXPECT_EQ(log[0]["entity"], "phone");
  EXPECT_EQ(log[0]["entity_id"], "1");
  EXPECT_TRUE(log[0]["before"].is_null());
  // The logged image equals the answer, so it holds the cleaned values and not the texts as they
  // were typed.
  EXPECT_EQ(Json::parse(log[0]["after"].get<std::string>()), reply.json());
}

TEST_F(StockPhoneRegister, ImeiIsDigitsOnlyAfterDroppingBlanksAndHyphens) {
  struct Case {
    std::string typed;
    std::optional<std::string> stored;  // none: refused
  };
  // Numbers of 14 to 17 digits are stored; 13 and 18 are refused. Three cases differ from one
  // another only in a last digit of 7, 8 or 9 and all pass, so the check digit is not verified.
  // Tabs, line breaks and Unicode spaces are dropped like blanks, but Arabic digits, slashes, dots
  // and letters are refused.
  const std::vector<Case> cases = {
      {"35693803564380", "35693803564380"},
      {"3569380356438091", "3569380356438091"},
      {"35693803564380912", "35693803564380912"},
      {"35 6938\t03-5643-8\n09", "356938035643809"},
      {"\u00a035\u20026938\u300003564380\u202f8\u205f", "356938035643808"},
      {"--3569380356438 07--", "356938035643807"},
      {"3569380356438", std::nullopt},
      {"356938035643809123", std::nullopt},
      {"٣٥٦٩٣٨٠٣٥٦٤٣٨٠٩", std::nullopt},
      {"356938/035643809", std::nullopt},
      {"356938.035643809", std::nullopt},
      {"35693803564380A", std::nullopt},
      {"35693803564380\u200b9", std::nullopt},  // zero-width space is not white space
      {"", std::nullopt},
      {" - ", std::nullopt},
  };
  // All cases share one database, so the accepted numbers have to differ from one another, or a
  // later one would get 409 instead of 200.
  for (const auto& c : cases) {
    auto body = phone_body(c.typed);
    auto reply = server.send("POST", "/api/phones", employee, body);
    if (c.stored) {
      EXPECT_EQ(reply.status, 200) << c.typed << ": " << reply.body;
      if (reply.status == 200) {
        EXPECT_EQ(reply.json()["imei"], *c.stored);
      }
    } else {
      EXPECT_EQ(reply.status, 422) << c.typed;
      EXPECT_EQ(error_of(reply), kImei) << c.typed;
    }
  }
  // Equals the number of accepted cases, so no refused spelling left a phone behind.
  EXPECT_EQ(server.count("phones"), 6);
}

TEST_F(StockPhoneRegister, OneImeiIsRegisteredOnceInAnySpelling) {
  phone("356938035643809");
  // The spellings all reduce to the same 15 digits, so the duplicate has to be found on the
  // cleaned number and not on the typed text.
  for (const std::string spelling :
       {"356938035643809", "35-693803-564380-9", "35 693803 564380 9", "35\t693803\t564380\t9",
        "35\u00a0693803\u00a0564380\u00a09"}) {
    auto reply = server.send("POST", "/api/phones", employee, phone_body(spelling));
    EXPECT_EQ(reply.status, 409) << spelling;
    EXPECT_EQ(error_of(reply), kImeiTaken) << spelling;
  }
  // A sold phone keeps its IMEI.
  server.exec("UPDATE phones SET status = 'sold'");
  EXPECT_EQ(server.send("POST", "/api/phones", employee, phone_body("356938035643809")).status, 409);
  EXPECT_EQ(server.count("phones"), 1);
  // The one entry is the first registration. The status change above was written straight to the
  // table and is not audited.
  EXPECT_EQ(server.count("audit_log"), 1);
}

TEST_F(StockPhoneRegister, ParallelRegistrationsOfOneImeiStoreOnePhone) {
  // Ten ways to write one number. Sending them together tests that uniqueness holds between
  // requests that start before any of them has stored the phone.
  const std::vector<std::string> spellings = {"490154203237518", "49-015420-323751-8", "49 015420 323751 8",
                                              "4901 5420 3237 518", "490154203237518 ", " 490154203237518",
                                              "49015420-3237518", "4901542032375-18", "49\t015420323751 8",
                                              "490-154-203-237-518"};
  // Each request takes the spelling at its own index, so every spelling is sent once.
  auto replies = in_parallel(static_cast<int>(spellings.size()), [&](int i) {
    return server.send("POST", "/api/phones", employee, phone_body(spellings[static_cast<std::size_t>(i)]));
  });
  // Any of the ten may win, but exactly one does; the nine others get the ordinary duplicate
  // answer and not a server error.
  EXPECT_EQ(count_replies(replies), (ReplyCounts{{{200, ""}, 1}, {{409, kImeiTaken}, 9}}));
  EXPECT_EQ(server.count("phones"), 1);
  EXPECT_EQ(server.count("audit_log", "action = 'phone.create'"), 1);
}

TEST_F(StockPhoneRegister, RefusesInTheOrderOfItsChecksAndWritesNothing) {
  struct Case {
    std::string name;
    Json changes;
    std::string text;
  };
  // The order of the checks is IMEI, brand, model, condition, seller of a used phone, then prices.
  // The blank seller case also has a highest price of 1 under the lowest of 350000, yet the seller
  // is what gets reported.
  const std::vector<Case> cases = {
      {"bad imei before blank brand", {{"imei", "123"}, {"brand", " "}}, kImei},
      {"blank brand before blank model", {{"brand", "\u3000"}, {"model", ""}}, "الشركة مطلوب"},
      {"blank model", {{"model", " \t "}}, "الموديل مطلوب"},
      {"condition with a capital", {{"condition", "New"}}, "اختر جديد أو مستعمل"},
      {"condition with a blank", {{"condition", " new"}}, "اختر جديد أو مستعمل"},
      {"condition before prices", {{"condition", "refurbished"}, {"cost", -1}}, "اختر جديد أو مستعمل"},
      {"used without a seller", {{"condition", "used"}}, "اسم البائع مطلوب عند شراء جهاز مستعمل"},
      {"used with a blank seller before prices",
       {{"condition", "used"}, {"seller_name", "   "}, {"opening", false}, {"price_max", 1}},
       "اسم البائع مطلوب عند شراء جهاز مستعمل"},
      {"negative cost", {{"cost", -1}}, kPhonePrices},
      {"negative lowest price", {{"price_min", -5}, {"price_max", 10}}, kPhonePrices},
      {"highest below lowest", {{"price_min", 11}, {"price_max", 10}}, kPhonePrices},
      {"negative highest price", {{"price_min", 0}, {"price_max", -1}}, kPhonePrices},
  };
  for (const auto& c : cases) {
    Json body = phone_body("356938035643809");
    // The changes overwrite fields of an otherwise valid body, so a case fails for the fields it
    // names and no others.
    body.update(c.changes);
    auto reply = server.send("POST", "/api/phones", employee, body);
    EXPECT_EQ(reply.status, 422) << c.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.text) << c.name;
  }
  // Model is not the only field missing here; the reader stops at the first one it misses and
  // names it.
  auto unread = server.send("POST", "/api/phones", employee, Json{{"imei", "356938035643809"}, {"brand", "x"}});
  EXPECT_EQ(unread.status, 422);
  EXPECT_EQ(unread.body, "Failed to deserialize the JSON body into the target type: missing field `model`");
  EXPECT_EQ(server.count("phones"), 0);
  EXPECT_EQ(server.count("audit_log"), 0);
}

TEST_F(StockPhoneRegister, UsedOpeningStockNeedsNoSellerAndZeroPricesPass) {
  // A used phone normally needs a seller, but one marked as opening stock does not. All prices are
  // 0, the lowest value that passes.
  auto opening = server.send("POST", "/api/phones", employee,
                             Json{{"imei", "356938035643809"}, {"brand", "Apple"}, {"model", "11"},
                                  {"condition", "used"}, {"cost", 0}, {"price_min", 0}, {"price_max", 0},
                                  {"opening", true}});
  ASSERT_EQ(opening.status, 200) << opening.body;
  EXPECT_EQ(opening.json()["opening"], 1);
  EXPECT_EQ(opening.json()["seller_name"], "");

  // Without the opening mark the seller is required and is stored trimmed. Null is accepted for
  // the seller's phone and the specs, unlike the null note that receiving refuses.
  auto bought = server.send("POST", "/api/phones", employee,
                            Json{{"imei", "490154203237518"}, {"brand", "Apple"}, {"model", "12"},
                                 {"condition", "used"}, {"cost", 1}, {"price_min", 2}, {"price_max", 3},
                                 {"seller_name", " علي "}, {"seller_phone", nullptr}, {"specs", nullptr}});
  ASSERT_EQ(bought.status, 200) << bought.body;
  EXPECT_EQ(bought.json()["seller_name"], "علي");
  EXPECT_EQ(bought.json()["opening"], 0);
}

// --- Phone list ------------------------------------------------------------

using StockPhoneList = StockFixture;

TEST_F(StockPhoneList, InStockNewestFirstByDefaultAndByStatusOtherwise) {
  const std::int64_t old_one = phone("356938035643809", {{"brand", "Nokia"}});
  // Moving the clock between registrations gives each phone its own creation time, so that newest
  // first has one clear answer.
  server.clock().advance(1min);
  const std::int64_t sold = phone("490154203237518", {{"brand", "Apple"}});
  server.clock().advance(1min);
  const std::int64_t newest = phone("353918051234567", {{"brand", "Xiaomi"}});
  server.exec(fmt::format("UPDATE phones SET status = 'sold' WHERE id = {}", sold));

  // Keeps the order of the answer, since the order is part of what is tested.
  auto ids = [&](const std::string& query) {
    std::vector<std::int64_t> out;
    auto reply = server.send("GET", "/api/phones" + query, viewer);
    EXPECT_EQ(reply.status, 200) << reply.body;
    for (const auto& row : reply.json()) out.push_back(row["id"]);
    return out;
  };
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{newest, old_one}));
  // The word all lifts the status filter, and the sold phone then takes its place between the
  // other two by age.
  EXPECT_EQ(ids("?status=all"), (std::vector<std::int64_t>{newest, sold, old_one}));
  EXPECT_EQ(ids("?status=sold"), (std::vector<std::int64_t>{sold}));
  EXPECT_EQ(ids("?status="), (std::vector<std::int64_t>{}));
  // The status is matched exactly: in capitals the word is just an unknown status, which finds
  // nothing and is not refused.
  EXPECT_EQ(ids("?status=ALL"), (std::vector<std::int64_t>{}));

  // The default list holds the newest phone and then the oldest, so index 1 is the Nokia
  // registered first.
  auto row = server.send("GET", "/api/phones", viewer).json()[1];
  // The list row has no created_by, which the answers to registering and editing do carry.
  // Comparing the whole object would catch it if it appeared here.
  EXPECT_EQ(row, Json::parse(R"({"brand":"Nokia","condition":"new","cost":300000,)"
                             R"("created_at":"2026-06-15T12:00:00+03:00","id":1,"imei":"356938035643809",)"
                             R"("model":"A54","opening":0,"price_max":400000,"price_min":350000,"seller_name":"",)"
                             R"("seller_phone":"","specs":"","status":"in_stock","version":1})"));
}

TEST_F(StockPhoneList, SearchFindsImeiBrandOrModelAndTreatsItsTextAsText) {
  // Galaxy_S here and GalaxyXS below form a pair: a search for y_S with the underscore as a
  // wildcard would find both.
  phone("356938035643809", {{"brand", "SAMSUNG"}, {"model", "Galaxy_S"}});
  phone("490154203237518", {{"brand", "Apple"}, {"model", "iPhone 100%"}});
  phone("353918051234567", {{"brand", "هواوي"}, {"model", "GalaxyXS"}});
  auto imeis = [&](const std::string& q) {
    std::vector<std::string> out;
    auto reply = server.send("GET", "/api/phones?status=all&q=" + url_encode(q), viewer);
    EXPECT_EQ(reply.status, 200) << q << ": " << reply.body;
    for (const auto& row : reply.json()) out.push_back(row["imei"]);
    // Sorted because the phones are registered at the same clock time, so the comparisons should
    // not depend on their order.
    std::sort(out.begin(), out.end());
    return out;
  };
  // These digits come from the middle of the IMEI, so the search matches any part of it and not
  // just the beginning.
  EXPECT_EQ(imeis("0356438"), (std::vector<std::string>{"356938035643809"}));
  EXPECT_EQ(imeis("samsung"), (std::vector<std::string>{"356938035643809"}));
  EXPECT_EQ(imeis(" هواوي "), (std::vector<std::string>{"353918051234567"}));
  EXPECT_EQ(imeis("   ").size(), 3u);
  EXPECT_EQ(imeis("%"), (std::vector<std::string>{"490154203237518"}));
  EXPECT_EQ(imeis("y_S"), (std::vector<std::string>{"356938035643809"}));
  EXPECT_EQ(imeis("' OR '1'='1"), (std::vector<std::string>{}));
  EXPECT_EQ(imeis("\") OR 1=1; DELETE FROM phones; --"), (std::vector<std::string>{}));
  // All three phones remain, so the text with DELETE was treated as something to look for.
  EXPECT_EQ(server.count("phones"), 3);

  auto twice = server.send("GET", "/api/phones?status=all&status=sold", viewer);
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `status`");
}

// --- Phone edit ------------------------------------------------------------

using StockPhoneEdit = StockFixture;

TEST_F(StockPhoneEdit, ChangesSpecsAndPricesUnderTheVersionCheck) {
  const std::int64_t id = phone("356938035643809", {{"specs", "128GB"}});
  const std::string path = fmt::format("/api/phones/{}", id);
  // Taken from the list before any edit, as the reference for the fields that an edit must leave
  // alone.
  auto before = server.send("GET", "/api/phones", viewer).json()[0];
  auto edited =
      server.send("PUT", path, supervisor,
                  Json{{"specs", " 256GB أزرق "}, {"price_min", 360000}, {"price_max", 360000}, {"version", 1}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  auto row = edited.json();
  EXPECT_EQ(row["specs"], "256GB أزرق");
  EXPECT_EQ(row["price_min"], 360000);
  EXPECT_EQ(row["price_max"], 360000);
  EXPECT_EQ(row["version"], 2);
  // Checked by itself because the list row used as reference lacks this field. The admin
  // registered the phone, and the supervisor's edit must not take over that mark.
  EXPECT_EQ(row["created_by"], admin.id);
  for (const char* key : {"imei", "brand", "model", "condition", "cost", "status", "opening", "created_at"}) {
    EXPECT_EQ(row[key], before[key]) << key;
  }

  // Version 1 was current for the first edit, which raised it to 2, so sending it again is
  // refused.
  auto stale =
      server.send("PUT", path, admin, Json{{"specs", "x"}, {"price_min", 1}, {"price_max", 2}, {"version", 1}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(error_of(stale), kStale);
  EXPECT_EQ(server.rows("SELECT specs, price_min, version FROM phones")[0],
            Json::parse(R"({"specs":"256GB أزرق","price_min":360000,"version":2})"));

  // No specs empties them; no version still counts the edit.
  auto bare = server.send("PUT", path, admin, Json{{"price_min", 1}, {"price_max", 2}});
  ASSERT_EQ(bare.status, 200) << bare.body;
  EXPECT_EQ(bare.json()["specs"], "");
  EXPECT_EQ(bare.json()["version"], 3);

  auto log = server.rows("SELECT before, after FROM audit_log WHERE action = 'phone.update' ORDER BY seq");
  // Three edits were sent and two saved; the stale one must not appear in the log.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(Json::parse(log[0]["before"].get<std::string>())["specs"], "128GB");
  EXPECT_EQ(Json::parse(log[0]["after"].get<std::string>()), row);
}

TEST_F(StockPhoneEdit, RefusalsChangeNothing) {
  const std::int64_t id = phone("356938035643809");
  // Sold before the cases run, so the refusals are tested on a phone in that state, and the
  // accepted edit at the end shows that being sold was not their cause.
  server.exec("UPDATE phones SET status = 'sold'");
  const std::string path = fmt::format("/api/phones/{}", id);
  struct Case {
    std::string name;
    std::string path;
    Json body;
    long status;
    std::string text;
  };
  // The three price cases share one answer: neither price may be negative, and the lowest may not
  // exceed the highest. The missing phone gets valid prices, so only its id can be at fault.
  const std::vector<Case> cases = {
      {"lowest above highest", path, Json{{"price_min", 11}, {"price_max", 10}}, 422, "تحقق من الأسعار"},
      {"negative lowest", path, Json{{"price_min", -1}, {"price_max", 10}}, 422, "تحقق من الأسعار"},
      {"negative highest", path, Json{{"price_min", 0}, {"price_max", -1}}, 422, "تحقق من الأسعار"},
      {"missing phone", "/api/phones/999", Json{{"price_min", 1}, {"price_max", 1}}, 404, "غير موجود"},
  };
  for (const auto& c : cases) {
    auto reply = server.send("PUT", c.path, admin, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(error_of(reply), c.text) << c.name;
  }
  // The prices are still those of the registration body and the version is still 1, so no case was
  // saved or counted.
  EXPECT_EQ(server.rows("SELECT price_min, price_max, version FROM phones")[0],
            Json::parse(R"({"price_min":350000,"price_max":400000,"version":1})"));
  EXPECT_EQ(server.count("audit_log", "action = 'phone.update'"), 0);
  // A sold phone's prices may still be edited.
  EXPECT_EQ(server.send("PUT", path, admin, Json{{"price_min", 1}, {"price_max", 1}}).status, 200);
}

// --- Row helpers and primitives ----------------------------------------------

using StockRows = StockFixture;

TEST_F(StockRows, StorageClassesBecomeTheirJsonKinds) {
  auto c = conn(server.state());
  ASSERT_TRUE(c);
  // One row with a column for each kind of SQLite value. The number 9e999 is too large for a
  // double and becomes infinity, and the byte FF makes the cast text invalid UTF-8. Two columns
  // share a name on purpose.
  auto rows = query_json(**c,
                         "SELECT ?1 AS big, -5 AS neg, 2.5 AS r, 9e999 AS inf, x'00ff' AS blob, NULL AS z, "
                         "CAST(x'61ff62' AS TEXT) AS bad, 1 AS twice, 2 AS twice",
                         kMax);
  ASSERT_TRUE(rows) << rows.error().text();
  // Infinity and the blob become null, as JSON has no form for them. The invalid byte turns into
  // the replacement character U+FFFD, and of the two equal names the later value, 2, stays. The
  // largest integer must come out digit for digit, which it would not after passing through a
  // double.
  EXPECT_EQ(dump_json(*rows),
            fmt::format(R"([{{"bad":"a)" "\uFFFD" R"(b","big":{},"blob":null,"inf":null,"neg":-5,"r":2.5,"twice":2,"z":null}}])",
                        kMax));
  EXPECT_TRUE((*rows)[0]["big"].is_number_integer());
  EXPECT_TRUE((*rows)[0]["neg"].is_number_integer());
}

TEST_F(StockRows, MissingRowsAndItemsAreNotFound) {
  auto c = conn(server.state());
  ASSERT_TRUE(c);
  // This test adds no items, so id 42 cannot exist. The helper reports a missing row as an error
  // with status 404, not as an empty or null row.
  auto one = query_one_json(**c, "SELECT * FROM items WHERE id = ?1", 42);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().status(), 404u);
  // The stock lookup gives the same status, and its text is the one the routes answer for a
  // missing item.
  auto stock = item_stock(**c, 42);
  ASSERT_FALSE(stock);
  EXPECT_EQ(stock.error().status(), 404u);
  EXPECT_EQ(stock.error().message(), "غير موجود");
}

}  // namespace
}  // namespace dremo::testing
