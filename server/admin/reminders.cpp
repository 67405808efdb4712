// The weekly reminders to save the report as a PDF and to copy a backup
// away from the main computer: when each was last done, how many calendar
// days ago, and whether it is due. Marking one works while writes are
// locked.
#include <algorithm>
#include <optional>

#include "admin/handlers.h"
#include "platform/db.h"
#include "platform/write.h"

namespace dremo::admin {

namespace {

constexpr std::int64_t kEveryDays = 7;

// The calendar day of the instant in its own offset, as a day number.
std::int64_t day_number(const LocalTime& t) {
  return std::chrono::floor<std::chrono::days>(t.instant + t.offset).time_since_epoch().count();
}

// When nothing was ever marked, days count from the first account's creation.
Result<std::optional<LocalTime>> reminder_baseline(sql::Connection& db) {
  auto first = checked(db.one<std::optional<std::string>>("SELECT min(created_at) FROM users"));
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::optional<LocalTime>{};
  return parse_rfc3339(**first);
}

Result<Json> reminder_entry(sql::Connection& db, std::string_view key, const std::optional<LocalTime>& baseline,
                            const LocalTime& now) {
  auto stored = meta_get(db, key);
  if (!stored) return std::unexpected(stored.error());
  std::optional<LocalTime> last = *stored ? parse_rfc3339(**stored) : std::nullopt;
  const LocalTime reference = last ? *last : baseline.value_or(now);
  const std::int64_t days = day_number(now) - day_number(reference);
  return Json{{"days", std::max<std::int64_t>(days, 0)},
              {"due", days >= kEveryDays},
              {"last", last ? Json(last->rfc3339()) : Json(nullptr)}};
}

// Both reminders as the caller may see them; the backup one only for those
// who may take backups.
Result<Json> build_reminders(sql::Connection& db, const CurrentUser& user, const LocalTime& now) {
  auto baseline = reminder_baseline(db);
  if (!baseline) return std::unexpected(baseline.error());
  Json backup = nullptr;
  if (has_perm(user, Permission::Backups)) {
    auto entry = reminder_entry(db, "last_backup_copy", *baseline, now);
    if (!entry) return entry;
    backup = std::move(*entry);
  }
  auto exported = reminder_entry(db, "last_export", *baseline, now);
  if (!exported) return exported;
  return Json{{"backup", std::move(backup)}, {"every_days", kEveryDays}, {"export", std::move(*exported)}};
}

}  // namespace

awaitable<Response> get_reminders(const ServerState& state, Request& request, CurrentUser& user) {
  const LocalTime now = state.clock->now();
  auto job = [&](sql::Connection& db) { return build_reminders(db, user, now); };
  co_return co_await in_read(state, request, job);
}

awaitable<Response> mark_reminder(const ServerState& state, Request& request, CurrentUser& user) {
  auto kind = path_text(request, "kind");
  if (!kind) co_return std::move(kind.error());
  std::string_view key;
  if (*kind == "export") {
    key = "last_export";
  } else if (*kind == "backup") {
    if (!has_perm(user, Permission::Backups)) co_return into_response(ApiError::forbidden());
    key = "last_backup_copy";
  } else {
    co_return into_response(ApiError::not_found());
  }

  const LocalTime now = state.clock->now();
  auto job = [&](WriteTx& tx) -> Result<Json> {
    if (auto stored = meta_set(tx.db, key, now.rfc3339()); !stored) return std::unexpected(stored.error());
    return build_reminders(tx.db, user, now);
  };
  WriteOptions unguarded{.clock_guard = false};
  co_return co_await in_write(state, request, job, unguarded);
}

}  // namespace dremo::admin
