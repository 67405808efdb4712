// The PIN check shared by PIN sign-in and approvals, its lockout after five
// wrong PINs, the rules a new PIN must pass, and who may use a PIN at all.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "core/pin_rule.h"
#include "platform/blocking.h"
#include "platform/db.h"
#include "platform/write.h"
#include "team/signin.h"
#include "team/pins.h"

namespace dremo {

namespace asio = boost::asio;

namespace {

// Judges a typed PIN against an account row and keeps the count that blocks it. A caller takes a
// guard from pin_check_locks under pin_lock_key, reads the account with pin_user, then hands both
// to check_pin. The order matters because check_pin tests the count in the row it is given, not
// the table, so a row read before locking could miss a wrong PIN just counted. pin_refusal stands
// apart: it looks only at the text of a new PIN and needs no database.
constexpr std::int64_t kPinBlockAfter = 5;
constexpr std::string_view kNoPin = "اختر الاسم من القائمة";
constexpr std::string_view kPasswordLocked = "الحساب مقفل بعد محاولات خاطئة؛ حاول لاحقًا أو اطلب من المدير فتحه";
constexpr std::string_view kPinForm = "الرقم السري 6 أرقام بالضبط";
constexpr std::string_view kPinRepeated = "الرقم السري سهل التخمين (أرقام مكررة)؛ اختر 6 أرقام مختلفة";
constexpr std::string_view kPinSequential = "الرقم السري سهل التخمين (أرقام متسلسلة)؛ اختر 6 أرقام مختلفة";

ApiError pin_blocked(const std::string& label) {
  return ApiError::too_many_attempts(fmt::format("أُدخل {} خطأً {} مرات؛ الدخول بكلمة المرور يعيده", label, kPinBlockAfter));
}

// min(n, 4) x 250 ms; a count below zero (only a hand-edited row) waits the most.
std::chrono::milliseconds wrong_pin_delay(std::int64_t n) {
  if (n < 0) return std::chrono::milliseconds(1000);
  // Capping before the multiplication keeps a huge count from overflowing: 1 gives 250 ms, 3 gives
  // 750, 4 and above give 1000.
  return std::chrono::milliseconds(250 * std::min<std::int64_t>(n, 4));
}

// Counts one wrong PIN in a transaction of its own; gives the new count.
Result<std::int64_t> add_failed_pin(WriteTx& tx, std::int64_t user_id) {
  sql::Connection& db = tx.db;
  // The database adds one and returns the result in a single statement, so the number that picks
  // the wait and the refusal is the one stored.
  auto n = db.one<std::int64_t>("UPDATE users SET failed_pins = failed_pins + 1 WHERE id = ?1 RETURNING failed_pins",
                                   user_id);
  if (!n) return std::unexpected(from_sqlite_error(n.error()));
  return *n;
}

bool all_ascii_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char ch) { return ch >= '0' && ch <= '9'; });
}

Result<std::optional<PinUser>> read_pin_user(sql::Connection& db, const LocalTime& now, std::int64_t user_id) {
  auto found = db.optional_row<std::string, std::string, std::string, std::optional<std::string>, std::int64_t,
                                  std::optional<std::string>>(
      "SELECT username, display_name, role, pin_hash, failed_pins, locked_until FROM users\n"
      "WHERE id = ?1 AND active = 1 AND must_change_password = 0",
      user_id);
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  // No row is an answer, not an error: an unknown id, an inactive account and one that owes a
  // password change all come back as none.
  if (!*found) return std::optional<PinUser>{};
  auto& [username, display_name, role, pin_hash, failed_pins, locked_until] = **found;

  PinUser user{std::move(username), std::move(display_name), std::move(role), std::move(pin_hash), failed_pins, false};
  if (locked_until) {
    auto until = parse_rfc3339(*locked_until);
    user.locked = until && until->instant > now.instant;
  }
  return std::optional<PinUser>(std::move(user));
}

}  // namespace

