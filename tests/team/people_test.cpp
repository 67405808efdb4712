// The shop's people over real HTTP: the list, adding and changing a person,
// and the sample-staff question.
#include <utility>

#include <gtest/gtest.h>

#include <date/date.h>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "app/demo.h"
#include "team_fixture.h"

namespace dremo::testing {
namespace {

// Expected for an id that is no demo name at all, and also for a demo name that is already
// switched off.
const std::string kNotSample = "اختر من الأسماء التجريبية فقط";
// The five staff names of the demo data, in its order.
const std::vector<std::string> kDemoNames = {"أحمد كريم", "زينب علي", "حسين جبار", "مريم", "مصطفى حسن"};

using TeamPeople = TeamFixture;

// The rows go in as Adam (off), Zed (on), Bob (on), Aaron (off) and must come out as Bob, Zed,
// Aaron, Adam. Sorting by name alone would put Aaron first, and insertion order would put Adam
// first.
TEST_F(TeamPeople, ListPutsInactivePeopleAfterActiveOnesEachByName) {
  Account emp = staff("sara", "employee");
  server_.exec("INSERT INTO people (name, active) VALUES ('Adam', 0), ('Zed', 1), ('Bob', 1), ('Aaron', 0)");
  Json list = get("/api/people", emp).json();
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Zed", "Aaron", "Adam"}));
  // Compared as text, which also fixes that `active` is the number 1 and not `true`. The id is
  // copied from the reply, so its value is not judged here.
  EXPECT_EQ(list[0].dump(), fmt::format(R"({{"active":1,"id":{},"name":"Bob","version":1}})", list[0]["id"].get<int>()));
}

// The body asks for an inactive person at version 7, and both wishes must be ignored. The refusals
// that follow must leave one person and one audit line behind.
TEST_F(TeamPeople, AddTrimsTheNameAndAlwaysMakesAnActivePersonAtVersionOne) {
  Account sup = staff("sami", "supervisor");
  auto reply = post("/api/people", sup, Json{{"name", "  حسن  "}, {"active", false}, {"version", 7}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json person = reply.json();
  EXPECT_EQ(person["name"], "حسن");
  EXPECT_EQ(person["active"], 1);
  EXPECT_EQ(person["version"], 1);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "person.create");
  EXPECT_EQ(line["entity"], "person");
  EXPECT_EQ(line["entity_id"], std::to_string(person["id"].get<std::int64_t>()));
  // The audit line holds the whole new person as JSON text, so it is parsed and must equal the
  // reply.
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), person);

  struct Case {
    std::string name;
    Account who;
    Json body;
    long status;
    std::string error;
  };
  Account emp = staff("sara", "employee");
  // Each case has a single fault. The employee sends a free, valid name, so only the role can
  // refuse it; " \n " becomes empty once trimmed; the taken name is sent without blanks, so it
  // clashes with the trimmed form stored above.
  for (const auto& c : std::vector<Case>{
           {"without people.manage", emp, {{"name", "علي"}}, 403, kForbidden},
           {"blank name", sup, {{"name", " \n "}}, 422, "الاسم مطلوب"},
           {"name taken", sup, {{"name", "حسن"}}, 409, kTaken},
       }) {
    SCOPED_TRACE(c.name);
    auto refused = post("/api/people", c.who, c.body);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.json()["error"], c.error);
  }
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM people"), 1);
  EXPECT_EQ(audit_lines("person.create"), 1);
  // Names differing only in letter case are two people.
  EXPECT_EQ(post("/api/people", sup, Json{{"name", "hasan"}}).status, 200);
  EXPECT_EQ(post("/api/people", sup, Json{{"name", "Hasan"}}).status, 200);
}

