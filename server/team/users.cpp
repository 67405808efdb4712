// Staff accounts: the list, a new account with its first password, and the
// change of an account (name, role, active, a password reset). Only a
// manager may make a manager or touch one; nobody may switch off their own
// account or change their own role.
#include <fmt/format.h>

#include "platform/audit.h"
#include "platform/body.h"
#include "platform/db.h"
#include "platform/rows.h"
#include "platform/write.h"
#include "team/accounts.h"

namespace dremo {

namespace {

namespace asio = boost::asio;

// Everything an answer about an account shows: never a hash, PIN data or
// the failure count.
constexpr std::string_view kUserColumns =
    "id, username, display_name, role, active, created_at, version, must_change_password, locked_until, "
    "password_changed_at";
// Both queries share the one column list, and the audit lines use the rows they give, so a column
// added there shows up in answers and in the audit log alike.
const std::string kUserById = fmt::format("SELECT {} FROM users WHERE id = ?1", kUserColumns);
// DESC puts switched-on accounts (1) before switched-off ones (0).
const std::string kAllUsers = fmt::format("SELECT {} FROM users ORDER BY active DESC, display_name", kUserColumns);

// Shared by create and update. username is optional because an update does not use it; create_user
// refuses its absence itself.
struct UserBody {
  std::optional<std::string> username;
  std::string display_name;
  std::string role;
  std::optional<std::string> password;
  bool active = true;
  std::optional<std::int64_t> version;
};

Input<UserBody> read_user_body(const Request& request) {
  auto body = Body::read(request);
  if (!body) return std::unexpected(body.error());
  auto username = body->opt_text("username");
  if (!username) return std::unexpected(username.error());
  auto display_name = body->text("display_name");
  if (!display_name) return std::unexpected(display_name.error());
  auto role = body->text("role");
  if (!role) return std::unexpected(role.error());
  auto password = body->opt_text("password");
  if (!password) return std::unexpected(password.error());
  // Absent counts as true, in an update as well: a PUT without "active" switches a switched-off
  // account on.
  auto active = body->opt_boolean("active");
  if (!active) return std::unexpected(active.error());
  // Stays optional here; an update passes it on to bump_version, and a create ignores it.
  auto version = body->opt_integer("version");
  if (!version) return std::unexpected(version.error());
  return UserBody{std::move(*username), std::move(*display_name), std::move(*role), std::move(*password),
                  active->value_or(true),   *version};
}

// The wanted role as given (exact bytes): "admin" only from an admin.
Result<std::string> parse_role(std::string_view caller_role, std::string_view wanted) {
  if (wanted == "employee" || wanted == "supervisor" || wanted == "viewer") return std::string(wanted);
  if (wanted == "admin") {
    // For anyone else the role is known but not theirs to give, hence forbidden and not the
    // bad-request text below.
    if (caller_role == "admin") return std::string(wanted);
    return std::unexpected(ApiError::forbidden());
  }
  return std::unexpected(ApiError::bad_request("الدور يجب أن يكون مدير أو مشرف أو موظف أو مشاهد"));
}

// session_route supplies the user but not the permission, so each handler in this file tests
// UsersManage itself.
asio::awaitable<Response> list_users(const ServerState& state, Request& request, CurrentUser& user) {
  if (!has_perm(user, Permission::UsersManage)) co_return into_response(ApiError::forbidden());
  auto job = [](sql::Connection& db) { return query_json_rows(db, kAllUsers); };
  co_return co_await in_read(state, request, job);
}

// What insert_account needs once the input has passed its checks: the hash takes the place of the
// password, which does not enter the transaction.
struct NewAccount {
  std::string username;
  std::string display_name;
  std::string role;
  std::string password_hash;
  bool active = true;
};

// Inserts, then reads the row back, so the answer and the audit line show the values the table
// filled in itself, such as the version.
Result<Json> insert_account(WriteTx& tx, const CurrentUser& user, const NewAccount& account) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  std::string now = state.clock->now().rfc3339();
  // The last value sets must_change_password: whoever makes the account knows its first password,
  // so it is marked for replacement.
  if (auto inserted = db.execute(
          "INSERT INTO users (username, display_name, role, password_hash, active, created_at, must_change_password)\n"
          "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)",
          account.username, account.display_name, account.role, account.password_hash, account.active, now);
      !inserted) {
    return std::unexpected(from_sqlite_error(inserted.error()));
  }
  // Read before the audit call, whose own insert could change the value.
  std::int64_t id = db.last_insert_rowid();
  auto created = query_one_json(db, kUserById, id);
  if (!created) return created;
  // nullopt as the earlier state: the account did not exist before.
  if (auto logged = audit(db, state.clock->now(), user, "user.create", "user", id, std::nullopt, *created); !logged) {
    return std::unexpected(logged.error());
  }
  return created;
}

// `state` is taken by value, so the coroutine's frame owns a copy across its suspensions. The body
// is read before the permission test, so a malformed body is reported as such even to a caller
// without the permission.
asio::awaitable<Response> create_user(ServerState state, Request& request, CurrentUser& user) {
  auto body = read_user_body(request);
  if (!body) co_return body.error();
  if (!has_perm(user, Permission::UsersManage)) co_return into_response(ApiError::forbidden());

  auto username = required_text(body->username.value_or(""), "اسم المستخدم");
  if (!username) co_return into_response(username.error());
  auto display_name = required_text(body->display_name, "الاسم");
  if (!display_name) co_return into_response(display_name.error());
  // Uses the caller's role, so a request for a manager from someone who is not one ends here,
  // before any hashing.
  auto role = parse_role(user.role, body->role);
  if (!role) co_return into_response(role.error());
  // An absent password is refused by the policy's length rule.
  std::string password = body->password.value_or("");
  if (auto allowed = validate_password(password, {*username, *display_name}); !allowed) {
    co_return into_response(allowed.error());
  }
  // Hashed before in_write, which keeps the slow work out of the write transaction.
  auto hash = co_await hash_secret(request, std::move(password));
  if (!hash) co_return into_response(hash.error());

  NewAccount account{*username, *display_name, *role, *hash, body->active};
  auto job = [&](WriteTx& tx) { return insert_account(tx, user, account); };
  co_return co_await in_write(state, request, job);
}

// Name, role and active are written on each save, changed or not; an empty password_hash leaves
// the stored password alone.
struct AccountChange {
  std::int64_t id = 0;
  std::string display_name;
  std::string role;
  bool active = true;
  std::optional<std::int64_t> version;
  std::optional<std::string> password_hash;  // a reset
};

// The order matters: the old row is read first for the role test and the audit line, then the
// version is settled, then the fields are written and sessions removed, and last the new row is
// read.
Result<Json> apply_change(WriteTx& tx, const CurrentUser& user, const AccountChange& change) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;

