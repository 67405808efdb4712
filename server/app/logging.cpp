// The log writer: a bounded queue in front of one writer thread that owns the
// day's file, its rotation at UTC midnight and the pruning of old files.
//
// The queue is our own rather than spdlog's async logger: that one either
// blocks the emitter or drops the oldest line when full, where a full queue
// here must drop the new line, and it preallocates every slot (about 50 MB
// for 128,000 lines). The installed spdlog logger is a plain one whose only
// sink pushes onto this queue.
#include "app/logging.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "platform/log.h"
#include "platform/utf8.h"

namespace dremo {
namespace {

constexpr std::size_t kQueueLines = 128'000;
constexpr std::size_t kKeptFiles = 89;  // the file about to be opened makes 90
constexpr std::chrono::seconds kDrainTime{1};
constexpr std::string_view kPrefix = "dremo-server";
constexpr std::string_view kSuffix = "log";

// One write, so lines of different threads never interleave on stderr.
void print_error(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string os_error(int code) { return std::error_code(code, std::system_category()).message(); }

// The birth time of a regular file (links are not followed); none for any
// other kind of entry or when the file system does not record it.
std::optional<std::pair<std::int64_t, std::uint32_t>> regular_file_birth(
    const std::filesystem::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME, &st) != 0) {
    return std::nullopt;
  }
  if (!(st.stx_mask & STATX_TYPE) || !S_ISREG(st.stx_mode)) return std::nullopt;
  if (!(st.stx_mask & STATX_BTIME)) return std::nullopt;
  return std::pair{static_cast<std::int64_t>(st.stx_btime.tv_sec), st.stx_btime.tv_nsec};
}

// Deletes the oldest log files until kKeptFiles remain. Only regular files
// named like our logs are candidates; everything else in the folder stays.
void prune_logs(const std::filesystem::path& dir) {
  struct Candidate {
    std::pair<std::int64_t, std::uint32_t> born;
    std::filesystem::path path;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) || !utf8::is_valid(name)) continue;
    if (auto born = regular_file_birth(it->path())) candidates.push_back({*born, it->path()});
  }
  if (ec) {
    print_error("Error reading the log directory/files: " + ec.message() + "\n");
    return;
  }
  if (candidates.size() <= kKeptFiles) return;
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.born, a.path) < std::tie(b.born, b.path);
  });
  for (std::size_t i = 0; i < candidates.size() - kKeptFiles; ++i) {
    if (!std::filesystem::remove(candidates[i].path, ec) && ec) {
      print_error("Failed to remove old log file " + candidates[i].path.string() + ": " +
                  ec.message() + "\n");
    }
  }
}

