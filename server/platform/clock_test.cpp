/*
 * Tests the clock code at three levels: the text functions alone, the guard on one database
 * connection, and whole saves through `in_write` on a real pool. Times are fixed constants or come
 * from a `TestClock` moved by hand, so results do not depend on the computer's date; the last test
 * is the exception and reads the system clock. Each fixture builds its own database in a temporary
 * directory, so no stored time carries over from one test to the next.
 */
#include "platform/clock.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db.h"
#include "platform/http.h"
#include "platform/state.h"
#include "platform/write.h"

#include "bare_transaction.h"
#include "real_schema.h"
#include "temp_dir.h"

namespace dremo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// `expect_locked` compares this with the whole response body, so it must match the server's text
// exactly.
const std::string kClockLocked = "تاريخ الحاسبة الرئيسية غير موثوق؛ الحفظ متوقف حتى يؤكد المدير التاريخ";

// The local wall time `tod` on `day` in a zone `offset` east of UTC.
LocalTime local(sys_days day, nanoseconds tod, seconds offset) { return {day + tod - offset, offset}; }

const sys_days kDay = sys_days{year{2026} / 1 / 5};
// 10:00 on the wall at +03:00, which is the instant 07:00 UTC; the expected texts below are worked
// out from it.
const LocalTime kBaghdadMorning = local(kDay, 10h, 3h);

using testing::TempDir;