// Follows one row through its versions: created at 1, switched off at 2, a stale save refused,
// brought back at 3, and a name clash refused with the version still 3.
TEST_F(TeamPeople, ChangeChecksTheVersionAndBringsThePersonBackWithoutActive) {
  Account sup = staff("sami", "supervisor");
  std::int64_t id = post("/api/people", sup, Json{{"name", "hasan"}}).json()["id"];
  // Exists only to own the name that the clash further down asks for.
  post("/api/people", sup, Json{{"name", "Omar"}});
  std::string path = fmt::format("/api/people/{}", id);

  auto off = put(path, sup, Json{{"name", "hasan"}, {"active", false}, {"version", 1}});
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.json()["active"], 0);
  EXPECT_EQ(off.json()["version"], 2);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "person.update");
  EXPECT_EQ(Json::parse(line["before"].get<std::string>())["version"], 1);
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), off.json());

  // Version 1 was right for the first change, but the row is at 2 now. The body has no `active`,
  // so a save that slipped through would show as a new name and as an active person in the row
  // read next.
  auto stale = put(path, sup, Json{{"name", "other"}, {"version", 1}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.json()["error"], kStale);
  EXPECT_EQ(server_.rows("SELECT name, active, version FROM people WHERE id = ?1", id),
            Json::parse(R"([{"name":"hasan","active":0,"version":2}])"));

  // No `active`: active again; no `version`: saved over whatever is stored.
  auto back = put(path, sup, Json{{"name", "Hasan"}});
  EXPECT_EQ(back.json()["active"], 1);
  EXPECT_EQ(back.json()["version"], 3);
  EXPECT_EQ(back.json()["name"], "Hasan");

  // No version is sent, so the 409 cannot come from the version check and must come from the name.
  auto taken = put(path, sup, Json{{"name", "Omar"}});
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.json()["error"], kTaken);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT version FROM people WHERE id = ?1", id), 3);

  EXPECT_EQ(put("/api/people/999999", sup, Json{{"name", "x"}}).status, 404);
  EXPECT_EQ(put(path, sup, Json{{"name", ""}}).json()["error"], "الاسم مطلوب");
  Account emp = staff("sara", "employee");
  EXPECT_EQ(put(path, emp, Json{{"name", "x"}}).status, 403);
}

// Starts with six active people: the manager's own entry and the five demo names. The names are
// written directly to the table, so no audit lines come from them.
class TeamPeopleSample : public TeamFixture {
 protected:
  void SetUp() override {
    manager_ = setup_manager();  // adds the manager's own name as the first person
    for (const auto& name : kDemoNames) server_.exec("INSERT INTO people (name) VALUES (?1)", name);
    // Looked up in the order of `kDemoNames`, so `ids_[n]` belongs to `kDemoNames[n]`. The tests
    // pick people by that position.
    for (const auto& name : kDemoNames) ids_.push_back(server_.scalar<std::int64_t>("SELECT id FROM people WHERE name = ?1", name));
  }
  Json sample(const Account& who) { return get("/api/people/sample", who).json(); }
  HttpReply answer(const Json& hide) { return post("/api/people/sample", manager_, Json{{"hide", hide}}); }
  Manager manager_;
  std::vector<std::int64_t> ids_;
};

// `show` needs three things: a caller who may manage people, all five names active, and no stored
// answer. This test breaks the first two in turn.
TEST_F(TeamPeopleSample, QuestionShowsOnlyToPeopleManagersWhileAllFiveNamesAreActive) {
  Json asked = sample(manager_);
  EXPECT_EQ(keys_of(asked), (std::vector<std::string>{"names", "show"}));
  EXPECT_EQ(asked["show"], true);
  ASSERT_EQ(asked["names"].size(), 5u);
  EXPECT_EQ(asked["names"][0].dump(),
            fmt::format(R"({{"id":{},"name":"{}","used":0}})", ids_[0], kDemoNames[0]));

  Account emp = staff("sara", "employee");
  // The names are the same for an employee; only `show` depends on the permission.
  Json not_asked = sample(emp);
  EXPECT_EQ(not_asked["show"], false);
  EXPECT_EQ(not_asked["names"], asked["names"]);

  // A name some record points at is marked used.
  server_.exec("INSERT INTO customers (name, created_at) VALUES ('c', 'x')");
  // Points the debt's `giver_id` at the third demo name, which is enough to turn its `used` from 0
  // to 1. Customer 1 is the row inserted just before.
  server_.exec("INSERT INTO debts (customer_id, kind, total, down_payment, monthly, alert_day, due_day, first_year, "
       "first_month, giver_id, created_by, created_at) VALUES (1, 'k', 100, 0, 10, 1, 2, 2026, 1, ?1, 1, 'x')",
       ids_[2]);
  EXPECT_EQ(sample(manager_)["names"][2]["used"], 1);

  server_.exec("UPDATE people SET active = 0 WHERE id = ?1", ids_[3]);
  Json four = sample(manager_);
  EXPECT_EQ(four["show"], false);
  EXPECT_EQ(four["names"].size(), 4u);
}

