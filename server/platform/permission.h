// The closed set of permissions and the four roles, with their keys and
// Arabic labels.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace dremo {

enum class Permission {
  Write,
  DebtsVoid,
  DebtsAdjust,
  SalesReturn,
  StockManage,
  PeopleManage,
  UsersManage,
  Backups,
  AuditView,
  System,
};

inline constexpr std::array<Permission, 10> kAllPermissions = {
    Permission::Write,        Permission::DebtsVoid,   Permission::DebtsAdjust, Permission::SalesReturn,
    Permission::StockManage,  Permission::PeopleManage, Permission::UsersManage, Permission::Backups,
    Permission::AuditView,    Permission::System,
};

// The key used in requests, in the database and in answers ("debts.void").
std::string_view perm_key(Permission p);
// The Arabic name shown to users.
std::string_view perm_label(Permission p);
// Whether a user holding `write` may borrow it for one request with a
// manager's approval.
bool perm_approvable(Permission p);
// The permission whose key equals `key` exactly; anything else gives none.
std::optional<Permission> parse_perm(std::string_view key);

inline constexpr std::array<std::string_view, 4> kRoles = {"admin", "supervisor", "employee", "viewer"};
// The role's Arabic label, or none for a name outside the four.
std::optional<std::string_view> role_label(std::string_view role);

}  // namespace dremo