asio::awaitable<Result<std::optional<PinUser>>> pin_user(const ServerState& state, const Request& request,
                                                         std::int64_t user_id) {
  LocalTime now = state.clock->now();
  auto job = [&](sql::Connection& db) { return read_pin_user(db, now, user_id); };
  co_return co_await in_read_step(state, request, job);
}

AccountLocks& pin_check_locks() {
  static AccountLocks locks;
  return locks;
}

std::string pin_lock_key(std::int64_t user_id) { return "pin:" + std::to_string(user_id); }

asio::awaitable<Result<void>> check_pin(const ServerState& state, const Request& request, const PinUser& user,
                                        std::int64_t user_id, const std::string& pin, const std::string& device,
                                        const std::string& label, AccountLocks::Guard& held) {
  // Has to precede verify_secret, which is given the dereferenced hash.
  if (!user.pin_hash) co_return std::unexpected(ApiError::bad_request(std::string(kNoPin)));
  // A PIN never gets round the password lock.
  if (user.locked) co_return std::unexpected(ApiError::too_many_attempts(std::string(kPasswordLocked)));
  // Blocked: not even a right PIN is looked at, and nothing is counted.
  if (user.failed_pins >= kPinBlockAfter) co_return std::unexpected(pin_blocked(label));

  auto matched = co_await verify_secret(request, pin, *user.pin_hash);
  // A verification that could not be carried out is not a wrong PIN, so it returns before the
  // count.
  if (!matched) co_return std::unexpected(matched.error());
  if (*matched) co_return Result<void>{};

  // Counted before the audit line and the wait, so a client that hangs up
  // during the wait has still spent its guess.
  auto count = [&](WriteTx& tx) { return add_failed_pin(tx, user_id); };
  WriteOptions unguarded{.clock_guard = false};
  auto n = co_await in_write_step(state, request, count, unguarded);
  // The count is settled, so the next check of this account can start and read it instead of
  // queueing behind the wait below. The guard is freed even when the write failed.
  held.release();
  if (!n) co_return std::unexpected(n.error());
  UserEvent event{user.username, device, "user.pin_failed", user_id, Json{{"failed", *n}}};
  if (auto logged = co_await audit_user_event(state, request, event); !logged) {
    co_return std::unexpected(logged.error());
  }
  co_await pause(wrong_pin_delay(*n));
  // The count just written decides, not the older user.failed_pins: with 4 before, this wrong PIN
  // makes 5 and is already answered as blocked.
  if (*n >= kPinBlockAfter) co_return std::unexpected(pin_blocked(label));
  co_return std::unexpected(ApiError::bad_request(fmt::format("{} غير صحيح", label)));
}

std::optional<std::string_view> pin_refusal(std::string_view pin) {
  // The size is in bytes: three Arabic-Indic digits are six bytes in UTF-8 and pass it, but fail
  // the digit test. The fixed positions used below rely on exactly six.
  if (pin.size() != 6 || !all_ascii_digits(pin)) return kPinForm;
  const std::string_view d = pin;
  bool all_same = std::ranges::all_of(d, [&](char ch) { return ch == d[0]; });
  // Finds a pair sent three times, as in 121212; the next line finds a triple sent twice, as in
  // 123123.
  bool pair_thrice = d.substr(2, 2) == d.substr(0, 2) && d.substr(4, 2) == d.substr(0, 2);
  bool triple_twice = d.substr(3, 2) == d.substr(0, 2) && d[5] == d[2];
  if (all_same || pair_thrice || triple_twice) return kPinRepeated;
  bool ascending = true;
  // Each digit must be one above the last, with no wrap from 9 to 0: 123456 stays ascending,
  // 135790 stops at its second digit.
  for (std::size_t i = 1; i < d.size(); ++i) ascending = ascending && d[i] == d[i - 1] + 1;
  if (ascending || !any_pair_not_descending(d)) return kPinSequential;
  return std::nullopt;
}

}  // namespace dremo
