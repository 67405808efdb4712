// Local time with its UTC offset, the server's clock object, and the clock
// guard that refuses saves while the computer's date cannot be trusted.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/sqlite.h"

namespace dremo {

using Nanos = std::chrono::nanoseconds;

// An instant together with the local offset it is shown in.
struct LocalTime {
  std::chrono::sys_time<Nanos> instant;
  std::chrono::seconds offset{0};

  // RFC 3339: date, "T", time to the second, a fraction only when the
  // nanoseconds are not zero (3, 6 or 9 digits, the fewest that are exact),
  // and the numeric offset ("+03:00", never "Z").
  std::string rfc3339() const;
  // The local calendar day, "2026-01-05".
  std::string day() const;
  LocalTime plus(Nanos d) const { return {instant + d, offset}; }
};

// Accepts any RFC 3339 date-time ("Z" or a numeric offset, any fraction).
std::optional<LocalTime> parse_rfc3339(std::string_view text);

// The operating system's time in the local zone, its current offset kept
// as a fixed offset.
LocalTime local_now();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime now() const override { return local_now(); }
};

// A clock that tests set and move by hand.
class TestClock final : public Clock {
 public:
  explicit TestClock(LocalTime start) : now_(start) {}
  LocalTime now() const override;
  void set(LocalTime t);
  void advance(Nanos d);

 private:
  mutable std::mutex mutex_;
  LocalTime now_;
};

struct ClockState {
  enum class Kind { Ok, Backward, ForwardJump };
  Kind kind = Kind::Ok;
  std::int64_t amount = 0;  // minutes behind, or days ahead

  bool ok() const { return kind == Kind::Ok; }
  // {"state": "ok"}, {"state": "backward", "minutes": n},
  // {"state": "forward_jump", "days": n}, with "state" first.
  std::string json_text() const;
  // Backward { minutes: 12 }, for the log.
  std::string diagnostic() const;
};

struct ClockReading {
  ClockState state;
  bool advance_due = false;  // the clock looks right and a minute has passed
};

// The clock's state from a plain read of the latest time seen; writes
// nothing and takes no lock.
DbResult<ClockReading> peek_clock(sql::Connection& conn, const LocalTime& now);

// The clock guard of a write: compares `now` with the latest time seen and
// stores `now` when the clock looks right and a minute has passed.
// REQUIRES: inside the caller's write transaction; never commits.
DbResult<ClockState> guard_clock(sql::Connection& conn, const LocalTime& now);

// Stores `now` as the latest time seen, even when that moves it back.
// Opens no transaction of its own.
sql::SqlResult<void> overwrite_clock_last_seen(sql::Connection& conn, const LocalTime& now);

}  // namespace dremo
