// Line formatting and the hand-over to the installed writer. Formatting runs
// on the emitting thread into a per-thread buffer; the only shared state is
// the installed destination.
#include "platform/log.h"

#include "platform/utf8.h"

#include <cstddef>
#include <iterator>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

namespace dremo::log {
namespace {

// A mutex rather than std::atomic<std::shared_ptr>: GCC 12's version of the
// latter races between load and store.
struct Destination {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
};

// Never destroyed, so an event emitted while statics are torn down is safe.
Destination& destination() {
  static Destination* const installed = new Destination;
  return *installed;
}

std::shared_ptr<spdlog::logger> installed_logger() {
  Destination& d = destination();
  std::lock_guard lock(d.mutex);
  return d.logger;
}

constexpr std::string_view kHex = "0123456789abcdef";

// "\u{1b}" style: lower-case hex, no leading zeros.
void append_code_escape(std::string& out, char32_t cp) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

// A byte that is not part of valid UTF-8 is kept visible as "\x{ff}", so the
// file stays valid UTF-8 and no stray 8-bit control byte reaches a terminal.
void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x{";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
  out += '}';
}

// Characters that would break the one-event-one-line rule or act on a
// terminal: C0 controls, DEL, C1 controls and the Unicode line and paragraph
// separators.
bool needs_escape(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

void append_control(std::string& out, char32_t cp) {
  switch (cp) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: append_code_escape(out, cp);
  }
}

// Appends s with every control character escaped; a quoted value also has its
// quote and backslash escaped, so it reads back unambiguously.
void append_escaped(std::string& out, std::string_view s, bool quoted) {
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && !(quoted && (c == '"' || c == '\\'))) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.append(s, run, i - run);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else {
        append_control(out, c);
      }
      run = ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = utf8::decode_at(s, i, cp);
    if (len != 0 && !needs_escape(cp)) {
      i += len;  // ordinary non-ASCII text (Arabic names) stays as it is
      continue;
    }
    out.append(s, run, i - run);
    if (len == 0) {
      append_byte_escape(out, c);
      ++i;
    } else {
      append_code_escape(out, cp);
      i += len;
    }
    run = i;
  }
  out.append(s, run, s.size() - run);
}

std::string_view level_text(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return " INFO";
    case Level::warn: return " WARN";
    case Level::error: return "ERROR";
  }
  return "ERROR";
}

spdlog::level::level_enum spdlog_level(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::err;
}

void append_time(std::string& out, std::chrono::system_clock::time_point utc) {
  using namespace std::chrono;
  const auto us = floor<microseconds>(utc);
  const auto day = floor<days>(us);
  const year_month_day ymd{day};
  const hh_mm_ss hms{us - day};
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(),
                 hms.seconds().count(), hms.subseconds().count());
}

void append_line(std::string& out, std::chrono::system_clock::time_point utc, Level level,
                 std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields) {
  append_time(out, utc);
  out += ' ';
  out += level_text(level);
  out += ' ';
  append_escaped(out, target, false);
  out += ": ";
  append_escaped(out, message, false);
  for (const Field& field : fields) {
    out += ' ';
    append_escaped(out, field.name, false);
    out += '=';
    if (field.quoted) {
      out += '"';
      append_escaped(out, field.value, true);
      out += '"';
    } else {
      append_escaped(out, field.value, false);
    }
  }
  out += '\n';
}

}  // namespace

Field text(std::string_view name, std::string_view value) {
  return Field{name, std::string(value), true};
}

Field shown(std::string_view name, std::string_view value) {
  return Field{name, std::string(value), false};
}

Field number(std::string_view name, std::int64_t value) {
  return Field{name, fmt::format_int(value).str(), false};
}

std::string format_line(std::chrono::system_clock::time_point utc, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields) {
  std::string line;
  append_line(line, utc, level, target, message, fields);
  return line;
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  if (level < Level::info) return;
  const std::shared_ptr<spdlog::logger> logger = installed_logger();
  if (!logger) return;
  try {
    thread_local std::string line;
    line.clear();
    append_line(line, std::chrono::system_clock::now(), level, target, message, fields);
    line.pop_back();  // the writer ends every line itself
    logger->log(spdlog_level(level), spdlog::string_view_t(line.data(), line.size()));
    // One huge event must not pin its buffer for the life of the thread.
    if (line.capacity() > 64 * 1024) std::string().swap(line);
  } catch (...) {
    // A log line is never worth failing the caller's work (out of memory).
  }
}

void install(std::shared_ptr<spdlog::logger> logger) {
  Destination& d = destination();
  std::unique_lock lock(d.mutex);
  d.logger.swap(logger);
  lock.unlock();  // the old logger is released outside the lock
}

bool uninstall(const std::shared_ptr<spdlog::logger>& logger) {
  Destination& d = destination();
  std::shared_ptr<spdlog::logger> removed;
  std::lock_guard lock(d.mutex);
  if (d.logger != logger) return false;
  removed.swap(d.logger);
  return true;
}

}  // namespace dremo::log
