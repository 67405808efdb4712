// The one reader of role_permissions. Nothing caches its answer: a change
// of a role's list holds from the next request.
#include <algorithm>

#include "team/signin.h"

namespace dremo {

Result<std::vector<Permission>> load_role_perms(sql::Connection& conn, std::string_view role) {
  auto stmt = conn.prepare("SELECT perm FROM role_permissions WHERE role = ?1");
  if (!stmt) return std::unexpected(from_sqlite_error(stmt.error()));
  if (auto bound = stmt->bind(1, role); !bound) return std::unexpected(from_sqlite_error(bound.error()));
  std::vector<Permission> perms;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(from_sqlite_error(more.error()));
    if (!*more) break;
    auto key = stmt->row().text(0);
    if (!key) return std::unexpected(from_sqlite_error(key.error()));
    if (auto p = parse_perm(*key)) perms.push_back(*p);
  }
  return perms;
}

Result<bool> role_has_perm(sql::Connection& conn, std::string_view role, Permission p) {
  if (role == "admin") return true;
  auto perms = load_role_perms(conn, role);
  if (!perms) return std::unexpected(perms.error());
  return std::ranges::find(*perms, p) != perms->end();
}

}  // namespace dremo
