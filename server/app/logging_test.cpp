/*
 * Drives start_log and the log events end to end: each test works in a temporary folder of its
 * own, and what the writer left there is read back from disk. Lines reach a file on another
 * thread, so a test must release the guard, which drains the queue and joins the writer, or poll
 * with wait_for before it relies on a line being written. A movable clock stands in for the system
 * clock where the day matters. Pruning goes by file birth time, which cannot be set by hand, so
 * those tests create their old files in a forced order.
 */
#include "app/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/log.h"

namespace dremo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A file that does not exist yet reads as an empty string, which lets wait_for poll for a file
// before the writer has opened it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An unterminated last line counts like any other here, so a test that cares about the final
// newline has to look at read_file instead.
std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Includes folders and symbolic links, so comparing the whole set also shows entries that should
// have been left alone.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Builds the expected name separately because the writer's own function is private to logging.cpp;
// 25 December 2026 gives dremo-server.2026-12-25.log.
std::string day_file(sys_days day) {
  const year_month_day ymd{day};
  return fmt::format("dremo-server.{:04}-{:02}-{:02}.log", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::optional<std::pair<std::int64_t, std::uint32_t>> birth_time(const fs::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0) return {};
  if (!(st.stx_mask & STATX_BTIME)) return {};
  return std::pair{static_cast<std::int64_t>(st.stx_btime.tv_sec), st.stx_btime.tv_nsec};
}

// A clock the test moves; the writer thread reads it for every line.
class TestClock {
 public:
  // The time is shared and atomic: the test thread stores it while the writer thread loads it.
  explicit TestClock(system_clock::time_point start)
      : now_(std::make_shared<std::atomic<system_clock::time_point>>(start)) {}
  void set(system_clock::time_point t) { now_->store(t); }
  // The returned function holds its own reference to the time, so it stays valid after the
  // TestClock is gone; some tests pass TestClock(...).clock() from a temporary.
  LogClock clock() const {
    return [now = now_] { return now->load(); };
  }

 private:
  std::shared_ptr<std::atomic<system_clock::time_point>> now_;
};

// Midnight UTC at the start of the day, so kDay + 23h is still in that day's file and kDay + 24h
// belongs to the next.
constexpr sys_days kDay = sys_days{2026y / 12 / 25};

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dremo-logging-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    log::install(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void touch(const fs::path& path) { std::ofstream(path) << "old\n"; }

  // Creates the files in this order of birth time, each strictly later than
  // the one before (file systems stamp times with a coarse clock).
  void create_in_birth_order(const std::vector<std::string>& names) {
    std::pair<std::int64_t, std::uint32_t> previous{};
    for (const std::string& name : names) {
      for (;;) {
        touch(dir_ / name);
        auto born = birth_time(dir_ / name);
        // The skip returns from this helper only; callers must check IsSkipped() and return
        // themselves.
        if (!born) GTEST_SKIP() << "this file system records no birth times";
        if (*born > previous) {
          previous = *born;
          break;
        }
        // Writing to the existing file again would keep its birth time, so it is removed and
        // created anew until the clock has ticked.
        fs::remove(dir_ / name);
        std::this_thread::sleep_for(1ms);
      }
    }
  }

  // Waits for the writer thread to have written text to the file.
  bool wait_for(const fs::path& path, const std::string& text) {
    // Gives up after 10,000 sleeps of 1 ms, so at least ten seconds.
    for (int i = 0; i < 10000; ++i) {
      if (read_file(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  fs::path dir_;
};

TEST_F(LogFolder, TwoStartsOnTheSameDayAppendToOneFile) {
  TestClock clock(kDay + 7h);
  {
    auto guard = start_log(dir_, clock.clock());
    ASSERT_TRUE(guard) << guard.error();
    log::info("dremo_server", "started", {log::text("version", "0.3.0")});
  }
  clock.set(kDay + 23h + 59min);
  {
    auto guard = start_log(dir_, clock.clock());
    ASSERT_TRUE(guard) << guard.error();
    log::info("dremo_server", "stopped");
  }
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"dremo-server.2026-12-25.log"});
  const std::string content = read_file(dir_ / "dremo-server.2026-12-25.log");
  const auto lines = read_lines(dir_ / "dremo-server.2026-12-25.log");
  ASSERT_EQ(lines.size(), 2u) << content;
  EXPECT_TRUE(lines[0].ends_with(" INFO dremo_server: started version=\"0.3.0\""));
  EXPECT_TRUE(lines[1].ends_with(" INFO dremo_server: stopped"));
  // The queue adds the newline itself; an event text that already ended in one would show up here
  // as a blank line.
  EXPECT_EQ(content.find("\n\n"), std::string::npos);
  EXPECT_TRUE(content.ends_with("\n"));
}

TEST_F(LogFolder, StartKeepsThe89NewestByBirthTimeAndTouchesNothingElse) {
  // Born oldest first, but named so that name order is the reverse: a prune
  // by name or by the date in the name would delete the wrong files.
  std::vector<std::string> old_files;
  // Makes 95 files, 094 born first and 000 last. Pruning to 89 removes the six oldest, 094 to 089,
  // and leaves 000 to 088.
  for (int i = 94; i >= 0; --i) old_files.push_back(fmt::format("dremo-server.{:03}.log", i));
  create_in_birth_order(old_files);
  if (IsSkipped()) return;
  touch(dir_ / "notes.txt");
  // The folder and the link match the log prefix and suffix, so only the check for a regular file
  // keeps them from being pruned.
  fs::create_directory(dir_ / "dremo-server.folder.log");
  fs::create_symlink("notes.txt", dir_ / "dremo-server.link.log");

  {
    auto guard = start_log(dir_, TestClock(kDay + 1h).clock());
    ASSERT_TRUE(guard) << guard.error();
  }

  std::set<std::string> expected = {"notes.txt", "dremo-server.folder.log",
                                    "dremo-server.link.log", "dremo-server.2026-12-25.log"};
  for (int i = 0; i < 89; ++i) expected.insert(fmt::format("dremo-server.{:03}.log", i));
  EXPECT_EQ(names_in(dir_), expected);
  EXPECT_EQ(read_file(dir_ / "notes.txt"), "old\n");
}

TEST_F(LogFolder, ReleasingTheGuardWritesEveryQueuedLine) {
  const auto day_before = floor<days>(system_clock::now());
  auto guard = start_log(dir_);
  ASSERT_TRUE(guard) << guard.error();
  constexpr int kThreads = 4;
  constexpr int kEvents = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEvents; ++i) {
        log::info("dremo_test", "event", {log::number("thread", t), log::number("i", i)});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The "cannot open database" line of a failed start is emitted just before
  // the guard goes.
  log::error("dremo_server", "cannot open database: disk I/O error");
  { LogGuard released = std::move(*guard); }
  // Emitted after the release, so it must not reach the file; the exact line count below would
  // expose it.
  log::info("dremo_test", "after release");
  const auto day_after = floor<days>(system_clock::now());

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  if (day_before == day_after) {
    EXPECT_EQ(files[0].filename().string(), day_file(day_before));
  }

  const auto lines = read_lines(files[0]);
  // 4 × 1000 events plus the error line make 4001, far below the queue's 128,000, so none may be
  // dropped.
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kEvents + 1});
  // The next number due from each thread. Threads may interleave freely, but each one's own lines
  // must keep their order.
  std::vector<int> next(kThreads, 0);
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    int thread = -1, i = -1;
    const auto at = lines[k].find(" INFO dremo_test: event ");
    ASSERT_NE(at, std::string::npos) << lines[k];
    ASSERT_EQ(std::sscanf(lines[k].c_str() + at, " INFO dremo_test: event thread=%d i=%d",
                          &thread, &i),
              2);
    ASSERT_TRUE(thread >= 0 && thread < kThreads);
    EXPECT_EQ(i, next[thread]) << "a thread's lines out of order";
    next[thread] = i + 1;
  }
  EXPECT_TRUE(lines.back().ends_with("ERROR dremo_server: cannot open database: disk I/O error"));
}

