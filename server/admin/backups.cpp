// The backups folder over HTTP: its list, a fresh copy on demand, and the
// download of one copy, which also stamps `last_backup_copy` for the weekly
// reminder. None of these pass the clock guard.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "admin/backup_folder.h"
#include "admin/handlers.h"
#include "platform/audit.h"
#include "platform/backup.h"
#include "platform/blocking.h"
#include "platform/log.h"
#include "platform/write.h"

namespace dremo::admin {

namespace {

namespace fs = std::filesystem;
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

Instant instant_of(const timespec& t) {
  return Instant{std::chrono::seconds{t.tv_sec} + std::chrono::nanoseconds{t.tv_nsec}};
}

// The instant in the server's local time zone, with the offset in force then.
LocalTime local_time_at(Instant instant) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(std::chrono::time_point_cast<std::chrono::system_clock::duration>(instant)));
  std::tm local{};
  localtime_r(&seconds, &local);
  return LocalTime{instant, std::chrono::seconds{local.tm_gmtoff}};
}

// A name a client may ask for: ends with ".db", does not begin with a dot,
// holds only ASCII letters, digits, "-", "_" and "." and never "..". So it
// is always one plain name directly inside the backups folder.
bool valid_backup_name(std::string_view name) {
  if (name.size() < 3 || !name.ends_with(".db") || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

// The whole file, when it is a regular file itself (not a link to one);
// none for anything that cannot be read.
std::optional<std::string> read_backup_file(const fs::path& dir, const std::string& name) {
  // O_NONBLOCK: a named pipe placed there must not hold the open.
  int fd = ::open((dir / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

Json backup_list(const fs::path& dir) {
  auto entries = backup_folder_entries(dir);
  std::vector<std::pair<std::string, Json>> listed;
  listed.reserve(entries.size());
  for (const auto& entry : entries) {
    std::string modified = local_time_at(entry.modified).rfc3339();
    listed.emplace_back(modified, Json{{"bytes", entry.bytes}, {"file", entry.name}, {"modified", modified}});
  }
  // Every text carries the local offset, so the greatest text is the newest.
  std::ranges::stable_sort(listed, std::ranges::greater{}, &std::pair<std::string, Json>::first);
  Json out = Json::array();
  for (auto& [modified, entry] : listed) out.push_back(std::move(entry));
  return out;
}

Result<Json> take_backup(const ServerState& state, sql::Connection& db) {
  auto made = write_backup(db, state.backups_dir, "manual");
  if (!made) return std::unexpected(from_db_error(made.error()));
  log::info(kLogTarget, "manual backup", {log::shown("path", made->backup_path.string())});
  Json file = made->backup_path.has_filename() ? Json(made->backup_path.filename().string()) : Json(nullptr);
  return Json{{"audit_head", short_head(made->audit_head)}, {"bytes", made->bytes}, {"file", std::move(file)}};
}

}  // namespace

std::vector<FolderEntry> backup_folder_entries(const fs::path& dir) {
  std::vector<FolderEntry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_failed_copy_name(name)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    std::uint64_t bytes = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    out.push_back(FolderEntry{std::move(name), bytes, instant_of(info.st_mtim)});
  }
  return out;
}

awaitable<Response> list_backups(const ServerState& state, Request& request, CurrentUser& user) {
  if (!has_perm(user, Permission::Backups)) co_return into_response(ApiError::forbidden());
  auto work = [&] { return backup_list(state.backups_dir); };
  Json list = co_await run_blocking(request, work);
  co_return json_response(list);
}

awaitable<Response> create_backup(const ServerState& state, Request& request, CurrentUser& user) {
  if (!has_perm(user, Permission::Backups)) co_return into_response(ApiError::forbidden());
  // No body is taken, but the copy is made only once the request is whole.
  if (auto refused = body_refusal(request)) co_return std::move(*refused);
  // The copy only reads the database, so it takes a reading connection and
  // works while writes are locked.
  auto job = [&](sql::Connection& db) { return take_backup(state, db); };
  co_return co_await in_read(state, request, job);
}

awaitable<Response> download_backup(const ServerState& state, Request& request, CurrentUser& user) {
  auto file = path_text(request, "file");
  if (!file) co_return std::move(file.error());
  if (!has_perm(user, Permission::Backups)) co_return into_response(ApiError::forbidden());
  if (!valid_backup_name(*file)) co_return into_response(ApiError::not_found());

  auto read = [&] { return read_backup_file(state.backups_dir, *file); };
  std::optional<std::string> bytes = co_await run_blocking(request, read);
  if (!bytes) co_return into_response(ApiError::not_found());

  // Stamped only once the file is in hand; the file is sent only once the
  // stamp is stored.
  const LocalTime now = state.clock->now();
  auto stamp = [&](WriteTx& tx) -> Result<Json> {
    if (auto stored = meta_set(tx.db, "last_backup_copy", now.rfc3339()); !stored) {
      return std::unexpected(stored.error());
    }
    return Json(nullptr);
  };
  WriteOptions unguarded{.clock_guard = false};
  Response stamped = co_await in_write(state, request, stamp, unguarded);
  if (stamped.status != 200) co_return stamped;

  log::info(kLogTarget, "backup copy downloaded", {log::text("file", *file)});
  Response response;
  response.set_header("content-type", "application/octet-stream");
  response.set_header("content-disposition", fmt::format("attachment; filename=\"{}\"", *file));
  response.body = std::move(*bytes);
  co_return response;
}

}  // namespace dremo::admin
