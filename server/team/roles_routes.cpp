// The roles as a client shows and edits them: the four roles with their
// permission keys beside the catalogue of all ten, and the manager's
// rewrite of one editable role's whole list.
#include <algorithm>
#include <array>

#include "platform/audit.h"
#include "platform/body.h"
#include "platform/db.h"
#include "platform/write.h"
#include "team/accounts.h"

namespace dremo {

namespace {

namespace asio = boost::asio;

// Serves the role list and replaces a role's permissions, with role_perm_keys as the shared source
// of what a role holds. A read goes from get_roles through in_read to roles; a rewrite goes from
// put_role through in_write to rewrite_role, which checks the caller and the input before it
// changes a row. The manager role has no editable list: its keys come from kAllPermissions, while
// those of the other roles come from the table.
Json key_array(const std::vector<std::string>& keys) {
  Json out = Json::array();
  for (const auto& k : keys) out.push_back(k);
  return out;
}

Result<Json> roles(sql::Connection& db) {
  Json list = Json::array();
  for (std::string_view role : kRoles) {
    auto keys = role_perm_keys(db, role);
    if (!keys) return std::unexpected(keys.error());
    Json entry = Json::object();
    entry["editable"] = role != "admin";
    // The label is dereferenced unchecked, so a role added to kRoles needs a label in role_label
    // too.
    entry["label"] = *role_label(role);
    entry["perms"] = key_array(*keys);
    entry["role"] = role;
    list.push_back(std::move(entry));
  }
  Json catalogue = Json::array();
  for (Permission p : kAllPermissions) catalogue.push_back(Json{{"key", perm_key(p)}, {"label", perm_label(p)}});
  return Json{{"perms", std::move(catalogue)}, {"roles", std::move(list)}};
}

asio::awaitable<Response> get_roles(const ServerState& state, Request& request, CurrentUser& user) {
  // Viewing needs only this permission; rewriting asks for the admin role itself, in rewrite_role.
  if (!has_perm(user, Permission::UsersManage)) co_return into_response(ApiError::forbidden());
  auto job = [](sql::Connection& db) { return roles(db); };
  co_return co_await in_read(state, request, job);
}

// The editable roles and the number each is audited under.
std::optional<std::int64_t> editable_role_number(std::string_view role) {
  // These numbers go into audit entries as the entity id, so renumbering would make existing
  // entries point at another role.
  if (role == "supervisor") return 1;
  if (role == "employee") return 2;
  if (role == "viewer") return 3;
  return std::nullopt;
}

Result<Json> rewrite_role(WriteTx& tx, const CurrentUser& user, const std::string& role,
                          const std::vector<std::string>& sent) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  // Comes before any look at the role name, so a caller who is not a manager gets the same refusal
  // for an existing and an unknown role.
  if (user.role != "admin") return std::unexpected(ApiError::forbidden());
  // Needs its own test ahead of the lookup: editable_role_number has no number for admin, which
  // would then be answered as not found.
  if (role == "admin") return std::unexpected(ApiError::bad_request("صلاحيات المدير كاملة دائمًا ولا تُعدَّل"));
  auto number = editable_role_number(role);
  if (!number) return std::unexpected(ApiError::not_found());

  // Each permission once, in the order first sent.
  std::vector<Permission> perms;
  // The whole list is parsed before the delete, so one unknown key refuses the request with the
  // table untouched. Keys sent as A, B, A become A, B.
  for (const auto& key : sent) {
    auto p = parse_perm(key);
    if (!p) return std::unexpected(ApiError::bad_request("صلاحية غير معروفة: " + key));
    if (std::ranges::find(perms, *p) == perms.end()) perms.push_back(*p);
  }

  // Has to be read before the delete, or the audit entry would show an empty list as the old
  // state.
  auto before = role_perm_keys(db, role);
  if (!before) return std::unexpected(before.error());
  // The list is replaced, not merged: a permission left out of the request is lost, and an empty
  // list leaves the role with none.
  if (auto cleared = db.execute("DELETE FROM role_permissions WHERE role = ?1", role); !cleared) {
    return std::unexpected(from_sqlite_error(cleared.error()));
  }
  for (Permission p : perms) {
    if (auto added = db.execute("INSERT INTO role_permissions (role, perm) VALUES (?1, ?2)", role, perm_key(p));
        !added) {
      return std::unexpected(from_sqlite_error(added.error()));
    }
  }
  // Read back from the table, so the answer and the audit entry show what is stored; the order may
  // differ from the one sent, as the query sets none.
  auto after = role_perm_keys(db, role);
  if (!after) return std::unexpected(after.error());
  Json answer{{"perms", key_array(*after)}, {"role", role}};
  if (auto logged = audit(db, state.clock->now(), user, "role.update", "role", *number,
                          Json{{"perms", key_array(*before)}, {"role", role}}, answer);
      !logged) {
    return std::unexpected(logged.error());
  }
  return answer;
}

asio::awaitable<Response> put_role(const ServerState& state, Request& request, CurrentUser& user) {
  auto role = path_text(request, "role");
  if (!role) co_return role.error();
  auto body = Body::read(request);
  if (!body) co_return body.error();
  auto perms = body->text_list("perms");
  if (!perms) co_return perms.error();
  // The job borrows the role and the list by reference; both live in this coroutine, which waits
  // for the write to finish.
  auto job = [&](WriteTx& tx) { return rewrite_role(tx, user, *role, *perms); };
  co_return co_await in_write(state, request, job);
}

}  // namespace

Result<std::vector<std::string>> role_perm_keys(sql::Connection& conn, std::string_view role) {
  std::vector<std::string> keys;
  if (role == "admin") {
    for (Permission p : kAllPermissions) keys.emplace_back(perm_key(p));
    return keys;
  }
  // load_role_perms skips stored keys that parse_perm does not know, so such a row appears in no
  // list here, though a rewrite of the role deletes it.
  auto perms = load_role_perms(conn, role);
  if (!perms) return std::unexpected(perms.error());
  for (Permission p : *perms) keys.emplace_back(perm_key(p));
  return keys;
}

Routes role_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/roles", state, get_roles));
  routes.push_back(session_route("PUT", "/api/roles/{role}", state, put_role));
  return routes;
}

}  // namespace dremo
