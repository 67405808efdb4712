/*
 * Checks the log in two halves. The first calls format_line with fixed times and compares whole
 * lines, so spacing, escaping and the final line feed are all pinned without any logger. The
 * second goes through write and its shorthands into an in-memory logger, to test level filtering,
 * hand-over and swapping of the destination. That destination is process-wide, so the second half
 * uses a fixture that clears it after each test.
 */
#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

namespace dremo::log {
namespace {

using namespace std::chrono;

system_clock::time_point at(sys_days day, microseconds since_midnight) {
  return system_clock::time_point(day + since_midnight);
}

// expected_line and many literals below spell this stamp out as 2026-12-25T07:30:00.123456Z, so
// changing the time here means changing them too.
const system_clock::time_point kChristmas =
    at(sys_days{2026y / 12 / 25}, 7h + 30min + 123456us);

// The two spaces before INFO are one separator plus the padding inside the level text.
TEST(LogLineFormat, MatchesTheDocumentedLinesByteForByte) {
  EXPECT_EQ(format_line(kChristmas, Level::info, "dremo_server", "audit chain ok",
                        {shown("head", "ABCD-EF01-2345")}),
            "2026-12-25T07:30:00.123456Z  INFO dremo_server: audit chain ok head=ABCD-EF01-2345\n");
  // Only the version is quoted; the Windows path keeps its backslashes.
  EXPECT_EQ(format_line(at(sys_days{2026y / 12 / 25}, 7h + 30min + 200000us), Level::info,
                        "dremo_server", "started",
                        {text("version", "0.3.0"), shown("addr", "127.0.0.1:8787"),
                         shown("data", R"(C:\ProgramData\DremoVevud)")}),
            "2026-12-25T07:30:00.200000Z  INFO dremo_server: started version=\"0.3.0\" "
            "addr=127.0.0.1:8787 data=C:\\ProgramData\\DremoVevud\n");
  EXPECT_EQ(format_line(kChristmas, Level::info, "dremo_server", "backup ok",
                        {shown("path", "/data/backups/dremo-20261225-103000-daily.db"),
                         number("bytes", 4096)}),
            "2026-12-25T07:30:00.123456Z  INFO dremo_server: backup ok "
            "path=/data/backups/dremo-20261225-103000-daily.db bytes=4096\n");
  // With no fields the line ends right after the message, since the space belongs to each field
  // and not to the message.
  EXPECT_EQ(format_line(kChristmas, Level::info, "dremo_server", "stopped", {}),
            "2026-12-25T07:30:00.123456Z  INFO dremo_server: stopped\n");
}

// The stamp takes 27 characters and the level 5, so with two spaces the target starts at offset 34
// for every level. format_line does no filtering: TRACE and DEBUG come out here although write
// drops them.
TEST(LogLineFormat, LevelIsFiveCharactersRightAligned) {
  const std::vector<std::pair<Level, std::string>> cases = {
      {Level::trace, "TRACE"}, {Level::debug, "DEBUG"}, {Level::info, " INFO"},
      {Level::warn, " WARN"},  {Level::error, "ERROR"},
  };
  for (const auto& [level, shown_as] : cases) {
    EXPECT_EQ(format_line(kChristmas, level, "dremo_team::auth", "x", {}),
              "2026-12-25T07:30:00.123456Z " + shown_as + " dremo_team::auth: x\n");
  }
}

// The time before the epoch needs rounding down, not toward zero: -1 us floors to the day
// 1969-12-31, leaving 23:59:59.999999, where a plain cast would give 1970-01-01 and a negative
// time of day.
TEST(LogLineFormat, TimeIsUtcTruncatedToMicroseconds) {
  const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
      // Sub-microsecond parts are cut, never rounded up into the next second.
      {at(sys_days{2026y / 12 / 31}, 23h + 59min + 59s + 999999us) + nanoseconds(999),
       "2026-12-31T23:59:59.999999Z"},
      {at(sys_days{2027y / 1 / 1}, 0us), "2027-01-01T00:00:00.000000Z"},
      {at(sys_days{2028y / 2 / 29}, 5s + 7us), "2028-02-29T00:00:05.000007Z"},
      // Before the epoch the fraction still counts up from the whole second.
      {system_clock::time_point{} - microseconds(1), "1969-12-31T23:59:59.999999Z"},
  };
  for (const auto& [time, stamp] : cases) {
    EXPECT_EQ(format_line(time, Level::info, "t", "m", {}), stamp + "  INFO t: m\n");
  }
}

// The minimum is included because its magnitude, 9223372036854775808, does not fit in an int64, so
// code that negated it before printing would overflow.
TEST(LogLineFormat, NumbersAreDecimalDigits) {
  EXPECT_EQ(format_line(kChristmas, Level::info, "t", "m",
                        {number("zero", 0), number("neg", -250000),
                         number("min", std::numeric_limits<std::int64_t>::min())}),
            "2026-12-25T07:30:00.123456Z  INFO t: m zero=0 neg=-250000 "
            "min=-9223372036854775808\n");
}

// Selects where the input lands. message and shown are escaped alike; quoted also escapes the
// quote and the backslash.
enum class Place { message, quoted, shown };

// input is a std::string so that it can hold a NUL. written is the escaped value alone;
// expected_line adds the quotes around it. fault is printed when the case fails.
struct EscapeCase {
  const char* fault;
  Place place;
  std::string input;
  std::string written;
};

std::string line_with(Place place, const std::string& value) {
  switch (place) {
    case Place::message: return format_line(kChristmas, Level::warn, "t", value, {});
    case Place::quoted: return format_line(kChristmas, Level::warn, "t", "m", {text("v", value)});
    case Place::shown: return format_line(kChristmas, Level::warn, "t", "m", {shown("v", value)});
  }
  // Reached only for a value outside the enum, as each enumerator returns above.
  return {};
}

// Has to mirror line_with: same time, level, target, and field name "v". A change to one without
// the other fails every case.
std::string expected_line(Place place, const std::string& written) {
  const std::string head = "2026-12-25T07:30:00.123456Z  WARN t: ";
  switch (place) {
    case Place::message: return head + written + "\n";
    case Place::quoted: return head + "m v=\"" + written + "\"\n";
    case Place::shown: return head + "m v=" + written + "\n";
  }
  return {};
}

class LogEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscaping, WritesTheEscapedForm) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(line_with(c.place, c.input), expected_line(c.place, c.written)) << c.fault;
}