TEST(Rfc3339Format, FractionOnlyWhenNeededInThreeSixOrNineDigits) {
  struct Case {
    LocalTime time;
    std::string text;
  };
  // The 100 ms case keeps its trailing zeros, since the fraction has 3, 6 or 9 digits. 59.999 s
  // must not be rounded up into the next minute, and the -04:30 zone checks a negative offset that
  // is not a whole hour.
  const std::vector<Case> cases = {
      {kBaghdadMorning, "2026-01-05T10:00:00+03:00"},
      {kBaghdadMorning.plus(123ms), "2026-01-05T10:00:00.123+03:00"},
      {kBaghdadMorning.plus(100ms), "2026-01-05T10:00:00.100+03:00"},
      {kBaghdadMorning.plus(123456us), "2026-01-05T10:00:00.123456+03:00"},
      {kBaghdadMorning.plus(1us), "2026-01-05T10:00:00.000001+03:00"},
      {kBaghdadMorning.plus(123456789ns), "2026-01-05T10:00:00.123456789+03:00"},
      {kBaghdadMorning.plus(1ns), "2026-01-05T10:00:00.000000001+03:00"},
      {kBaghdadMorning.plus(59s + 999ms), "2026-01-05T10:00:59.999+03:00"},
      {local(kDay, 7h, 0s), "2026-01-05T07:00:00+00:00"},
      {local(kDay, 7h + 5min, -(4h + 30min)), "2026-01-05T07:05:00-04:30"},
      {local(sys_days{year{2028} / 2 / 29}, 23h + 59min + 59s, 5h + 30min), "2028-02-29T23:59:59+05:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.time.rfc3339(), c.text);
}

TEST(Rfc3339Format, LocalDateComesFromTheOffsetNotUtc) {
  // 22:30 UTC on the 5th is already the 6th in Baghdad.
  LocalTime late{kDay + 22h + 30min, 3h};
  EXPECT_EQ(late.rfc3339(), "2026-01-06T01:30:00+03:00");
  EXPECT_EQ(late.day(), "2026-01-06");
  // This instant is half a second before 1970, a negative count, so it fails if the day is rounded
  // toward zero.
  LocalTime before_epoch{sys_days{year{1969} / 12 / 31} + 23h + 59min + 59s + 500ms, 0s};
  EXPECT_EQ(before_epoch.rfc3339(), "1969-12-31T23:59:59.500+00:00");
}

TEST(Rfc3339Parse, AcceptsZuluOffsetsAndFractions) {
  struct Case {
    std::string text;
    sys_time<nanoseconds> instant;
    seconds offset;
  };
  // Most cases write this one instant in different ways; the offset is checked separately because
  // it must be kept as written.
  const auto utc7 = kDay + 7h;
  // The case with ten fraction digits expects the tenth to be dropped, not rounded. "-00:00" is
  // read as a plain zero offset.
  const std::vector<Case> cases = {
      {"2026-01-05T07:00:00Z", utc7, 0s},
      {"2026-01-05t07:00:00z", utc7, 0s},
      {"2026-01-05T10:00:00+03:00", utc7, 3h},
      {"2026-01-05T02:00:00-05:00", utc7, -5h},
      {"2026-01-05T07:00:00+00:00", utc7, 0s},
      {"2026-01-05T07:00:00-00:00", utc7, 0s},
      {"2026-01-05T07:00:00.5Z", utc7 + 500ms, 0s},
      {"2026-01-05T10:00:00.123456789+03:00", utc7 + 123456789ns, 3h},
      {"2026-01-05T07:00:00.1234567891Z", utc7 + 123456789ns, 0s},
      {"2026-01-06T01:30:00+03:00", kDay + 22h + 30min, 3h},
  };
  for (const auto& c : cases) {
    // Adds the text being tried to any failure message, as the checks themselves show only times.
    SCOPED_TRACE(c.text);
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->instant, c.instant);
    EXPECT_EQ(parsed->offset, c.offset);
  }
}

TEST(Rfc3339Parse, RefusesTextsThatAreNotDateTimes) {
  // Each text breaks one rule. Without a zone the text has 19 characters and is too short;
  // February 30 has good digits but is no real date; second 61 is refused although 60 is accepted;
  // "+0300" and "+03" lack the colon form; and spaces or letters at the ends are not skipped.
  for (const std::string bad : {
           "",
           "yesterday",
           "2026-01-05",
           "2026-01-05T07:00:00",
           "2026-01-05T07:00Z",
           "2026-13-01T00:00:00Z",
           "2026-02-30T00:00:00Z",
           "2026-01-05T24:00:00Z",
           "2026-01-05T07:60:00Z",
           "2026-01-05T07:00:61Z",
           "2026-01-05T07:00:00+0300",
           "2026-01-05T07:00:00+03",
           "2026-01-05T07:00:00+24:00",
           "2026-01-05T07:00:00.Z",
           "2026-01-05T07:00:00Zjunk",
           " 2026-01-05T07:00:00Z",
           "2026-01-05T07:00:00+03:00 ",
           "2026/01/05T07:00:00Z",
           "2026-1-05T07:00:00Z",
           "+2026-01-05T07:00:00Z",
       }) {
    EXPECT_FALSE(parse_rfc3339(bad)) << '"' << bad << '"';
  }
}

TEST(Rfc3339Parse, ReadsBackWhatItWrites) {
  // Covers no fraction, nine digits, three digits, and a negative offset with half an hour.
  for (const LocalTime& t : {kBaghdadMorning, kBaghdadMorning.plus(1ns), kBaghdadMorning.plus(250ms),
                             local(kDay, 23h, -(9h + 30min))}) {
    auto back = parse_rfc3339(t.rfc3339());
    ASSERT_TRUE(back) << t.rfc3339();
    EXPECT_EQ(back->instant, t.instant);
    EXPECT_EQ(back->offset, t.offset);
  }
}

TEST(ClockStateJson, StateFirstThenItsAmount) {
  // Whole texts are compared, so the order of the keys is tested along with the values.
  EXPECT_EQ((ClockState{ClockState::Kind::Ok, 0}).json_text(), R"({"state":"ok"})");
  EXPECT_EQ((ClockState{ClockState::Kind::Backward, 61}).json_text(), R"({"state":"backward","minutes":61})");
  EXPECT_EQ((ClockState{ClockState::Kind::ForwardJump, 46}).json_text(), R"({"state":"forward_jump","days":46})");
}

// A database with the `meta` table and one connection on it, as the clock
// guard sees it.
class ClockGuard : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may use `db_` without
  // checking it.
  void SetUp() override {
    auto opened = sql::Connection::open(dir_.file("dremo.db"));
    ASSERT_TRUE(opened);
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(init_connection(*db_));
    ASSERT_TRUE(testing::build_real_schema(*db_));
  }

  void store(const std::string& value) {
    // Writes the row directly, past the guard, so a test can start from any text, even one that is
    // not a time.
    ASSERT_TRUE(db_->execute("INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1)\n"
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                             value));
  }
  std::optional<std::string> stored() {
    auto v = db_->optional<std::string>("SELECT value FROM meta WHERE key = 'clock_last_seen'");
    EXPECT_TRUE(v);
    // A failed read is reported by the check above and then treated as no value, so the test can
    // go on.
    return v.value_or(std::nullopt);
  }
  // The guard as a write runs it: inside that write's transaction.
  ClockState observe(const LocalTime& now) {
    auto tx = testing::BareTransaction::begin(*db_);
    EXPECT_TRUE(tx);
    auto state = guard_clock(*db_, now);
    EXPECT_TRUE(state) << state.error().text();
    if (tx) {
      // A distrusted clock is still a successful call and commits; only an SQL error rolls back.
      // Committing lets `stored` show what the guard really left behind.
      EXPECT_TRUE(state ? tx->commit() : tx->rollback());
    }
    // After an error this is the default state, which is Ok; the failure has already been recorded
    // above.
    return state.value_or(ClockState{});
  }

  // Declared before `db_` so that it is destroyed after it: the connection closes while the
  // directory object still exists.
  TempDir dir_;
  std::optional<sql::Connection> db_;
};

