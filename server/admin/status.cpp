// GET /api/admin/status: the version, schema and database file, whether the
// audit chain verifies, how old the newest backup is, and the sessions used
// most recently.
#include <algorithm>
#include <optional>

#include "admin/backup_folder.h"
#include "admin/handlers.h"
#include "platform/audit.h"
#include "platform/rows.h"
#include "platform/version.h"
#include "platform/write.h"

namespace dremo::admin {

namespace {

constexpr std::string_view kRecentSessions =
    "SELECT s.rowid AS id, u.display_name, s.device, s.last_seen\n"
    "FROM sessions s JOIN users u ON u.id = s.user_id\n"
    "ORDER BY s.last_seen DESC LIMIT 20";

// Whole hours since the newest entry was written, by the operating system's
// clock; none without entries or when one is dated in the future.
std::optional<std::int64_t> backup_age_hours(const std::filesystem::path& dir) {
  auto entries = backup_folder_entries(dir);
  if (entries.empty()) return std::nullopt;
  auto newest = std::ranges::max(entries, {}, &FolderEntry::modified).modified;
  auto now = std::chrono::system_clock::now();
  if (newest > now) return std::nullopt;
  return std::chrono::floor<std::chrono::hours>(now - newest).count();
}

Result<Json> status(const ServerState& state, sql::Connection& db) {
  Json audit_state;
  if (auto head = verify_audit(db)) {
    audit_state = Json{{"head_short", short_head(*head)}, {"ok", true}};
  } else {
    audit_state = Json{{"error", head.error().text()}, {"ok", false}};
  }
  auto age = backup_age_hours(state.backups_dir);
  auto sessions = query_json(db, kRecentSessions);
  if (!sessions) return sessions;
  auto schema = checked(schema_version(db));
  if (!schema) return std::unexpected(schema.error());
  return Json{{"audit", std::move(audit_state)},
              {"backup_age_hours", age ? Json(*age) : Json(nullptr)},
              {"database", state.db.db_path},
              {"schema", *schema},
              {"sessions", std::move(*sessions)},
              {"version", kVersion}};
}

}  // namespace

awaitable<Response> system_status(const ServerState& state, Request& request, CurrentUser& user) {
  if (!has_perm(user, Permission::System)) co_return into_response(ApiError::forbidden());
  auto job = [&](sql::Connection& db) { return status(state, db); };
  co_return co_await in_read(state, request, job);
}

}  // namespace dremo::admin