// An empty `hide` list is a real answer, "kept", and is stored and audited like any other.
TEST_F(TeamPeopleSample, KeepingAllClosesTheQuestionAndChangesNobody) {
  auto kept = answer(Json::array());
  ASSERT_EQ(kept.status, 200) << kept.body;
  Json body = kept.json();
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"answer", "hidden", "names"}));
  EXPECT_EQ(body["answer"], "kept");
  EXPECT_EQ(body["hidden"], Json::array());
  EXPECT_EQ(body["names"].size(), 5u);
  EXPECT_EQ(server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'sample_staff'"), "kept");
  // Six are the five demo names and the manager.
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM people WHERE active = 1"), 6);
  // The five names are still active and the caller is the manager, so the stored answer is what
  // closes the question.
  EXPECT_EQ(sample(manager_)["show"], false);
  Json line = last_audit();
  EXPECT_EQ(line["action"], "people.sample_staff");
  EXPECT_EQ(line["entity"], "person");
  // The answer concerns no single person, so the line carries 0 where a person's id would stand.
  EXPECT_EQ(line["entity_id"], "0");
  EXPECT_EQ(Json::parse(line["after"].get<std::string>()), body);
}

// First a list with one valid id and one foreign id, which must be refused as a whole, then valid
// lists until no demo name is active.
TEST_F(TeamPeopleSample, HidingSwitchesOffOnlyListedNamesOrNothingAtAll) {
  std::int64_t manager_person = server_.scalar<std::int64_t>("SELECT id FROM people WHERE name = 'المدير'");
  auto mixed = answer(Json{ids_[0], manager_person});
  EXPECT_EQ(mixed.status, 422);
  EXPECT_EQ(mixed.json()["error"], kNotSample);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM people WHERE active = 1"), 6);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM meta WHERE key = 'sample_staff'"), 0);
  EXPECT_EQ(audit_lines("people.sample_staff"), 0);

  // The same id twice is accepted: `hidden` repeats the list as it was sent, while the table shows
  // two people switched off.
  auto hidden = answer(Json{ids_[1], ids_[3], ids_[1]});
  ASSERT_EQ(hidden.status, 200) << hidden.body;
  EXPECT_EQ(hidden.json()["answer"], "hidden");
  EXPECT_EQ(hidden.json()["hidden"], (Json{ids_[1], ids_[3], ids_[1]}));
  EXPECT_EQ(hidden.json()["names"].size(), 5u);  // as they were before
  EXPECT_EQ(server_.rows("SELECT id FROM people WHERE active = 0 ORDER BY id"),
            (Json{{{"id", ids_[1]}}, {{"id", ids_[3]}}}));
  EXPECT_EQ(server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'sample_staff'"), "hidden");

  // After every demo name is off, only the empty answer is accepted.
  ASSERT_EQ(answer(Json{ids_[0], ids_[2], ids_[4]}).status, 200);
  // A true demo id, but that person was switched off by the request before.
  EXPECT_EQ(answer(Json{ids_[0]}).json()["error"], kNotSample);
  auto kept = answer(Json::array());
  EXPECT_EQ(kept.json()["names"], Json::array());
  // The later answer replaces the stored "hidden", so the key holds the latest answer.
  EXPECT_EQ(server_.scalar<std::string>("SELECT value FROM meta WHERE key = 'sample_staff'"), "kept");

  Account emp = staff("sara", "employee");
  EXPECT_EQ(post("/api/people/sample", emp, Json{{"hide", Json::array()}}).status, 403);
  // The text "1" is not read as the number 1; the body is refused before any id is looked up.
  auto not_ids = post("/api/people/sample", manager_, Json{{"hide", {"1"}}});
  EXPECT_EQ(not_ids.status, 422);
  EXPECT_EQ(not_ids.body,
            "Failed to deserialize the JSON body into the target type: hide: invalid type: a string, expected i64");
}

// Ties three things together: the names the seeding writes, the names the route looks for, and the
// list in this file. Renaming a demo person in one place breaks it.
TEST_F(TeamPeople, SampleQuestionFindsTheNamesTheDemoSeedingWrites) {
  {
    auto seeded = seed_demo(server_.state().db, date::year_month_day{date::year{2026}, date::month{6}, date::day{15}});
    ASSERT_TRUE(seeded.has_value());
    ASSERT_TRUE(std::holds_alternative<DemoLoaded>(*seeded));
  }
  // Relies on the seeding having created user 1 with the right to manage people; otherwise `show`
  // could not become true below.
  Account manager{1, open_session(1), "admin"};
  EXPECT_EQ(get("/api/people/sample", manager).json()["show"], false);  // the seeding answered it
  // Removing the stored answer reopens the question, since the five names are still active.
  server_.exec("DELETE FROM meta WHERE key = 'sample_staff'");
  Json asked = get("/api/people/sample", manager).json();
  EXPECT_EQ(asked["show"], true);
  std::vector<std::string> names;
  for (const auto& n : asked["names"]) names.push_back(n["name"]);
  EXPECT_EQ(names, kDemoNames);
}

}  // namespace
}  // namespace dremo::testing