// The byte 0x85 in here would be a C1 control if read on its own, so this text stays intact only
// when escaping looks at decoded characters and not at single bytes.
const std::string kArabic = "\xd9\x85\xd8\xad\xd9\x85\xd8\xaf";  // a customer's name

INSTANTIATE_TEST_SUITE_P(
    AllPlaces, LogEscaping,
    ::testing::Values(
        EscapeCase{"line feed splits the event", Place::message, "a\nb", "a\\nb"},
        EscapeCase{"carriage return rewrites the line", Place::message, "a\rb", "a\\rb"},
        EscapeCase{"tab", Place::message, "a\tb", "a\\tb"},
        EscapeCase{"terminal escape", Place::message, "\x1b[31mred", "\\u{1b}[31mred"},
        EscapeCase{"DEL", Place::message, "a\x7f", "a\\u{7f}"},
        EscapeCase{"NUL", Place::message, std::string("a\0b", 3), "a\\u{0}b"},
        EscapeCase{"quotes and backslashes stay in a message", Place::message,
                   R"(say "hi" C:\x)", R"(say "hi" C:\x)"},
        EscapeCase{"Arabic text stays readable", Place::message, kArabic, kArabic},
        EscapeCase{"quote ends a quoted value early", Place::quoted, R"(a"b)", R"(a\"b)"},
        EscapeCase{"backslash in a quoted value", Place::quoted, R"(C:\x)", R"(C:\\x)"},
        EscapeCase{"line feed in a quoted value", Place::quoted, "a\nb", "a\\nb"},
        EscapeCase{"escape in a quoted value", Place::quoted, "\x1b]0;x\x07",
                   "\\u{1b}]0;x\\u{7}"},
        EscapeCase{"Arabic in a quoted value", Place::quoted, kArabic, kArabic},
        EscapeCase{"line feed in a displayed value", Place::shown, "a\nb", "a\\nb"},
        EscapeCase{"escape in a displayed value", Place::shown, "\x1b[2J", "\\u{1b}[2J"},
        EscapeCase{"displayed value keeps quotes", Place::shown, R"(a"b\c)", R"(a"b\c)"},
        EscapeCase{"C1 control (8-bit CSI)", Place::shown, "a\xc2\x9b" "2J", "a\\u{9b}2J"},
        EscapeCase{"Unicode line separator", Place::message, "a\xe2\x80\xa8z", "a\\u{2028}z"},
        EscapeCase{"byte that is not UTF-8", Place::message, "a\xff", "a\\x{ff}"},
        EscapeCase{"cut multi-byte sequence", Place::quoted, "a\xd9", "a\\x{d9}"},
        EscapeCase{"overlong encoding of a line feed", Place::shown, "\xc0\x8a",
                   "\\x{c0}\\x{8a}"}));

