// The server's daily log files: one file per UTC day in the logs folder, at
// most 90 of them, written by one writer thread so that no request waits for
// the disk.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace dremo {

// The time the writer reads to pick the day's file.
using LogClock = std::function<std::chrono::system_clock::time_point()>;

// Keeps the log writer running. Releasing it removes the log as the
// destination of events, then gives the writer about a second to write the
// lines still queued; events emitted after that are dropped.
class LogGuard {
 public:
  struct Writer;

  LogGuard(LogGuard&& other) noexcept;
  LogGuard& operator=(LogGuard&& other) noexcept;
  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;
  ~LogGuard();

 private:
  explicit LogGuard(std::unique_ptr<Writer> writer);
  friend std::expected<LogGuard, std::string> start_log(std::filesystem::path logs_dir,
                                                        LogClock clock);

  std::unique_ptr<Writer> writer_;
};

// Prunes the logs folder to 89 log files (oldest by creation time first),
// opens today's file for appending, starts the writer thread and installs it
// as the destination of dremo::log events. The folder must exist. Fails with
// the text to print: "cannot create log file: " and the reason when the first
// file cannot be opened, "cannot start log writer: " and the reason when the
// thread cannot start.
std::expected<LogGuard, std::string> start_log(std::filesystem::path logs_dir);

// The same with another clock in place of the system clock (tests cross UTC
// midnight with it). It is called on the writer thread.
std::expected<LogGuard, std::string> start_log(std::filesystem::path logs_dir, LogClock clock);

}  // namespace dremo
