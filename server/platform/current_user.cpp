/*
 * Decides what a signed-in user may do, with has_perm as the single test behind both the refusals
 * and the permission list sent to clients.
 */
#include "platform/current_user.h"

#include <algorithm>

namespace dremo {

bool has_perm(const CurrentUser& user, Permission p) {
  return user.role == "admin" || std::ranges::find(user.perms, p) != user.perms.end();
}

Result<void> require_perm(const CurrentUser& user, Permission p) {
  if (has_perm(user, p)) return {};
  if (perm_approvable(p) && has_perm(user, Permission::Write)) return std::unexpected(ApiError::needs_approval(p));
  return std::unexpected(ApiError::forbidden());
}

Json user_json(const CurrentUser& user) {
  Json perms = Json::array();
  // Walking kAllPermissions rather than `perms` gives an admin the full list even when `perms` is
  // empty, and keeps the order the same for every user.
  for (Permission p : kAllPermissions) {
    if (has_perm(user, p)) perms.push_back(perm_key(p));
  }
  Json object = Json::object();
  object["display_name"] = user.display_name;
  object["id"] = user.id;
  object["must_change_password"] = user.must_change_password;
  object["perms"] = std::move(perms);
  object["role"] = user.role;
  if (auto label = role_label(user.role)) object["role_label"] = *label;
  else object["role_label"] = nullptr;
  object["username"] = user.username;
  return object;
}

}  // namespace dremo
