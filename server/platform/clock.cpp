/*
 * Writes and reads RFC 3339 times, asks the system for local time, and judges the clock against
 * the latest time kept in the `meta` table. `peek_clock` and `guard_clock` read that row and let
 * `judge` decide; the guard may then store the new time, while `overwrite_clock_last_seen` stores
 * it without judging. The row is written by `rfc3339` and read back by `parse_rfc3339`, so the two
 * must keep agreeing on the format.
 */
#include "platform/clock.h"

#include <date/date.h>
#include <fmt/format.h>

#include <charconv>
#include <ctime>

#include "platform/db.h"

namespace dremo {

namespace {

using namespace std::chrono;

std::string offset_text(seconds offset) {
  auto total = offset.count();
  char sign = total < 0 ? '-' : '+';
  // The sign is taken off before dividing, or both parts would come out negative: -16200 seconds
  // becomes 16200, then 4 hours and 30 minutes, "-04:30".
  if (total < 0) total = -total;
  return fmt::format("{}{:02}:{:02}", sign, total / 3600, (total % 3600) / 60);
}

bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  // The length is checked first, so callers may ask for positions past the end. `out` has meaning
  // only when the result is true.
  if (pos + count > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string LocalTime::rfc3339() const {
  auto local = instant + offset;
  // Rounds down, not toward zero: half a second before 1970 belongs to 1969-12-31 and leaves
  // 23:59:59.5 as the time of day.
  auto day_point = floor<date::days>(local);
  date::year_month_day ymd{day_point};
  date::hh_mm_ss<Nanos> tod{local - day_point};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                 tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  auto nanos = tod.subseconds().count();
  if (nanos != 0) {
    // Tries the shortest exact form first: 100'000'000 ns gives ".100", 1'000 ns gives ".000001",
    // and 1 ns needs all nine digits.
    if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) text += fmt::format(".{:06}", nanos / 1'000);
    else text += fmt::format(".{:09}", nanos);
  }
  return text + offset_text(offset);
}

std::string LocalTime::day() const {
  // The offset is added before the day is cut off: 22:30 UTC on the 5th at +03:00 is the 6th.
  date::year_month_day ymd{floor<date::days>(instant + offset)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::optional<LocalTime> parse_rfc3339(std::string_view s) {
  int year, month, dayv, hour, minute, second;
  // The size test must stand before the fixed positions are read. Twenty characters is the
  // shortest form: nineteen up to the seconds, plus "Z".
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, dayv) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                           date::day{static_cast<unsigned>(dayv)}};
  // A leap second (60) is accepted and read as the last second of the minute.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first digit is worth 100'000'000 ns, so ".5" gives 500'000'000. After nine digits the
    // scale is 0 and further digits are read but add nothing.
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // The zone is required, and the lines below read `s[pos]`.
  if (pos >= s.size()) return std::nullopt;
  seconds offset{0};
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    // `digits` checks its own range; the colon is read directly and needs the size test before it.
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = hours{oh} + minutes{om};
    // The sign covers hours and minutes together, so "-04:30" is minus 270 minutes.
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // Builds the wall time as if it were UTC; taking the offset away then gives the instant, so
  // 10:00+03:00 becomes 07:00 UTC.
  auto local = time_point_cast<Nanos>(date::sys_days(ymd)) + hours{hour} + minutes{minute} +
               seconds{second > 59 ? 59 : second};
  return LocalTime{local - offset + Nanos{nanos}, offset};
}

LocalTime local_now() {
  auto now = time_point_cast<Nanos>(system_clock::now());
  std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(now));
  std::tm tm{};
  localtime_r(&t, &tm);
  // `tm_gmtoff` is the number of seconds east of UTC in force at this moment, daylight saving
  // included.
  return LocalTime{now, seconds{tm.tm_gmtoff}};
}

LocalTime TestClock::now() const {
  // Instant and offset are two fields; the lock keeps a reader from seeing one of them old and the
  // other new.
  std::lock_guard lock(mutex_);
  return now_;
}

void TestClock::set(LocalTime t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

void TestClock::advance(Nanos d) {
  std::lock_guard lock(mutex_);
  // A negative `d` moves the clock back; the offset stays as it was.
  now_.instant += d;
}

std::string ClockState::json_text() const {
  switch (kind) {
    case Kind::Ok: return R"({"state":"ok"})";
    // Doubled braces are how fmt writes a single one; the plain text above does not pass through
    // fmt.
    case Kind::Backward: return fmt::format(R"({{"state":"backward","minutes":{}}})", amount);
    case Kind::ForwardJump: return fmt::format(R"({{"state":"forward_jump","days":{}}})", amount);
  }
  return {};
}

std::string ClockState::diagnostic() const {
  switch (kind) {
    case Kind::Ok: return "Ok";
    case Kind::Backward: return fmt::format("Backward {{ minutes: {} }}", amount);
    case Kind::ForwardJump: return fmt::format("ForwardJump {{ days: {} }}", amount);
  }
  return {};
}

namespace {
constexpr std::string_view kStoreLastSeen =
    "INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1)\n"
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
}

namespace {

// The state `now` is in against the stored latest time, and whether `now`
// is due to be stored as the new latest time.
struct Judged {
  ClockState state;
  // Stays true when no time is stored or the stored text cannot be read, so the row starts afresh
  // from `now`.
  bool store = true;
};

Judged judge(const std::optional<std::string>& stored, const LocalTime& now) {
  Judged out;
  auto last = stored ? parse_rfc3339(*stored) : std::nullopt;
  if (!last) return out;
  // Compares instants, so a stored "Z" time and a "+03:00" time are measured correctly against
  // each other.
  auto d = now.instant - last->instant;
  // Exactly five minutes behind still passes. The amount is cut to whole minutes: 10 min 59 s is
  // 659 s and gives 10.
  if (d < -seconds{300}) {
    out.state = {ClockState::Kind::Backward, duration_cast<seconds>(last->instant - now.instant).count() / 60};
  } else if (d > seconds{3'888'000}) {
    // The limit is 45 days, itself still accepted; one nanosecond more is a jump of 45 days.
    out.state = {ClockState::Kind::ForwardJump, duration_cast<seconds>(d).count() / 86'400};
  }
  // A distrusted time is not stored, so the clock stays distrusted on later calls. Waiting a full
  // minute spares a write on each save.
  out.store = out.state.ok() && d >= seconds{60};
  return out;
}

}  // namespace

DbResult<ClockReading> peek_clock(sql::Connection& conn, const LocalTime& now) {
  auto seen = conn.optional<std::string>("SELECT value FROM meta WHERE key = 'clock_last_seen'");
  if (!seen) return std::unexpected(DbError::from_sql(seen.error()));
  Judged judged = judge(*seen, now);
  return ClockReading{judged.state, judged.store};
}

DbResult<ClockState> guard_clock(sql::Connection& conn, const LocalTime& now) {
  auto stored = conn.optional<std::string>("SELECT value FROM meta WHERE key = 'clock_last_seen'");
  if (!stored) return std::unexpected(DbError::from_sql(stored.error()));
  Judged judged = judge(*stored, now);
  // The write belongs to the caller's transaction and is undone if that rolls back.
  if (judged.store) {
    if (auto done = conn.execute(kStoreLastSeen, now.rfc3339()); !done) {
      return std::unexpected(DbError::from_sql(done.error()));
    }
  }
  // A distrusted clock is a normal result, not an error, so the caller must look at `ok()` before
  // saving.
  return judged.state;
}

sql::SqlResult<void> overwrite_clock_last_seen(sql::Connection& conn, const LocalTime& now) {
  auto done = conn.execute(kStoreLastSeen, now.rfc3339());
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace dremo