TEST_F(ClockGuard, NewDatabaseStoresNowAndIsOk) {
  // With no row to compare, `judge` keeps its defaults: the state is ok and `now` is stored.
  EXPECT_TRUE(observe(kBaghdadMorning).ok());
  EXPECT_EQ(stored(), "2026-01-05T10:00:00+03:00");
}

struct DriftCase {
  std::string name;
  // Negative when the clock is behind the stored time.
  nanoseconds now_minus_last;
  ClockState::Kind kind;
  std::int64_t amount;
  bool stores_now;
};

// GoogleTest finds this by the type's namespace and prints the case name in place of raw bytes.
void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

// `WithParamInterface` adds the parameter to the existing fixture, so the database set-up is
// shared.
class ClockDrift : public ClockGuard, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(ClockDrift, StateAndWhetherTheLatestTimeMoves) {
  const DriftCase& c = GetParam();
  const LocalTime last = kBaghdadMorning;
  const LocalTime now = last.plus(c.now_minus_last);
  store(last.rfc3339());

  ClockState state = observe(now);
  EXPECT_EQ(state.kind, c.kind);
  EXPECT_EQ(state.amount, c.amount);
  // Compares the stored text itself, which shows that a clock slightly behind, or less than a
  // minute ahead, leaves the row alone.
  EXPECT_EQ(stored(), c.stores_now ? now.rfc3339() : last.rfc3339());

  // A distrusted clock stays distrusted: the stored time did not follow it.
  if (!state.ok()) {
    // Moves one second further the same way. The amount is not compared because it may change: 10
    // min 59 s behind becomes 11 min, so 10 turns into 11.
    ClockState again = observe(now.plus(c.now_minus_last > 0s ? 1s : -1s));
    EXPECT_EQ(again.kind, c.kind);
    EXPECT_EQ(stored(), last.rfc3339());
  }
}

