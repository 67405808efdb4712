// PUT /api/me/pin: every signed-in user sets, changes or removes their own
// PIN, confirmed by their current password. Easy PINs are refused; the PIN
// is kept only as its Argon2id hash, and any change clears the wrong-PIN count.
#include "platform/audit.h"
#include "platform/body.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "team/pins.h"
#include "team/signin.h"

namespace dremo {

namespace asio = boost::asio;

namespace {

// No clock guard: a PIN can be changed while saving is stopped. Answers
// with the change, so a keyed request stores it with the write.
Result<Json> store_pin(WriteTx& tx, const CurrentUser& user, const std::optional<std::string>& pin_hash) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  if (auto stored = db.execute(
          "UPDATE users SET pin_hash = ?1, failed_pins = 0, version = version + 1 WHERE id = ?2", pin_hash, user.id);
      !stored) {
    return std::unexpected(from_sqlite_error(stored.error()));
  }
  if (auto logged = audit(db, state.clock->now(), user, "user.pin", "user", user.id, std::nullopt,
                          Json{{"pin", pin_hash.has_value()}});
      !logged) {
    return std::unexpected(logged.error());
  }
  return Json{{"ok", true}, {"pin", pin_hash.has_value()}};
}

}  // namespace

asio::awaitable<Response> set_own_pin(ServerState state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return body.error();
  auto pin_field = body->opt_text("pin");
  if (!pin_field) co_return pin_field.error();
  auto password = body->text("password");
  if (!password) co_return password.error();

  // The gate lets this path through for a pending password change; the PIN
  // still waits for the new password.
  if (user.must_change_password) co_return into_response(ApiError::password_change_required());

  // The form is judged before the password, so a bad PIN costs no verification.
  std::string pin = trim_space(pin_field->value_or(""));
  if (!pin.empty()) {
    if (auto refusal = pin_refusal(pin)) co_return into_response(ApiError::bad_request(std::string(*refusal)));
  }

  auto stored = co_await stored_password(state, request, user.id);
  if (!stored) co_return into_response(stored.error());
  auto matched = co_await verify_secret(request, *password, *stored);
  if (!matched) co_return into_response(matched.error());
  if (!*matched) co_return into_response(ApiError::bad_request("كلمة المرور الحالية غير صحيحة"));

  std::optional<std::string> pin_hash;
  if (!pin.empty()) {
    auto hashed = co_await hash_secret(request, pin);
    if (!hashed) co_return into_response(hashed.error());
    pin_hash = std::move(*hashed);
  }

  auto job = [&](WriteTx& tx) { return store_pin(tx, user, pin_hash); };
  WriteOptions unguarded{.clock_guard = false};
  co_return co_await in_write(state, request, job, unguarded);
}

}  // namespace dremo
