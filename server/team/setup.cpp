// First-run setup: while no account exists, POST /api/setup creates the
// manager, names the shop, adds the first person, makes the recovery code
// and signs the manager in. GET tells whether that is still needed.
#include "platform/audit.h"
#include "platform/body.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "team/signin.h"

namespace dremo {

namespace {

// The optional fields may be left out of the request; the handler turns an absent one into empty
// text.
struct SetupBody {
  std::optional<std::string> shop_name;
  std::string username;
  std::string display_name;
  std::string password;
  std::optional<std::string> device;
};

Input<SetupBody> read_setup_body(const Request& request) {
  auto body = Body::read(request);
  if (!body) return std::unexpected(body.error());
  SetupBody b;
  // The fields are read one after another and the first bad one ends the reading, so this order
  // decides which error a client with several mistakes sees. The optional fields come as an
  // optional inside a result: an absent field is a success.
  auto shop_name = body->opt_text("shop_name");
  if (!shop_name) return std::unexpected(shop_name.error());
  auto username = body->text("username");
  if (!username) return std::unexpected(username.error());
  auto display_name = body->text("display_name");
  if (!display_name) return std::unexpected(display_name.error());
  auto password = body->text("password");
  if (!password) return std::unexpected(password.error());
  auto device = body->opt_text("device");
  if (!device) return std::unexpected(device.error());
  return SetupBody{std::move(*shop_name), std::move(*username), std::move(*display_name), std::move(*password),
                   std::move(*device)};
}

// Carries the plain token and recovery code out of the transaction to the answer; the database
// keeps hashes of them.
struct SetupDone {
  std::string token;
  std::string recovery_code;
  CurrentUser manager;
};

// Everything of the setup in one transaction. Another setup may have won
// while this one was hashing: the account count inside the transaction is
// what decides.
Result<SetupDone> create_manager(WriteTx& tx, const std::string& username,
                                 const std::string& display_name, const std::string& password_hash,
                                 const std::string& shop_name, const std::string& device) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;

  auto accounts = db.one<std::int64_t>("SELECT count(*) FROM users");
  if (!accounts) return std::unexpected(from_sqlite_error(accounts.error()));
  if (*accounts > 0) return std::unexpected(ApiError::conflict("تم إعداد النظام مسبقًا"));

  std::string now = state.clock->now().rfc3339();
  if (auto inserted = db.execute(
          "INSERT INTO users (username, display_name, role, password_hash, created_at) VALUES (?1, ?2, 'admin', ?3, ?4)",
          username, display_name, password_hash, now);
      !inserted) {
    return std::unexpected(from_sqlite_error(inserted.error()));
  }
  // Has to be read before the inserts below: each of them into a rowid table would replace the
  // value, and the session would then belong to the wrong id.
  std::int64_t id = db.last_insert_rowid();

  // The manager becomes the first person only when the table is empty; people already there stay
  // as they are.
  auto people = db.one<std::int64_t>("SELECT count(*) FROM people");
  if (!people) return std::unexpected(from_sqlite_error(people.error()));
  if (*people == 0) {
    if (auto added = db.execute("INSERT INTO people (name) VALUES (?1)", display_name); !added) {
      return std::unexpected(from_sqlite_error(added.error()));
    }
  }

  // Empty means no name was given and leaves a stored one alone. The upsert covers a shop_name row
  // that already exists.
  if (!shop_name.empty()) {
    if (auto named = db.execute(
            "INSERT INTO meta (key, value) VALUES ('shop_name', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            shop_name);
        !named) {
      return std::unexpected(from_sqlite_error(named.error()));
    }
  }

  // Built by hand because no session exists yet to read it from; the audit line and the answer
  // both need it.
  CurrentUser manager;
  manager.id = id;
  manager.username = username;
  manager.display_name = display_name;
  manager.role = "admin";
  manager.device = device;
  // Listed in full here, since load_role_perms gives an empty list for "admin".
  manager.perms.assign(kAllPermissions.begin(), kAllPermissions.end());
  // The new manager is both the actor and the subject, and there is no earlier state to record.
  if (auto audited = audit(db, state.clock->now(), manager, "system.setup", "user", id, std::nullopt, user_json(manager));
      !audited) {
    return std::unexpected(audited.error());
  }

  auto token = create_session(db, *state.clock, id, device);
  if (!token) return std::unexpected(token.error());
  // Unlike the password, this code is hashed on the current thread while the transaction is open.
  auto code = new_recovery_code(db);
  if (!code) return std::unexpected(code.error());

  return SetupDone{std::move(*token), std::move(*code), std::move(manager)};
}

}  // namespace

// Counts switched-off accounts too, the same count create_manager decides by.
boost::asio::awaitable<Response> setup_status(const ServerState& state, Request& request) {
  auto job = [](sql::Connection& db) -> Result<Json> {
    auto accounts = checked(db.one<std::int64_t>("SELECT count(*) FROM users"));
    if (!accounts) return std::unexpected(accounts.error());
    return Json{{"needs_setup", *accounts == 0}};
  };
  co_return co_await in_read(state, request, job);
}

boost::asio::awaitable<Response> first_run_setup(ServerState state, Request& request) {
  auto body = read_setup_body(request);
  // An Input error is already a Response and goes out as it is; the Result errors below need
  // into_response.
  if (!body) co_return body.error();

  auto username = required_text(body->username, "اسم المستخدم");
  if (!username) co_return into_response(username.error());
  auto display_name = required_text(body->display_name, "الاسم");
  if (!display_name) co_return into_response(display_name.error());
  // The two names count as guessable words, so a password built from either scores low. The cheap
  // checks come before the costly hash.
  if (auto allowed = validate_password(body->password, {*username, *display_name}); !allowed) {
    co_return into_response(allowed.error());
  }
  // Hashed before the write transaction, so the write lock is not held
  // while it is made.
  auto hash = co_await hash_secret(request, std::move(body->password));
  if (!hash) co_return into_response(hash.error());
  // An absent device becomes empty text here and "unknown" in device_name.
  std::string device = device_name(body->device.value_or(""));
  std::string shop_name = trim_space(body->shop_name.value_or(""));

  // The captured locals live in this coroutine's frame, which lasts through the await below.
  auto job = [&](WriteTx& tx) { return create_manager(tx, *username, *display_name, *hash, shop_name, device); };
  // in_write_step gives back the job's result instead of a finished Response, so the answer can be
  // put together here.
  auto done = co_await in_write_step(state, request, job);
  if (!done) co_return into_response(done.error());
  co_return json_response(
      Json{{"token", done->token}, {"recovery_code", done->recovery_code}, {"user", user_json(done->manager)}});
}

}  // namespace dremo
