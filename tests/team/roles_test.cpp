// The roles' permission lists over real HTTP: reading them, rewriting one,
// and what a rewrite refuses.
#include <utility>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "team_fixture.h"

namespace dremo::testing {
namespace {

using TeamRoles = TeamFixture;

// The list includes a role that holds nothing: viewer appears with an empty array instead of being
// left out. The reply must carry exactly two keys, the catalogue and the roles.
TEST_F(TeamRoles, ListShowsTheSeededRolesBesideTheCatalogue) {
  Manager manager = setup_manager();
  auto reply = get("/api/roles", manager);
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json answer = reply.json();
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"perms", "roles"}));
  // Order counts here, not just content. The manager's list runs from write to system like the
  // catalogue, while the supervisor's is sorted by key, so audit.view comes first and write last.
  EXPECT_EQ(answer["roles"].dump(),
            Json::parse(R"([
      {"editable":false,"label":"مدير","perms":["write","debts.void","debts.adjust","sales.return","stock.manage",
        "people.manage","users.manage","backups","audit.view","system"],"role":"admin"},
      {"editable":true,"label":"مشرف","perms":["audit.view","backups","debts.adjust","debts.void","people.manage",
        "sales.return","stock.manage","write"],"role":"supervisor"},
      {"editable":true,"label":"موظف","perms":["write"],"role":"employee"},
      {"editable":true,"label":"مشاهد","perms":[],"role":"viewer"}])")
                .dump());
  // Fatal on purpose: index 9 below is the last entry of a catalogue of ten.
  ASSERT_EQ(answer["perms"].size(), 10u);
  EXPECT_EQ(answer["perms"][0].dump(), R"({"key":"write","label":"تسجيل الديون والدفعات والمبيعات والصندوق"})");
  EXPECT_EQ(answer["perms"][9].dump(), R"({"key":"system","label":"التاريخ وحالة النظام واسم المحل"})");

  Account sup = staff("sami", "supervisor");
  EXPECT_EQ(get("/api/roles", sup).status, 403);
  // The same account and token are used on both sides of the grant, so users.manage alone turns
  // the 403 into a 200.
  grant("supervisor", "users.manage");
  EXPECT_EQ(get("/api/roles", sup).status, 200);
}

TEST_F(TeamRoles, RewriteStoresEachPermissionOnceAndAuditsTheRoleNumber) {
  Manager manager = setup_manager();
  // Three entries with write given twice must come back as two, sorted by key, whatever their
  // order in the request.
  auto reply = put("/api/roles/employee", manager, Json{{"perms", {"write", "backups", "write"}}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"perms":["backups","write"],"role":"employee"})");
  // Reading the table separately from the reply catches a handler that tidies its answer but
  // stores something else.
  EXPECT_EQ(server_.rows("SELECT perm FROM role_permissions WHERE role = 'employee'"),
            Json::parse(R"([{"perm":"backups"},{"perm":"write"}])"));
  Json line = last_audit();
  EXPECT_EQ(line["action"], "role.update");
  EXPECT_EQ(line["entity"], "role");
  // The audit line identifies a role by number. The values match the zero-based places in the role
  // list: admin 0, supervisor 1, employee 2, viewer 3.
  EXPECT_EQ(line["entity_id"], "2");
  EXPECT_EQ(line["before"], R"({"perms":["write"],"role":"employee"})");
  EXPECT_EQ(line["after"], R"({"perms":["backups","write"],"role":"employee"})");

  // Viewer starts without permissions, so its before value must be an empty list and not null.
  auto viewer = put("/api/roles/viewer", manager, Json{{"perms", {"audit.view"}}});
  ASSERT_EQ(viewer.status, 200);
  line = last_audit();
  EXPECT_EQ(line["entity_id"], "3");
  EXPECT_EQ(line["before"], R"({"perms":[],"role":"viewer"})");
  EXPECT_EQ(line["after"], R"({"perms":["audit.view"],"role":"viewer"})");
}