TEST_F(LogFolder, StartFailsWhenTheFirstFileCannotBeCreated) {
  ::testing::internal::CaptureStderr();
  auto guard = start_log(dir_ / "missing");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error(), "cannot create log file: No such file or directory");
  // Pruning runs before the file is opened, so the missing folder is reported on stderr first and
  // then returned as the error.
  EXPECT_TRUE(err.starts_with("Error reading the log directory/files: ")) << err;
  log::info("dremo_server", "nowhere to go");  // nothing was installed
}

TEST_F(LogFolder, FirstLineAfterUtcMidnightOpensTheNextDayAndPrunes) {
  // 89 old files plus the day's file make 90; the next day's must push out
  // the oldest one.
  std::vector<std::string> old_files;
  // Exactly 89 files, so the prune at start removes nothing; the one at midnight finds 90 and
  // removes old-00.
  for (int i = 0; i < 89; ++i) old_files.push_back(fmt::format("dremo-server.old-{:02}.log", i));
  create_in_birth_order(old_files);
  if (IsSkipped()) return;

  TestClock clock(kDay + 23h + 59min + 59s);
  auto guard = start_log(dir_, clock.clock());
  ASSERT_TRUE(guard) << guard.error();
  log::info("dremo_server", "before midnight");
  // The writer reads the clock when it writes a line, not when the line is emitted. Moving the
  // clock before this line is on disk could put it in the next day's file.
  ASSERT_TRUE(wait_for(dir_ / day_file(kDay), "before midnight"));
  clock.set(kDay + 24h + 1s);  // 03:00:01 in Baghdad
  log::info("dremo_server", "after midnight");
  { LogGuard released = std::move(*guard); }

  const auto first = read_lines(dir_ / day_file(kDay));
  const auto second = read_lines(dir_ / day_file(kDay + days(1)));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].ends_with("dremo_server: before midnight"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].ends_with("dremo_server: after midnight"));
  EXPECT_FALSE(fs::exists(dir_ / "dremo-server.old-00.log"));
  EXPECT_TRUE(fs::exists(dir_ / "dremo-server.old-01.log"));
  EXPECT_EQ(names_in(dir_).size(), 90u);
}