  // Read inside the write transaction, so it is the very state this change replaces. A missing
  // account ends here with NotFound.
  auto before = query_one_json(db, kUserById, change.id);
  if (!before) return before;
  // Looks at the stored role, where parse_role saw only the wanted one: without this a non-admin
  // with UsersManage could turn a manager into an "employee".
  if ((*before)["role"] == "admin" && user.role != "admin") return std::unexpected(ApiError::forbidden());
  // Comes before the UPDATE, so a refused version leaves the account's fields unwritten.
  if (auto bumped = bump_version(db, "users", change.id, change.version); !bumped) {
    return std::unexpected(bumped.error());
  }
  // Every save also lifts a password lockout.
  if (auto changed = db.execute(
          "UPDATE users SET display_name = ?1, role = ?2, active = ?3,\n"
          "                failed_logins = 0, locked_until = NULL WHERE id = ?4",
          change.display_name, change.role, change.active, change.id);
      !changed) {
    return std::unexpected(from_sqlite_error(changed.error()));
  }
  // A statement of its own, so that a save without a reset keeps the hash, the must-change mark
  // and password_changed_at as they were.
  if (change.password_hash) {
    std::string now = state.clock->now().rfc3339();
    if (auto reset = db.execute(
            "UPDATE users SET password_hash = ?1, must_change_password = 1,\n"
            "                    password_changed_at = ?2 WHERE id = ?3",
            *change.password_hash, now, change.id);
        !reset) {
      return std::unexpected(from_sqlite_error(reset.error()));
    }
  }
  // A reset or a switch-off signs the account out everywhere (the caller
  // too, when it is their own account).
  if (change.password_hash || !change.active) {
    if (auto gone = db.execute("DELETE FROM sessions WHERE user_id = ?1", change.id); !gone) {
      return std::unexpected(from_sqlite_error(gone.error()));
    }
  }
  // Read again after the writes, so the answer carries the new version, which the client needs for
  // its next save, and the lifted lockout.
  auto after = query_one_json(db, kUserById, change.id);
  if (!after) return after;
  // The rows compared in the audit line hold no hash, so the action's name is what marks a
  // password reset plainly.
  std::string_view action = change.password_hash ? "user.update+password" : "user.update";
  if (auto logged = audit(db, state.clock->now(), user, action, "user", change.id, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  return after;
}

asio::awaitable<Response> update_user(ServerState state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return id.error();
  auto body = read_user_body(request);
  if (!body) co_return body.error();
  if (!has_perm(user, Permission::UsersManage)) co_return into_response(ApiError::forbidden());

  auto display_name = required_text(body->display_name, "الاسم");
  if (!display_name) co_return into_response(display_name.error());
  auto role = parse_role(user.role, body->role);
  if (!role) co_return into_response(role.error());
  // Saving one's own account is allowed while it stays on and keeps its role: a supervisor may
  // send "supervisor" with a new name, but not "viewer". Only the caller's own id is tested, so
  // this needs no read of the database.
  if (*id == user.id && (!body->active || *role != user.role)) {
    co_return into_response(ApiError::bad_request("لا يمكنك إيقاف حسابك أو تغيير دورك بنفسك؛ اطلب ذلك من المدير"));
  }

  // A username in the body is not carried over, so an update never renames the account.
  // display_name and role are moved from here on.
  AccountChange change{*id, std::move(*display_name), std::move(*role), body->active, body->version, std::nullopt};
  // An empty password keeps the stored one.
  if (body->password && !body->password->empty()) {
    // Takes the name from `change`, because the local one was moved into it.
    if (auto allowed = validate_password(*body->password, {change.display_name}); !allowed) {
      co_return into_response(allowed.error());
    }
    auto hash = co_await hash_secret(request, std::move(*body->password));
    if (!hash) co_return into_response(hash.error());
    change.password_hash = std::move(*hash);
  }
  // Refers to `change` and `user`, which outlive the await below.
  auto job = [&](WriteTx& tx) { return apply_change(tx, user, change); };
  co_return co_await in_write(state, request, job);
}

}  // namespace

// The lambdas hold their own copy of the state and pass it by value into the coroutine. The {id}
// part of the path is what path_id reads in update_user.
Routes user_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/users", state, list_users));
  routes.push_back(session_route("POST", "/api/users", [state](Request& request, CurrentUser& user) {
    return create_user(state, request, user);
  }));
  routes.push_back(session_route("PUT", "/api/users/{id}", [state](Request& request, CurrentUser& user) {
    return update_user(state, request, user);
  }));
  return routes;
}

}  // namespace dremo
