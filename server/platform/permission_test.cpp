/*
 * Pins the permission and role tables, the decisions of has_perm and require_perm, and the output
 * of user_json to exact values. The expected keys, labels and flags are spelled out again in
 * kTable, so a change to a permission has to be made there as well. The tests of decisions and
 * JSON start from users built by user(), which differ in role and permission list.
 */
#include "platform/permission.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/current_user.h"
#include "platform/http.h"

namespace dremo {
namespace {

struct PermRow {
  Permission perm;
  std::string key;
  std::string label;
  bool approvable;
};

// Kept in enum order: the first test compares it with kAllPermissions index by index, and the
// admin JSON test takes its expected key order from here.
const std::vector<PermRow> kTable = {
    {Permission::Write, "write", "تسجيل الديون والدفعات والمبيعات والصندوق", false},
    {Permission::DebtsVoid, "debts.void", "إلغاء دفعة أو دين", true},
    {Permission::DebtsAdjust, "debts.adjust", "تصحيح الدين وتأجيله وخصمه", true},
    {Permission::SalesReturn, "sales.return", "إرجاع بيع", true},
    {Permission::StockManage, "stock.manage", "تعديل الأسعار والمخزون", false},
    {Permission::PeopleManage, "people.manage", "أشخاص المحل", false},
    {Permission::UsersManage, "users.manage", "الحسابات والصلاحيات والجلسات", false},
    {Permission::Backups, "backups", "النسخ الاحتياطية", false},
    {Permission::AuditView, "audit.view", "سجل التدقيق", false},
    {Permission::System, "system", "التاريخ وحالة النظام واسم المحل", false},
};

// The role is not checked, so tests can pass names outside kRoles, such as "Admin" or "cashier".
// The device and session id are filled in so that the JSON tests can show they stay out of the
// answer.
CurrentUser user(std::string role, std::vector<Permission> perms) {
  CurrentUser u;
  u.username = "ali";
  u.display_name = "علي";
  u.role = std::move(role);
  u.device = "كاشير 1";
  u.perms = std::move(perms);
  u.id = 7;
  u.session_id = 31;
  return u;
}

TEST(Permissions, TenInTableOrderWithKeysLabelsAndApprovable) {
  // Fatal on purpose: with unequal sizes the loop below could index past the end of
  // kAllPermissions.
  ASSERT_EQ(kAllPermissions.size(), kTable.size());
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const PermRow& row = kTable[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(kAllPermissions[i], row.perm);
    EXPECT_EQ(perm_key(row.perm), row.key);
    EXPECT_EQ(perm_label(row.perm), row.label);
    EXPECT_EQ(perm_approvable(row.perm), row.approvable);
    EXPECT_EQ(parse_perm(row.key), row.perm);
  }
}

TEST(Permissions, ParseIsExactAndCaseSensitive) {
  // Covers case, padding, bare prefixes, a role name and the empty string. The last entry gives
  // its length, 6, to keep the trailing NUL; without it the string would end at the NUL and become
  // the valid key "write".
  const std::vector<std::string> bad_keys = {"Write", " write",     "write ", "debts",      "debts.",
                                            "DEBTS.VOID", "", "admin", "debts_void", std::string("write\0", 6)};
  for (const std::string& bad : bad_keys) {
    EXPECT_FALSE(parse_perm(bad)) << '"' << bad << '"';
  }
}

TEST(Roles, FourRolesWithArabicLabels) {
  const std::vector<std::pair<std::string, std::string>> roles = {
      {"admin", "مدير"}, {"supervisor", "مشرف"}, {"employee", "موظف"}, {"viewer", "مشاهد"}};
  ASSERT_EQ(kRoles.size(), roles.size());
  for (std::size_t i = 0; i < roles.size(); ++i) {
    EXPECT_EQ(kRoles[i], roles[i].first);
    EXPECT_EQ(role_label(roles[i].first), roles[i].second);
  }
  EXPECT_FALSE(role_label("Admin"));
  EXPECT_FALSE(role_label("cashier"));
  EXPECT_FALSE(role_label(""));
}

TEST(HasPerm, AdminHoldsEverythingWhateverItsList) {
  // The empty list shows that the grants come from the role alone.
  CurrentUser admin = user("admin", {});
  for (Permission p : kAllPermissions) {
    EXPECT_TRUE(has_perm(admin, p)) << perm_key(p);
    EXPECT_TRUE(require_perm(admin, p)) << perm_key(p);
  }
}

TEST(HasPerm, OtherRolesHoldOnlyTheirListAndAdminIsCaseSensitive) {
  // "Admin" gets no admin treatment, so of the ten permissions just Backups, the one in its list,
  // is held.
  CurrentUser shouting = user("Admin", {Permission::Backups});
  for (Permission p : kAllPermissions) EXPECT_EQ(has_perm(shouting, p), p == Permission::Backups) << perm_key(p);
  CurrentUser supervisor = user("supervisor", {Permission::Write, Permission::DebtsVoid});
  EXPECT_TRUE(has_perm(supervisor, Permission::DebtsVoid));
  EXPECT_TRUE(require_perm(supervisor, Permission::DebtsVoid));
  EXPECT_FALSE(has_perm(supervisor, Permission::System));
}

// Approval is offered when the asked permission is approvable and the user holds Write; either one
// missing gives the plain refusal. A viewer without Write asking for SalesReturn is therefore
// refused outright, although that permission is approvable. Both refusals are 403, so the body
// tells them apart, and the offer also carries the permission's key in "perm".
TEST(RequirePerm, ApprovableAskedByWriterNeedsApprovalOtherwiseForbidden) {
  struct Case {
    std::string role;
    std::vector<Permission> perms;
    Permission asked;
    std::string body;  // the answer's exact body
  };
  const std::string forbidden = R"({"error":"ليست لديك صلاحية لهذه العملية؛ اطلب من المدير"})";
  const std::vector<Case> cases = {
      {"employee", {Permission::Write}, Permission::DebtsVoid,
       R"({"error":"هذه العملية تحتاج صلاحية «إلغاء دفعة أو دين»؛ اطلب موافقة المدير برقمه السري","perm":"debts.void"})"},
      {"employee", {Permission::Write}, Permission::DebtsAdjust,
       R"({"error":"هذه العملية تحتاج صلاحية «تصحيح الدين وتأجيله وخصمه»؛ اطلب موافقة المدير برقمه السري","perm":"debts.adjust"})"},
      {"employee", {Permission::Write}, Permission::SalesReturn,
       R"({"error":"هذه العملية تحتاج صلاحية «إرجاع بيع»؛ اطلب موافقة المدير برقمه السري","perm":"sales.return"})"},
      {"employee", {Permission::Write}, Permission::StockManage, forbidden},
      {"employee", {Permission::Write}, Permission::System, forbidden},
      {"viewer", {}, Permission::SalesReturn, forbidden},
      {"viewer", {Permission::AuditView}, Permission::DebtsVoid, forbidden},
      // Writing itself is never borrowed by approval.
      {"viewer", {}, Permission::Write, forbidden},
      {"", {}, Permission::Write, forbidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role + " asks " + std::string(perm_key(c.asked)));
    auto decided = require_perm(user(c.role, c.perms), c.asked);
    // Must come before the error is read: error() on a result that holds a value is undefined
    // behaviour.
    ASSERT_FALSE(decided);
    EXPECT_EQ(decided.error().status(), 403u);
    EXPECT_EQ(into_response(decided.error()).body, c.body);
  }
}

TEST(UserJson, AdminListsAllTenInTableOrder) {
  CurrentUser admin = user("admin", {});
  Json j = user_json(admin);
  Json keys = Json::array();
  for (const auto& row : kTable) keys.push_back(row.key);
  EXPECT_EQ(j["perms"], keys);
  EXPECT_EQ(j["role_label"], "مدير");
}

TEST(UserJson, ExactBytesWithKeysInByteOrder) {
  // The list is out of table order and repeats Write; the expected "perms" is ["write","backups"],
  // so user_json both orders it and drops the duplicate.
  CurrentUser u = user("employee", {Permission::Backups, Permission::Write, Permission::Write});
  u.must_change_password = true;
  // Set to show that an active approval adds nothing to the output.
  u.active_approval = Approval{"manager", std::string(32, 'a'), 9};
  EXPECT_EQ(dump_json(user_json(u)),
            R"({"display_name":"علي","id":7,"must_change_password":true,"perms":["write","backups"],)"
            R"("role":"employee","role_label":"موظف","username":"ali"})");
}

TEST(UserJson, UnknownRoleHasNullLabelAndFlagIsBoolean) {
  Json j = user_json(user("cashier", {Permission::SalesReturn}));
  // Checked before the indexing below, because operator[] on a mutable Json object inserts null
  // for a missing key, and the is_null check would then pass without the field.
  ASSERT_TRUE(j.contains("role_label"));
  EXPECT_TRUE(j["role_label"].is_null());
  EXPECT_TRUE(j["must_change_password"].is_boolean());
  EXPECT_EQ(j["must_change_password"], false);
  EXPECT_EQ(j["perms"], Json::array({"sales.return"}));
  // The seven are display_name, id, must_change_password, perms, role, role_label and username; a
  // new field in the answer has to be counted here.
  EXPECT_EQ(j.size(), 7u);
  for (const char* hidden : {"device", "session_id", "active_approval", "approval"}) EXPECT_FALSE(j.contains(hidden));
}

TEST(UserJson, PermissionBorrowedByApprovalIsListed) {
  // The borrowed DebtsVoid is placed in the user's own list, and the answer shows it like a held
  // one, with no mark that it came by approval.
  CurrentUser u = user("employee", {Permission::Write, Permission::DebtsVoid});
  u.active_approval = Approval{"manager", std::string(32, 'f'), 3};
  EXPECT_EQ(user_json(u)["perms"], Json::array({"write", "debts.void"}));
}

}  // namespace
}  // namespace dremo