// The cases stand on both sides of each limit in `judge`: five minutes behind, sixty seconds ahead
// and 45 days ahead. The limits of five minutes and 45 days are themselves still ok, and exactly
// sixty seconds is already stored. Names become part of the test names, so they must be unique and
// use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockDrift,
    ::testing::Values(
        DriftCase{"same_time", 0s, ClockState::Kind::Ok, 0, false},
        DriftCase{"behind_4m59s", -(4min + 59s), ClockState::Kind::Ok, 0, false},
        DriftCase{"behind_exactly_5m", -5min, ClockState::Kind::Ok, 0, false},
        DriftCase{"behind_5m_and_half_a_second", -(5min + 500ms), ClockState::Kind::Backward, 5, false},
        DriftCase{"behind_10m59s", -(10min + 59s), ClockState::Kind::Backward, 10, false},
        DriftCase{"behind_a_day", -24h, ClockState::Kind::Backward, 1440, false},
        DriftCase{"ahead_59s", 59s, ClockState::Kind::Ok, 0, false},
        DriftCase{"ahead_59s_999ms", 59s + 999ms, ClockState::Kind::Ok, 0, false},
        DriftCase{"ahead_60s", 60s, ClockState::Kind::Ok, 0, true},
        DriftCase{"ahead_a_week", 7 * 24h, ClockState::Kind::Ok, 0, true},
        DriftCase{"ahead_exactly_45_days", 45 * 24h, ClockState::Kind::Ok, 0, true},
        DriftCase{"ahead_45_days_and_1ns", 45 * 24h + 1ns, ClockState::Kind::ForwardJump, 45, false},
        DriftCase{"ahead_46_days_3_hours", 46 * 24h + 3h, ClockState::Kind::ForwardJump, 46, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ClockGuard, UnreadableStoredValueIsReplacedByNow) {
  // The last text looks like a time but has 16 characters and no zone, so the parser refuses it
  // like the others. Such a value counts as no stored time and does not lock saves.
  for (const std::string junk : {"", "yesterday", "2026-01-05 10:00"}) {
    store(junk);
    EXPECT_TRUE(observe(kBaghdadMorning).ok()) << junk;
    EXPECT_EQ(stored(), kBaghdadMorning.rfc3339()) << junk;
  }
}

TEST_F(ClockGuard, StoredZuluTimeIsComparedAsAnInstant) {
  // 07:00Z is 10:00 in Baghdad: 30 seconds later is no change at all.
  store("2026-01-05T07:00:00Z");
  EXPECT_TRUE(observe(kBaghdadMorning.plus(30s)).ok());
  EXPECT_EQ(stored(), "2026-01-05T07:00:00Z");

  // 10:00Z is 13:00 in Baghdad: a Baghdad clock reading 10:00:30 is three
  // hours behind, though the wall-clock digits look ahead.
  store("2026-01-05T10:00:00Z");
  ClockState state = observe(kBaghdadMorning.plus(30s));
  EXPECT_EQ(state.kind, ClockState::Kind::Backward);
  // From 07:00:30 to 10:00:00 UTC is 2 h 59 min 30 s, or 10770 s, which is 179 whole minutes.
  EXPECT_EQ(state.amount, 179);
}

TEST_F(ClockGuard, NowIsStoredInItsOwnOffset) {
  store("2026-01-05T07:00:00Z");
  // Two minutes pass the one-minute limit for storing; the new text carries the offset of `now`,
  // not the "Z" of the old value.
  EXPECT_TRUE(observe(kBaghdadMorning.plus(2min + 250ms)).ok());
  EXPECT_EQ(stored(), "2026-01-05T10:02:00.250+03:00");
}

TEST_F(ClockGuard, OverwriteMovesTheLatestTimeBackAndClearsBackward) {
  store(kBaghdadMorning.plus(1h).rfc3339());
  // An hour behind is distrusted, so this call leaves the later time in place for the overwrite to
  // replace.
  EXPECT_EQ(observe(kBaghdadMorning).kind, ClockState::Kind::Backward);

  auto tx = testing::BareTransaction::begin(*db_);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(overwrite_clock_last_seen(*db_, kBaghdadMorning));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(stored(), kBaghdadMorning.rfc3339());
  // Against the old stored time this would still be 59 min 59 s behind; it is ok because the row
  // moved back.
  EXPECT_TRUE(observe(kBaghdadMorning.plus(1s)).ok());
}

TEST_F(ClockGuard, OverwriteWritesEvenOnANewDatabase) {
  // No transaction is open here, so SQLite commits the single statement by itself.
  ASSERT_TRUE(overwrite_clock_last_seen(*db_, kBaghdadMorning));
  EXPECT_EQ(stored(), kBaghdadMorning.rfc3339());
}

TEST_F(ClockGuard, MissingMetaTableIsAnSqlError) {
  ASSERT_TRUE(db_->exec("DROP TABLE meta;"));
  // The first read already fails, before anything is judged or written, so this test opens no
  // transaction.
  auto state = guard_clock(*db_, kBaghdadMorning);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().kind, DbError::Kind::Sql);
}

// The write template on a real pool: the guard in front of every ordinary
// save.
class GuardedWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("dremo.db");
    {
      // The inner block closes this connection before the pool opens the same file. WAL mode is
      // recorded in the database file, so it outlasts the connection that set it.
      auto setup = sql::Connection::open(path);
      ASSERT_TRUE(setup);
      ASSERT_TRUE(setup->exec("PRAGMA journal_mode = WAL;"));
      ASSERT_TRUE(testing::build_real_schema(*setup));
      // Each accepted save adds one row, so the row count tells whether a save took effect.
      ASSERT_TRUE(setup->exec("CREATE TABLE saves (n INTEGER) STRICT;"));
    }
    auto db = Db::open_pool(path);
    ASSERT_TRUE(db) << db.error().text();
    // The test and the server state share this one clock, so moving `clock_` changes the time the
    // next save sees.
    clock_ = std::make_shared<TestClock>(kBaghdadMorning);
    state_ = ServerState{std::move(*db), dir_.file("backups"), clock_, nullptr};
  }

  // One save through in_write, as a handler makes it.
  Response save() {
    boost::asio::io_context io;
    Request request;
    Response response;
    auto job = [&](WriteTx& tx) -> Result<Json> {
      if (auto done = tx.db.execute("INSERT INTO saves (n) VALUES (1)"); !done) {
        return std::unexpected(from_sqlite_error(done.error()));
      }
      return Json{{"ok", true}};
    };
    // The coroutine uses locals of `save` by reference. That works because `io.run()` below
    // returns only once no work is left, before those locals go away.
    auto run = [&]() -> boost::asio::awaitable<void> { response = co_await in_write(state_, request, job); };
    // `detached` discards an exception, so a throw would show up as an untouched default response.
    boost::asio::co_spawn(io, run, boost::asio::detached);
    io.run();
    return response;
  }

  std::int64_t saves() {
    auto c = conn(state_);
    // -1 marks a failed read, a number no count can give.
    return c ? (*c)->one<std::int64_t>("SELECT count(*) FROM saves").value_or(-1) : -1;
  }

  std::string last_seen() {
    auto c = conn(state_);
    EXPECT_TRUE(c);
    // An absent row gives an empty text, which no written time equals.
    return meta_get(**c, "clock_last_seen")->value_or("");
  }

  void expect_locked() {
    const std::int64_t before = saves();
    Response r = save();
    EXPECT_EQ(r.status, 423u);
    EXPECT_EQ(r.body, R"({"error":")" + kClockLocked + R"("})");
    // Status and body alone would not show a row left behind, so the count is compared too.
    EXPECT_EQ(saves(), before);
  }

  void expect_saved() {
    const std::int64_t before = saves();
    EXPECT_EQ(save().status, 200u);
    EXPECT_EQ(saves(), before + 1);
  }

  TempDir dir_;
  std::shared_ptr<TestClock> clock_;
  ServerState state_;
};