// Whatever bytes a caller passes anywhere, the result is one line without
// control characters.
TEST(LogLineFormat, AnyInputGivesOneLineWithoutControlCharacters) {
  // In ascending order no byte from 0x80 up is followed by the continuation it would need, so the
  // whole upper half takes the invalid-byte path.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::string line = format_line(kChristmas, Level::error, every_byte, every_byte,
                                       {text(every_byte, every_byte), shown("s", every_byte),
                                        shown(every_byte, "v")});
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // Stops before the last character, the one line feed that is allowed.
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    EXPECT_FALSE(c < 0x20 || c == 0x7f) << "control byte " << int(c) << " at " << i;
  }
}

// Captures what the installed logger receives, one entry per event.
struct Capture {
  // The sink refers to this stream, so it is declared before logger and destroyed after it.
  // Nothing may log once a Capture is gone while its logger is still installed.
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> logger;

  Capture() {
    // The _mt sink locks around each message, which the concurrent test relies on.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_pattern("%v");  // adds a line feed after each message
    logger = std::make_shared<spdlog::logger>("capture", sink);
    // Lets everything through, so an event missing from the capture was dropped by write and not
    // by spdlog.
    logger->set_level(spdlog::level::trace);
  }
  // Reads the stream without the sink's lock, so call it only when no thread is still emitting. An
  // event with a raw line feed would show up as two entries.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
};

class LogWrite : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test early, so no logger carries over into the next test.
  void TearDown() override { install(nullptr); }
};

TEST_F(LogWrite, DropsEventsBelowInfo) {
  Capture capture;
  install(capture.logger);
  debug("dremo_server", "request", {text("path", "/api/health")});
  write(Level::trace, "dremo_server", "span");
  info("dremo_server", "started");
  warn("dremo_server", "clock");
  error("dremo_platform", "internal");
  const auto lines = capture.lines();
  // ASSERT, because the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" INFO dremo_server: started"));
  EXPECT_TRUE(lines[1].ends_with(" WARN dremo_server: clock"));
  EXPECT_TRUE(lines[2].ends_with("ERROR dremo_platform: internal"));
}

