/*
 * Answers permission and role lookups from two constant tables read by position: an enum value
 * picks its row, and a role's index in kRoles picks its label. The searches by name compare whole
 * strings and give nullopt when nothing matches.
 */
#include "platform/permission.h"

namespace dremo {

namespace {

struct PermInfo {
  std::string_view key;
  std::string_view label;
  bool approvable;
};

// Rows stand in the order of the Permission enumerators, because info() indexes by the enum's
// value: DebtsVoid is 1 and reads the "debts.void" row.
constexpr std::array<PermInfo, 10> kPerms = {{
    {"write", "تسجيل الديون والدفعات والمبيعات والصندوق", false},
    {"debts.void", "إلغاء دفعة أو دين", true},
    {"debts.adjust", "تصحيح الدين وتأجيله وخصمه", true},
    {"sales.return", "إرجاع بيع", true},
    {"stock.manage", "تعديل الأسعار والمخزون", false},
    {"people.manage", "أشخاص المحل", false},
    {"users.manage", "الحسابات والصلاحيات والجلسات", false},
    {"backups", "النسخ الاحتياطية", false},
    {"audit.view", "سجل التدقيق", false},
    {"system", "التاريخ وحالة النظام واسم المحل", false},
}};

// Parallel to kRoles: index 2 pairs "employee" with "موظف".
constexpr std::array<std::string_view, 4> kRoleLabels = {"مدير", "مشرف", "موظف", "مشاهد"};

const PermInfo& info(Permission p) { return kPerms[static_cast<std::size_t>(p)]; }

}  // namespace

std::string_view perm_key(Permission p) { return info(p).key; }
std::string_view perm_label(Permission p) { return info(p).label; }
bool perm_approvable(Permission p) { return info(p).approvable; }

std::optional<Permission> parse_perm(std::string_view key) {
  for (Permission p : kAllPermissions) {
    if (info(p).key == key) return p;
  }
  return std::nullopt;
}

std::optional<std::string_view> role_label(std::string_view role) {
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    if (kRoles[i] == role) return kRoleLabels[i];
  }
  return std::nullopt;
}

}  // namespace dremo