TEST_F(GuardedWrite, TrustedClockSavesAndStoresTheTimeSeen) {
  // The first save finds no stored time, so it is accepted and stores the clock's time.
  expect_saved();
  EXPECT_EQ(last_seen(), kBaghdadMorning.rfc3339());
}

TEST_F(GuardedWrite, ClockSetBackAnHourLocksSavesUntilConfirmed) {
  expect_saved();
  clock_->advance(-1h);
  expect_locked();
  // Repeated to show that a refused save does not store the wrong time and so unlock the next one.
  expect_locked();

  // The confirmation itself still writes.
  ASSERT_TRUE(write_now(state_.db, [&](sql::Connection& c) -> Result<void> {
    // Stores the time that was set back; the next save then compares the clock with itself and
    // finds no difference.
    if (auto done = overwrite_clock_last_seen(c, clock_->now()); !done) {
      return std::unexpected(from_sqlite_error(done.error()));
    }
    return {};
  }));
  expect_saved();
}

TEST_F(GuardedWrite, ClockThatCatchesUpUnlocksByItself) {
  expect_saved();
  clock_->advance(-1h);
  expect_locked();
  // Back 60 minutes and forward 55 leaves it exactly five minutes behind, the last value still
  // accepted, with no confirmation needed.
  clock_->advance(55min);
  expect_saved();
}

TEST_F(GuardedWrite, ForwardJumpStaysLockedOnEveryLaterSave) {
  expect_saved();
  clock_->advance(46 * 24h + 3h);
  expect_locked();
  // If the refused save had stored its time, this one would be just an hour ahead and would pass.
  clock_->advance(1h);
  expect_locked();
  EXPECT_EQ(last_seen(), kBaghdadMorning.rfc3339());
}

TEST_F(GuardedWrite, MissingMetaTableFailsTheSaveAndFreesTheWriter) {
  ASSERT_TRUE(write_now(state_.db, [](sql::Connection& c) -> Result<void> {
    // Uses `EXPECT` because the lambda returns a `Result`, while `ASSERT` needs a function
    // returning void.
    EXPECT_TRUE(c.exec("ALTER TABLE meta RENAME TO meta_hidden;"));
    return {};
  }));
  // The guard cannot read its table, so the save fails as a server error, not as a locked clock,
  // and its row is absent.
  EXPECT_EQ(save().status, 500u);
  EXPECT_EQ(saves(), 0);
  ASSERT_TRUE(write_now(state_.db, [](sql::Connection& c) -> Result<void> {
    EXPECT_TRUE(c.exec("ALTER TABLE meta_hidden RENAME TO meta;"));
    return {};
  }));
  // Succeeds only if the failed save gave its write connection back without an open transaction.
  expect_saved();
}

TEST(LocalNow, CarriesTheZoneOffsetInWholeMinutes) {
  LocalTime now = local_now();
  // The text form has hours and minutes only, so an offset with odd seconds would not read back to
  // the same instant.
  EXPECT_EQ(now.offset.count() % 60, 0);
  auto back = parse_rfc3339(now.rfc3339());
  ASSERT_TRUE(back);
  // Holds to the nanosecond, since `rfc3339` writes as many fraction digits as the time needs.
  EXPECT_EQ(back->instant, now.instant);
}

}  // namespace
}  // namespace dremo