TEST_F(LogWrite, HandsOverTheLineWithoutItsLineFeed) {
  Capture capture;
  install(capture.logger);
  info("dremo_server", "started", {text("version", "0.3.0")});
  const std::string got = capture.out.str();
  // The writer adds the one line feed; a second one would leave blank lines.
  ASSERT_TRUE(got.ends_with(" INFO dremo_server: started version=\"0.3.0\"\n")) << got;
  // The first line feed found is also the last character, so there is exactly one.
  EXPECT_EQ(got.find('\n'), got.size() - 1);
  // The stamp is the current UTC time in the line's form.
  ASSERT_GE(got.size(), 27u);
  EXPECT_EQ(got[4], '-');
  EXPECT_EQ(got[10], 'T');
  EXPECT_EQ(got[19], '.');
  EXPECT_EQ(got[26], 'Z');
}

// Read as a format string, {0} would lack its argument and the lone brace would be a syntax error;
// write hands the finished line over as plain text.
TEST_F(LogWrite, BracesInTextAreNotReadAsAFormatString) {
  Capture capture;
  install(capture.logger);
  info("dremo_server", "name {0} {", {text("v", "}{")});
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" INFO dremo_server: name {0} { v=\"}{\"")) << lines[0];
}

TEST_F(LogWrite, DropsEventsWhenNothingIsInstalled) {
  info("dremo_server", "before any writer");  // must not crash
  Capture capture;
  install(capture.logger);
  install(nullptr);
  info("dremo_server", "after removal");
  EXPECT_EQ(capture.out.str(), "");
}

// The refused uninstall must also change nothing, which the event reaching second shows.
TEST_F(LogWrite, UninstallLeavesALaterDestinationInPlace) {
  Capture first, second;
  install(first.logger);
  install(second.logger);
  EXPECT_FALSE(uninstall(first.logger));
  info("t", "to second");
  EXPECT_TRUE(uninstall(second.logger));
  info("t", "to nobody");
  EXPECT_EQ(first.lines().size(), 0u);
  ASSERT_EQ(second.lines().size(), 1u);
  EXPECT_TRUE(second.lines()[0].ends_with("t: to second"));
}

// Emitters on several threads while the destination is swapped: no event is
// torn or duplicated, and each thread's events keep their order.
TEST_F(LogWrite, ConcurrentEmittersWhileDestinationChanges) {
  Capture a, b;
  constexpr int kThreads = 4;
  constexpr int kEvents = 2000;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread starts.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kEvents; ++i) {
        info("t", "e", {number("thread", t), number("i", i)});
      }
    });
  }
  go = true;
  for (int swaps = 0; swaps < 500; ++swaps) {
    // Cycles through none, a and b. The last round, 499, leaves a installed, so threads that are
    // still emitting then write there.
    install(swaps % 3 == 0 ? nullptr : (swaps % 3 == 1 ? a.logger : b.logger));
    std::this_thread::yield();
  }
  // Joined before the streams are read and before a and b go out of scope.
  for (auto& thread : threads) thread.join();
  install(nullptr);

  std::vector<int> last(kThreads, -1);
  std::size_t total = 0;
  for (const Capture* capture : {&a, &b}) {
    // Order holds within one capture only: a thread may write 5 to b and then 6 to a, so the
    // numbers start over for each.
    std::fill(last.begin(), last.end(), -1);
    for (const std::string& line : capture->lines()) {
      int thread = -1, i = -1;
      const auto at = line.find(" INFO t: e thread=");
      ASSERT_NE(at, std::string::npos) << line;
      ASSERT_EQ(std::sscanf(line.c_str() + at, " INFO t: e thread=%d i=%d", &thread, &i), 2);
      ASSERT_GE(thread, 0);
      ASSERT_LT(thread, kThreads);
      // Gaps are fine, a repeat or a step back is not. Starting from -1 lets event 0 pass.
      EXPECT_GT(i, last[thread]) << line;
      last[thread] = i;
      ++total;
    }
  }
  // Only an upper bound, 4 * 2000 = 8000, since events emitted while nothing is installed are
  // lost.
  EXPECT_LE(total, std::size_t{kThreads * kEvents});
}

}  // namespace
}  // namespace dremo::log
