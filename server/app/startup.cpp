#include "app/startup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include "app/demo.h"
#include "app/health.h"
#include "app/routes.h"
#include "app/http_server.h"
#include "app/logging.h"
#include "app/migrations.h"
#include "platform/audit.h"
#include "platform/backup.h"
#include "platform/log.h"
#include "platform/sqlite.h"
#include "team/team.h"

namespace dremo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kTarget = "dremo_server";

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view raw(value);
  if (sql::valid_utf8(raw) != raw) return std::nullopt;
  return std::string(raw);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Writes the stop text and gives the failure status.
int stop(std::string_view text) {
  std::cerr << text << std::endl;
  return 1;
}

// The advisory lock that makes one server the owner of a data folder for its
// whole life. The kernel lets it go when the process ends, however it ends.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Takes the lock on `data_dir`'s lock file, waiting up to `patience` for a
  // server that still owns it (one draining after Ctrl+C) to end. Fails
  // with the stop text.
  static std::expected<FolderLock, std::string> take(const std::filesystem::path& data_dir,
                                                     std::chrono::milliseconds patience) {
    FolderLock lock;
    std::string path = (data_dir / "dremo.lock").string();
    auto cannot = [&] { return fmt::format("cannot lock data folder {}: {}", data_dir.string(), std::strerror(errno)); };
    lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock.fd_ < 0) return std::unexpected(cannot());
    auto give_up = std::chrono::steady_clock::now() + patience;
    while (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(cannot());
      if (std::chrono::steady_clock::now() >= give_up) {
        return std::unexpected(fmt::format("data folder {} is in use by another Dremo server", data_dir.string()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lock;
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::filesystem::path data_dir_from_env() {
  // An empty value means the working directory: "logs" and "dremo.db" land there.
  if (auto dir = env_text("DREMO_DATA_DIR")) return std::filesystem::path(*dir);
  if (auto program_data = env_text("ProgramData")) return std::filesystem::path(*program_data) / "DremoVevud";
  return "data";
}

std::optional<tcp::endpoint> parse_bind(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  std::string_view port_text = text.substr(colon + 1);
  if (!all_digits(port_text) || port_text.size() > 5) return std::nullopt;
  unsigned long port = std::stoul(std::string(port_text));
  if (port > 65535) return std::nullopt;
  boost::system::error_code ec;
  asio::ip::address address;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    address = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
  } else {
    // Only the four-part dotted form; inet_pton refuses the rest.
    if (host.empty() || host.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    address = asio::ip::make_address_v4(std::string(host), ec);
  }
  if (ec) return std::nullopt;
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

std::string show_endpoint(const tcp::endpoint& endpoint) {
  if (endpoint.address().is_v6()) return fmt::format("[{}]:{}", endpoint.address().to_string(), endpoint.port());
  return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

int server_main(int argc, char** argv) {
  // 2. Data folder.
  std::filesystem::path data_dir = data_dir_from_env();
  std::filesystem::path backups_dir = data_dir / "backups";
  std::filesystem::path logs_dir = data_dir / "logs";

  // 3. Logs folder, then the log.
  std::error_code fs_error;
  std::filesystem::create_directories(logs_dir, fs_error);
  if (fs_error) return stop(fmt::format("cannot create data folder: {}", fs_error.message()));
  // One server owns the folder: a second one waits for the first to end
  // (a restart while it drains), then refuses. Held until the process ends,
  // after the database is closed.
  auto folder_lock = FolderLock::take(data_dir, std::chrono::seconds(5));
  if (!folder_lock) return stop(folder_lock.error());
  auto log_guard = start_log(logs_dir);
  if (!log_guard) return stop(log_guard.error());

  // 4. Did the database exist before this start?
  std::filesystem::path db_path = data_dir / "dremo.db";
  std::error_code status_error;
  bool existed = std::filesystem::exists(std::filesystem::status(db_path, status_error));

  // 5. Open, migrate, prune, then the pool.
  auto db = [&]() -> DbResult<Db> {
    auto migration = open_database(db_path, backups_dir);
    if (!migration) return std::unexpected(migration.error());
    if (auto pruned = prune_idempotency(*migration, local_now()); !pruned) return std::unexpected(pruned.error());
    { auto closing = std::move(*migration); }
    return Db::open_pool(db_path.string(), server_pool_settings());
  }();
  if (!db) {
    log::error(kTarget, fmt::format("cannot open database: {}", db.error().text()));
    return stop(fmt::format("cannot open database {}: {}", db_path.string(), db.error().text()));
  }

  // 6. The start-up connection.
  auto startup_conn = db_checkout(*db);
  if (!startup_conn) return stop(fmt::format("database connection: {}", startup_conn.error().text()));
  // 7. Demo data, when asked for.
  if (std::any_of(argv, argv + argc, [](const char* arg) { return std::string_view(arg) == "--demo"; })) {
    LocalTime now = local_now();
    auto seeded = seed_demo(*db, date::year_month_day{date::floor<date::days>(now.instant + now.offset)});
    (seeded ? std::cout : std::cerr) << demo_outcome_line(seeded) << std::endl;
  }

  // 8. The audit chain is checked; a broken one is reported, not fatal.
  if (auto head = verify_audit(**startup_conn)) {
    log::info(kTarget, "audit chain ok", {log::shown("head", short_head(*head))});
  } else {
    log::error(kTarget, fmt::format("AUDIT CHAIN BROKEN: {}", head.error().text()));
  }

  // 9. The daily backup, for a database that was here before this start.
  if (existed && daily_backup_due(backups_dir)) {
    if (auto backup = write_backup(**startup_conn, backups_dir, "daily")) {
      log::info(kTarget, "backup ok",
                {log::shown("path", backup->backup_path.string()), log::number("bytes", static_cast<std::int64_t>(backup->bytes))});
    } else {
      log::error(kTarget, fmt::format("backup failed: {}", backup.error().text()));
    }
  }

  // 10. Listen address.
  std::string bind_text = env_text("DREMO_BIND").value_or("127.0.0.1:8787");
  auto endpoint = parse_bind(bind_text);
  if (!endpoint) return stop(fmt::format("DREMO_BIND must look like 127.0.0.1:8787: invalid socket address syntax"));

  // 11. Listen.
  // 1 and 11. The runtime (one event loop per logical processor, started
  // once the listener is ready) and the listener.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  auto server = HttpServer::listen(*endpoint, threads);
  if (!server) return stop(fmt::format("cannot listen on {}: {}", show_endpoint(*endpoint), server.error()));

  // Ctrl+C is caught from here on, so one that comes right after the
  // announcement still stops the server cleanly (it is acted on once
  // serving has started).
  std::promise<void> drained;
  // SIGTERM (a service manager, `kill`) stops it the same way.
  asio::signal_set signals((*server)->main_context(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    (*server)->shutdown([&drained] { drained.set_value(); });
  });

  // 12. Announce.
  std::string addr = show_endpoint(*endpoint);
  log::info(kTarget, "started",
            {log::text("version", kVersion), log::shown("addr", addr), log::shown("data", data_dir.string())});
  std::cout << fmt::format("Dremo Server {} listening on http://{} (data: {})", kVersion, addr, data_dir.string())
            << std::endl;
  { auto returned = std::move(*startup_conn); }

  // 13-14. State and router.
  ServerState state{*db, backups_dir, std::make_shared<SystemClock>(), make_session_resolver()};
  auto router = build_router(state);

  // 15. Serve until Ctrl+C, then drain.
  (*server)->serve(router);
  drained.get_future().wait();
  (*server)->join();

  // 16. Stopped.
  log::info(kTarget, "stopped");
  return 0;
}

}  // namespace dremo