TEST_F(TeamRoles, RemovedPermissionStopsWorkingOnTheNextRequestOfASignedInUser) {
  Manager manager = setup_manager();
  Account sup = staff("sami", "supervisor");
  // This save is the control: it shows that the account could add people, so the later 403 comes
  // from the rewrite.
  EXPECT_EQ(post("/api/people", sup, Json{{"name", "حسن"}}).status, 200);

  // A rewrite replaces the whole list. The role keeps write but loses people.manage, and adding a
  // person is then refused although the token has not changed.
  auto reply = put("/api/roles/supervisor", manager, Json{{"perms", {"write"}}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto refused = post("/api/people", sup, Json{{"name", "علي"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json()["error"], kForbidden);

  // An empty list leaves the role holding nothing; reading still works.
  EXPECT_EQ(put("/api/roles/supervisor", manager, Json{{"perms", Json::array()}}).body,
            R"({"perms":[],"role":"supervisor"})");
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM role_permissions WHERE role = 'supervisor'"), 0);
  EXPECT_EQ(post("/api/people", sup, Json{{"name", "علي"}}).status, 403);
  EXPECT_EQ(get("/api/people", sup).status, 200);
}

// One refused rewrite. The name becomes the gtest parameter name, so it must be unique and consist
// of letters, digits or underscores; role goes into the path as it stands.
struct RoleRefusal {
  std::string name;
  bool by_supervisor;  // holding users.manage
  std::string role;
  Json body;
  long status;
  std::string error;  // the JSON "error", or the plain body when it starts "Failed"
};

class TeamRolesRewriteRefusals : public TeamFixture, public ::testing::WithParamInterface<RoleRefusal> {};

TEST_P(TeamRolesRewriteRefusals, ChangeNothingAndWriteNoAuditLine) {
  const auto& c = GetParam();
  Manager manager = setup_manager();
  Account sup = staff("sami", "supervisor");
  grant("supervisor", "users.manage");
  // Taken after the accounts and the grant are in place, so their own writes do not count as
  // changes made by the refused request.
  Json before = server_.rows("SELECT * FROM role_permissions");
  std::int64_t lines = server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log");

  auto reply = send("PUT", "/api/roles/" + c.role, c.by_supervisor ? sup : manager, c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  // Refusals by the body reader are plain text and cannot be parsed as JSON, so the expected text
  // decides how the reply is read.
  if (c.error.starts_with("Failed")) EXPECT_EQ(reply.body, c.error);
  else EXPECT_EQ(reply.json()["error"], c.error) << reply.body;
  EXPECT_EQ(server_.rows("SELECT * FROM role_permissions"), before);
  EXPECT_EQ(server_.scalar<std::int64_t>("SELECT count(*) FROM audit_log"), lines);
}

// Several cases also fix the order of checks. UnknownRole sends the unknown key nope yet gets 404,
// so the role is looked up first. In write, Backups, nope the error names Backups: keys are
// case-sensitive and the first unknown one is reported.
INSTANTIATE_TEST_SUITE_P(
    Team, TeamRolesRewriteRefusals,
    ::testing::Values(
        RoleRefusal{"SupervisorHoldingUsersManage", true, "employee", {{"perms", {"write"}}}, 403, kForbidden},
        RoleRefusal{"ManagerRole", false, "admin", {{"perms", {"write"}}}, 422, "صلاحيات المدير كاملة دائمًا ولا تُعدَّل"},
        RoleRefusal{"RoleInOtherCase", false, "Employee", {{"perms", {"write"}}}, 404, kNotFound},
        RoleRefusal{"UnknownRole", false, "cashier", {{"perms", {"nope"}}}, 404, kNotFound},
        RoleRefusal{"UnknownKeyAmongKnownOnes", false, "employee", {{"perms", {"write", "Backups", "nope"}}}, 422,
                    "صلاحية غير معروفة: Backups"},
        RoleRefusal{"PermsMissing", false, "employee", Json::object(), 422,
                    "Failed to deserialize the JSON body into the target type: missing field `perms`"},
        RoleRefusal{"PermsNotAnArray", false, "employee", {{"perms", "write"}}, 422,
                    "Failed to deserialize the JSON body into the target type: perms: invalid type: a string, expected "
                    "a sequence"},
        RoleRefusal{"PermsHoldsANumber", false, "employee", {{"perms", {"write", 7}}}, 422,
                    "Failed to deserialize the JSON body into the target type: perms: invalid type: integer `7`, "
                    "expected a string"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dremo::testing