std::string file_name(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  return fmt::format("dremo-server.{:04}-{:02}-{:02}.log", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

// The day's file of the logs folder, switched to the next day's file by the
// first line written after UTC midnight. Owned by the writer thread once
// logging runs.
class DailyFile {
 public:
  DailyFile(std::filesystem::path dir, LogClock clock)
      : dir_(std::move(dir)), clock_(std::move(clock)) {}
  DailyFile(const DailyFile&) = delete;
  DailyFile& operator=(const DailyFile&) = delete;
  ~DailyFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Prunes and opens the file of the clock's current day; the OS error text
  // when it cannot be created.
  std::expected<void, std::string> open_first() {
    day_ = std::chrono::floor<std::chrono::days>(clock_());
    prune_logs(dir_);
    auto fd = open_day(day_);
    if (!fd) return std::unexpected(std::move(fd.error()));
    fd_ = *fd;
    return {};
  }

  // A failed write loses this line only.
  void write_line(std::string_view line) {
    const auto today = std::chrono::floor<std::chrono::days>(clock_());
    if (today > day_) rotate(today);  // a clock set back keeps the current file
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  std::expected<int, std::string> open_day(std::chrono::sys_days day) const {
    const auto path = dir_ / file_name(day);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error(errno));
    return fd;
  }

  // On failure the day still counts as switched, so the next try is at the
  // following midnight and not on every line.
  void rotate(std::chrono::sys_days today) {
    day_ = today;
    prune_logs(dir_);
    auto fd = open_day(today);
    if (!fd) {
      print_error("Couldn't create writer for logs: " + fd.error() + "\n");
      return;
    }
    ::close(fd_);
    fd_ = *fd;
  }

  std::filesystem::path dir_;
  LogClock clock_;
  std::chrono::sys_days day_{};
  int fd_ = -1;
};

// The sink of the installed logger: takes each line on the emitting thread
// and never waits; a line that finds the queue full is dropped.
class LineQueue final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    std::string line;
    line.reserve(msg.payload.size() + 1);
    line.append(msg.payload.data(), msg.payload.size());
    line += '\n';
    {
      std::lock_guard lock(mutex_);
      if (closed_ || queued_ >= kQueueLines) return;
      pending_.push_back(std::move(line));
      ++queued_;
    }
    ready_.notify_one();
  }
  // Lines arrive whole from dremo::log; nothing is left to format.
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  // The writer thread's loop: writes lines in queue order until closed and
  // empty. After close, lines still queued past the deadline are discarded.
  void drain_into(DailyFile& file) {
    std::vector<std::string> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return closed_ || !pending_.empty(); });
      if (pending_.empty()) return;
      batch.swap(pending_);
      lock.unlock();
      for (const std::string& line : batch) {
        if (closing_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() > deadline_) {
          break;
        }
        file.write_line(line);
      }
      const std::size_t taken = batch.size();
      batch.clear();
      lock.lock();
      queued_ -= taken;  // counted until written, so memory stays bounded
    }
  }

  void close(std::chrono::steady_clock::time_point deadline) {
    {
      std::lock_guard lock(mutex_);
      deadline_ = deadline;
      closing_.store(true, std::memory_order_release);
      closed_ = true;
    }
    ready_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> pending_;
  std::size_t queued_ = 0;  // pending plus the batch being written
  bool closed_ = false;
  // Written before closing_ is set and read only after seeing it set.
  std::chrono::steady_clock::time_point deadline_{};
  std::atomic<bool> closing_{false};
};

}  // namespace

struct LogGuard::Writer {
  std::unique_ptr<DailyFile> file;
  std::shared_ptr<LineQueue> queue = std::make_shared<LineQueue>();
  std::shared_ptr<spdlog::logger> logger;
  std::thread thread;

  ~Writer() {
    log::uninstall(logger);
    queue->close(std::chrono::steady_clock::now() + kDrainTime);
    if (thread.joinable()) thread.join();
  }
};

LogGuard::LogGuard(std::unique_ptr<Writer> writer) : writer_(std::move(writer)) {}
LogGuard::LogGuard(LogGuard&& other) noexcept = default;
LogGuard& LogGuard::operator=(LogGuard&& other) noexcept = default;
LogGuard::~LogGuard() = default;

std::expected<LogGuard, std::string> start_log(std::filesystem::path logs_dir) {
  return start_log(std::move(logs_dir), LogClock{});
}

std::expected<LogGuard, std::string> start_log(std::filesystem::path logs_dir, LogClock clock) {
  if (!clock) clock = [] { return std::chrono::system_clock::now(); };
  auto writer = std::make_unique<LogGuard::Writer>();
  writer->file = std::make_unique<DailyFile>(std::move(logs_dir), std::move(clock));
  if (auto opened = writer->file->open_first(); !opened) {
    return std::unexpected("cannot create log file: " + opened.error());
  }
  writer->logger = std::make_shared<spdlog::logger>("dremo", writer->queue);
  writer->logger->set_level(spdlog::level::info);
  writer->logger->set_error_handler([](const std::string&) {});  // a lost line is not reported
  try {
    writer->thread = std::thread([queue = writer->queue.get(), file = writer->file.get()] {
      queue->drain_into(*file);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start log writer: ") + e.what());
  }
  pthread_setname_np(writer->thread.native_handle(), "dremo-log");
  log::install(writer->logger);
  return LogGuard(std::move(writer));
}

}  // namespace dremo