TEST_F(LogFolder, NextDayFileThatCannotBeCreatedKeepsThePreviousFile) {
  fs::create_directory(dir_ / day_file(kDay + days(1)));  // opening it fails
  TestClock clock(kDay + 23h);
  auto guard = start_log(dir_, clock.clock());
  ASSERT_TRUE(guard) << guard.error();
  log::info("dremo_server", "one");
  ASSERT_TRUE(wait_for(dir_ / day_file(kDay), "one"));

  ::testing::internal::CaptureStderr();
  clock.set(kDay + 24h + 5min);
  log::info("dremo_server", "two");
  log::info("dremo_server", "three");
  { LogGuard released = std::move(*guard); }
  const std::string err = ::testing::internal::GetCapturedStderr();

  // An exact match, because two lines follow midnight but only the first may try to switch files
  // and report the failure.
  EXPECT_EQ(err, "Couldn't create writer for logs: Is a directory\n");
  const auto lines = read_lines(dir_ / day_file(kDay));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[2].ends_with("dremo_server: three"));
}

// With the writer stuck on a pipe nobody reads, emitters go on at once and
// the lines that find the queue full are the ones lost, not the oldest.
TEST_F(LogFolder, FullQueueDropsNewLinesWithoutBlockingTheEmitter) {
  // The writer opens this existing pipe as its day file; pruning passes over it because it is not
  // a regular file.
  const fs::path fifo = dir_ / day_file(kDay);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Must come before start_log: opening a pipe for writing blocks until it has a reader.
  // O_NONBLOCK lets this end open without a writer.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto started = start_log(dir_, TestClock(kDay + 8h).clock());
  ASSERT_TRUE(started) << started.error();
  std::optional<LogGuard> guard(std::move(*started));

  // More than the 128,000 lines the queue holds plus the few the pipe buffers, so some must be
  // dropped.
  constexpr int kEvents = 200'000;
  std::atomic<bool> emitted{false};
  std::thread emitter([&] {
    for (int i = 0; i < kEvents; ++i) log::info("dremo_test", "line", {log::number("n", i)});
    emitted = true;
  });
  // A liveness bound, not a speed check: a blocking queue never finishes.
  for (int i = 0; i < 600 && !emitted; ++i) std::this_thread::sleep_for(100ms);
  // Taken before the pipe is drained, since draining would let even a blocked emitter finish and
  // hide the failure.
  const bool emitter_finished = emitted.load();

  // Releasing the guard joins the writer, which is stuck until someone reads the pipe, so it needs
  // its own thread while this one reads.
  std::thread releaser([&] { guard.reset(); });
  ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
  std::string content;
  char buffer[65536];
  // Ends at end of file, once the released guard has closed the write end. Reads block by now, so
  // an empty pipe means waiting, not an error.
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      ASSERT_EQ(errno, EINTR);
      continue;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  releaser.join();
  emitter.join();
  ::close(reader);
  ASSERT_TRUE(emitter_finished) << "emitting blocked on a full queue";

  std::istringstream in(content);
  int expected = 0;
  for (std::string line; std::getline(in, line); ++expected) {
    const auto at = line.rfind(" n=");
    ASSERT_NE(at, std::string::npos) << line;
    // Line k must carry n=k, so the survivors are an unbroken run from 0 and the losses all lie at
    // the end.
    ASSERT_EQ(std::stoi(line.substr(at + 3)), expected) << "lines were lost from the middle";
  }
  EXPECT_GT(expected, 0);
  EXPECT_LT(expected, kEvents);
}

}  // namespace
}  // namespace dremo
