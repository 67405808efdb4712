/*
 * Runs the SQLite layer against real database files: the connection pool, write transactions, read
 * snapshots, the statement cache, typed row reads and the helpers for versions, meta keys and
 * required text. The fixture builds a small database in a temporary directory; most tests open a
 * pool of eight connections on it and borrow from that. A borrowed connection goes back when its
 * DbConn is destroyed, so the inner scopes, pop_back and clear calls decide when one is free. Jobs
 * given to write_now run inside a transaction, while tests that need a rival or an open
 * transaction use BareTransaction directly.
 */
#include "platform/db.h"
#include "platform/write.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/http.h"
#include "platform/state.h"
#include "platform/write.h"

#include "bare_transaction.h"
#include "temp_dir.h"

namespace dremo {
namespace {

using namespace std::chrono_literals;

// The full text of bump_version's conflict, compared character for character, so a change of
// wording in the server has to be made here as well.
const std::string kStaleVersion = "حفظ جهاز آخر تعديلًا على هذا السجل للتو؛ أعد فتحه لترى التعديل ثم احفظ من جديد";

using testing::TempDir;

// A fresh database file with the few tables these tests need, in WAL mode
// as the server runs it, and a pool on it.
class DbTest : public ::testing::Test {
 protected:
  // The setup connection is local and closes on return, so each test starts with no other
  // connection on the file. Row 1 starts at version 3, which the version tests count from: 2 is
  // stale, 3 matches.
  void SetUp() override {
    path_ = dir_.file("dremo.db");
    auto setup = sql::Connection::open(path_);
    ASSERT_TRUE(setup);
    // WAL mode is stored in the file, so connections opened later find it set. The value column of
    // meta has no type and its table is not STRICT, which lets a test store an integer there.
    auto made = setup->exec(R"(
      PRAGMA journal_mode = WAL;
      CREATE TABLE meta (key TEXT PRIMARY KEY, value);
      CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1) STRICT;
      CREATE TABLE writes (id INTEGER PRIMARY KEY, worker INTEGER NOT NULL, n INTEGER NOT NULL,
                           UNIQUE (worker, n)) STRICT;
      INSERT INTO items (id, name, version) VALUES (1, 'ساعة', 3);
    )");
    ASSERT_TRUE(made) << made.error().describe();
  }

  // The default wait of ten seconds is long enough that only a test meant to run out of
  // connections should time out; such tests pass 200ms. Failure throws because the ASSERT macros
  // work only in functions returning void.
  Db open_pool(std::chrono::milliseconds wait = 10'000ms) {
    PoolSettings settings;
    settings.checkout_wait = wait;
    auto db = Db::open_pool(path_, settings);
    if (!db) throw std::runtime_error(db.error().text());
    return std::move(*db);
  }

  // Throws on a timeout, which GoogleTest reports as a failure of the running test. The connection
  // counts as taken for as long as the returned DbConn lives.
  DbConn checkout(const Db& db) {
    auto c = db_checkout(db);
    if (!c) throw std::runtime_error(c.error().text());
    return std::move(*c);
  }

  // Borrows a connection of its own, so one must be free when it is called, and it sees committed
  // rows only. On an error it returns -1, which no expected count can equal.
  std::int64_t count(const Db& db, const std::string& table) {
    DbConn c = checkout(db);
    auto n = c->one<std::int64_t>("SELECT count(*) FROM " + table);
    EXPECT_TRUE(n);
    return n.value_or(-1);
  }

  // Fixture members outlive the locals of a test body, so pools and borrowed connections are gone
  // before the directory object is destroyed.
  TempDir dir_;
  std::string path_;
};

TEST_F(DbTest, NinthCheckoutWaitsThenFailsWithPoolTimeout) {
  Db db = open_pool(200ms);
  std::vector<DbConn> held;
  // A set, so the same handle given out twice would leave fewer than eight entries.
  std::set<sqlite3*> handles;
  for (int i = 0; i < 8; ++i) {
    held.push_back(checkout(db));
    handles.insert(held.back()->handle());
  }
  EXPECT_EQ(handles.size(), 8u);

  auto ninth = db_checkout(db);
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().kind, DbError::Kind::Pool);
  EXPECT_EQ(ninth.error().text(), "connection pool: timed out waiting for connection");

  // A pool error is not an SQL error, so it becomes Internal with status 500. The check is on
  // text(), the detail kept for the log, not on message(), which the client sees.
  ApiError api = from_db_error(ninth.error());
  EXPECT_EQ(api.status(), 500u);
  EXPECT_EQ(api.text(), "connection pool: timed out waiting for connection");
}

TEST_F(DbTest, ReturnedConnectionIsHandedOutAgain) {
  Db db = open_pool(200ms);
  std::vector<DbConn> held;
  for (int i = 0; i < 8; ++i) held.push_back(checkout(db));
  // The handle is read before pop_back destroys its DbConn. With the other seven still out, the
  // returned connection is the only idle one, so the next checkout has no other to give.
  sqlite3* returned = held.back()->handle();
  held.pop_back();
  DbConn again = checkout(db);
  EXPECT_EQ(again->handle(), returned);
}

TEST_F(DbTest, WaitingCheckoutGetsAConnectionReturnedDuringTheWait) {
  Db db = open_pool();
  std::vector<DbConn> held;
  for (int i = 0; i < 8; ++i) held.push_back(checkout(db));
  sqlite3* returned = held.back()->handle();
  // The thread's own DbConn ends with the lambda; only the raw pointer comes out, for comparison.
  // The future is declared last, so if an assertion leaves the test early, its blocking destructor
  // runs first and the thread cannot outlive the db it captured by reference.
  auto waiter = std::async(std::launch::async, [&] {
    auto got = db_checkout(db);
    return got ? got->get().handle() : nullptr;
  });
  // It waits: every connection is out and the pool opens no ninth one.
  ASSERT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
  held.pop_back();
  // And it gets the very connection given back.
  EXPECT_EQ(waiter.get(), returned);
}

TEST_F(DbTest, EveryPooledConnectionHasForeignKeysBusyTimeoutAndFullSync) {
  Db db = open_pool();
  // These settings belong to a connection, not to the file. Holding all eight at once makes sure
  // that eight different connections are checked and not one of them eight times.
  std::vector<DbConn> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(checkout(db));
    sql::Connection& c = *held.back();
    EXPECT_EQ(c.one<std::int64_t>("PRAGMA foreign_keys").value_or(-1), 1);
    EXPECT_EQ(c.one<std::int64_t>("PRAGMA busy_timeout").value_or(-1), 5000);
    EXPECT_EQ(c.one<std::int64_t>("PRAGMA synchronous").value_or(-1), 2);  // FULL
  }
  EXPECT_EQ(held.front().db_path(), path_);
}

TEST_F(DbTest, PoolThatCannotOpenReportsTheLastConnectionError) {
  PoolSettings settings;
  settings.checkout_wait = 200ms;
  // SQLite creates a missing file but not a missing folder, so opening keeps failing until the
  // 200ms are over. The text then has three parts: the pool prefix, the timeout and SQLite's own
  // reason.
  auto db = Db::open_pool(dir_.file("missing-folder/dremo.db"), settings);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind, DbError::Kind::Pool);
  EXPECT_EQ(db.error().text(), "connection pool: timed out waiting for connection: unable to open database file");
}

// At start-up the pool opens its connections at once, right after the
// migration connection closed; a lock held for a moment then must be waited
// out, not turned into a failed start.
TEST_F(DbTest, PoolOpensWhileAnotherConnectionBrieflyHoldsTheLock) {
  auto outsider = sql::Connection::open(path_);
  ASSERT_TRUE(outsider);
  // In WAL mode readers can go on beside a writer. With a rollback journal, an exclusive
  // transaction shuts out other connections even from reading, which gives the pool a real lock to
  // wait for.
  ASSERT_TRUE(outsider->exec("PRAGMA journal_mode = DELETE;"));
  auto held = testing::BareTransaction::begin(*outsider, testing::BareTransaction::Lock::Exclusive);
  ASSERT_TRUE(held);
  // Commits from another thread after 200ms, because open_pool blocks this one. That is well
  // inside the 4000ms the pool may wait.
  auto release = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);
    return held->commit().has_value();
  });
  PoolSettings settings;
  settings.checkout_wait = 4'000ms;
  auto db = Db::open_pool(path_, settings);
  EXPECT_TRUE(release.get());
  ASSERT_TRUE(db) << db.error().text();
  std::vector<DbConn> all;
  // Holding all eight together shows that the pool opened in full and not just with the first
  // connection that got through.
  for (int i = 0; i < 8; ++i) all.push_back(checkout(*db));
}

TEST_F(DbTest, DroppedConnectionRollsBackItsOpenTransaction) {
  Db db = open_pool();
  {
    DbConn c = checkout(db);
    auto forgotten = testing::BareTransaction::begin(*c);
    ASSERT_TRUE(forgotten);
    ASSERT_TRUE(c->exec("INSERT INTO writes (worker, n) VALUES (0, 0);"));
    // The transaction is meant to be still open when c goes back at the end of the scope, so that
    // the cleanup has to come from returning the connection.
    forgotten->abandon();
  }
  // Nothing tells which pooled connection carried the transaction, so all eight are taken out and
  // checked.
  std::vector<DbConn> all;
  for (int i = 0; i < 8; ++i) {
    all.push_back(checkout(db));
    EXPECT_FALSE(all.back()->in_transaction());
  }
  // count() checks out a connection itself; with all eight still held it would wait ten seconds
  // and then throw.
  all.clear();
  EXPECT_EQ(count(db, "writes"), 0);
}

TEST_F(DbTest, MoveAssignedConnectionReturnsTheOverwrittenOneToThePool) {
  Db db = open_pool(200ms);
  {
    DbConn a = checkout(db);
    DbConn b = checkout(db);
    // Overwriting a drops the connection it held, and that one has to go back to the pool. If it
    // were lost, only seven would remain and the checkout with i = 7 below would time out after
    // 200ms.
    a = std::move(b);
  }
  // All eight must still be there to be handed out.
  std::vector<DbConn> held;
  for (int i = 0; i < 8; ++i) {
    auto c = db_checkout(db);
    ASSERT_TRUE(c) << "checkout " << i << ": " << c.error().text();
    held.push_back(std::move(*c));
  }
}

TEST_F(DbTest, WriteRollsBackUnlessItsJobSucceeds) {
  Db db = open_pool();
  // The insert succeeds and the job then refuses, so the empty table shows that the returned error
  // alone undoes the work. Each job in this test inserts a different n, so a row wrongly kept from
  // an earlier one would show in the count and not as a UNIQUE failure.
  auto refused = write_now(db, [](sql::Connection& c) -> Result<void> {
    EXPECT_TRUE(c.in_transaction());
    EXPECT_TRUE(c.execute("INSERT INTO writes (worker, n) VALUES (1, 1)"));
    return std::unexpected(ApiError::bad_request("no"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "no");
  EXPECT_EQ(count(db, "writes"), 0);

  // An exception thrown by the job rolls back too and reaches the caller.
  EXPECT_THROW((void)write_now(db,
                               [](sql::Connection& c) -> Result<void> {
                                 EXPECT_TRUE(c.execute("INSERT INTO writes (worker, n) VALUES (1, 3)"));
                                 throw std::runtime_error("thrown");
                               }),
               std::runtime_error);
  EXPECT_EQ(count(db, "writes"), 0);

  auto kept = write_now(db, [](sql::Connection& c) -> Result<void> {
    EXPECT_TRUE(c.execute("INSERT INTO writes (worker, n) VALUES (1, 2)"));
    return {};
  });
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(count(db, "writes"), 1);
}

// A read of several statements sees one moment: a write committed between
// them shows only once the snapshot ends, and the snapshot holds up no
// writer.
TEST_F(DbTest, ReadSnapshotSeesOneMomentAndHoldsUpNoWriter) {
  Db db = open_pool();
  DbConn reader = checkout(db);
  // Runs on the reader's own connection, the one holding the snapshot. The value -1 for a failed
  // query cannot pass for either expected count, 0 or 1.
  auto writes_seen = [&] { return reader->one<std::int64_t>("SELECT count(*) FROM writes").value_or(-1); };
  {
    auto snapshot = begin_read(*reader);
    ASSERT_TRUE(snapshot) << snapshot.error().describe();
    EXPECT_EQ(writes_seen(), 0);
    auto written = write_now(db, [](sql::Connection& c) -> Result<void> {
      EXPECT_TRUE(c.execute("INSERT INTO writes (worker, n) VALUES (3, 1)"));
      return {};
    });
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(writes_seen(), 0) << "the second statement saw a write the first did not";

    // Inside a snapshot a second one is the same snapshot, and ending it
    // ends nothing.
    { auto nested = begin_read(*reader); ASSERT_TRUE(nested); }
    EXPECT_TRUE(reader->in_transaction());
    EXPECT_EQ(writes_seen(), 0);
  }
  // Leaving the scope destroyed the snapshot and ended the read transaction, so the same query on
  // the same connection now finds the committed row.
  EXPECT_FALSE(reader->in_transaction());
  EXPECT_EQ(writes_seen(), 1);
}

TEST_F(DbTest, FailedStatementInsideTransactionLeavesNothingBehind) {
  Db db = open_pool();
  auto run = [&]() -> Result<void> {
    return write_now(db, [](sql::Connection& w) -> Result<void> {
      if (auto r = w.execute("INSERT INTO writes (worker, n) VALUES (2, 1)"); !r)
        return std::unexpected(from_sqlite_error(r.error()));
      // Repeats the pair (2, 1) and breaks UNIQUE (worker, n), which from_sqlite_error turns into
      // a 409. The first insert had succeeded, so a count of 0 shows that the whole job was undone
      // and not just the failing statement.
      if (auto r = w.execute("INSERT INTO writes (worker, n) VALUES (2, 1)"); !r)
        return std::unexpected(from_sqlite_error(r.error()));
      return {};
    });
  };
  auto outcome = run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().status(), 409u);
  EXPECT_EQ(count(db, "writes"), 0);
}

TEST_F(DbTest, BeginThatMeetsAnotherWriterFailsAndFreesTheWriterQueue) {
  Db db = open_pool();
  auto quick = write_now(db, [](sql::Connection& c) -> Result<void> {
    // Set from inside a job so that it lands on the connection that runs the writes, and it stays
    // there for the later jobs. The blocked begin then gives up after about 20ms and not after the
    // pool's usual 5000.
    EXPECT_EQ(sqlite3_busy_timeout(c.handle(), 20), SQLITE_OK);
    return {};
  });
  ASSERT_TRUE(quick);
  auto outsider = sql::Connection::open(path_);
  ASSERT_TRUE(outsider);
  auto held = testing::BareTransaction::begin(*outsider);
  ASSERT_TRUE(held);

  bool ran = false;
  // The outsider is not part of the pool, so waiting in the writer queue does not help against its
  // lock. The begin fails before the job is called, hence ran stays false, and a busy error is
  // none of the mapped constraint codes, hence 500.
  auto blocked = write_now(db, [&](sql::Connection&) -> Result<void> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(ran);
  EXPECT_EQ(blocked.error().status(), 500u);
  ASSERT_TRUE(held->rollback());

  // A failed begin leaves the writer free for the next write.
  auto next = write_now(db, [](sql::Connection& c) -> Result<void> {
    EXPECT_TRUE(c.execute("INSERT INTO writes (worker, n) VALUES (4, 1)"));
    return {};
  });
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(count(db, "writes"), 1);
}

// checked_sum: sum()'s answers, and a total past the 64-bit range told by
// its code rather than its message.
TEST(CheckedSum, AnswersAsSumAndFailsPastTheRangeWithItsOwnCode) {
  auto c = sql::Connection::open(":memory:");
  ASSERT_TRUE(c);
  // ANY in a STRICT table keeps each value's own storage class, so v can mix integers, reals and
  // NULL. Group 1 gives 5 - 7 = -2 with the NULL skipped, group 2 goes one past the largest 64-bit
  // integer, group 3 gives 3.5, and group 4 holds only NULL.
  ASSERT_TRUE(c->exec("CREATE TABLE t (g INTEGER, v ANY) STRICT;"
                      "INSERT INTO t VALUES (1, 5), (1, -7), (1, NULL), (2, 9223372036854775807), (2, 1),"
                      "(3, 1.5), (3, 2), (4, NULL);"));
  EXPECT_EQ(c->one<std::int64_t>("SELECT checked_sum(v) FROM t WHERE g = 1").value_or(0), -2);
  // The comparison is made in SQL so that the answer is an integer, 1 for true; the sum itself is
  // a REAL, which a typed read as an integer would refuse.
  EXPECT_EQ(c->one<std::int64_t>("SELECT checked_sum(v) = 3.5 FROM t WHERE g = 3").value_or(0), 1);
  EXPECT_EQ(c->one<std::int64_t>("SELECT checked_sum(v) IS NULL FROM t WHERE g = 4").value_or(0), 1);
  EXPECT_EQ(c->one<std::int64_t>("SELECT checked_sum(v) IS NULL FROM t WHERE g = 99").value_or(0), 1);
  auto past = c->one<std::int64_t>("SELECT checked_sum(v) FROM t WHERE g = 2");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().extended, SQLITE_TOOBIG);
}

TEST(RequiredText, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Runs of spaces inside the text are kept; only the ends are trimmed. In the byte cases the
  // letter x also ends the hex escape before it: a letter from a to f in its place would be read
  // as part of the escape.
  const std::vector<Case> cases = {
      {"  ساعة  ", "ساعة"},
      {"\tعطر\r\n", "عطر"},
      {"\u00A0علبة هدايا\u00A0", "علبة هدايا"},
      {"\u3000هاتف\u3000", "هاتف"},
      {"\u2028\u202F\u205F\u1680\u0085x\u2000\u200A\u2029", "x"},
      {"أحمد  علي", "أحمد  علي"},
      {" a\u00A0b ", "a\u00A0b"},
      // Not white space: the zero-width space and the byte-order mark stay.
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},
      // Invalid UTF-8 is kept as it is, even a byte that looks like a
      // continuation of a space or an over-long form of a space.
      {"\xFF", "\xFF"},
      {" \xC2", "\xC2"},
      {"\xA0x\xA0", "\xA0x\xA0"},
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"\xE0\x80\xA0x\xE0\x82\xA0", "\xE0\x80\xA0x\xE0\x82\xA0"},
  };
  for (const auto& c : cases) {
    auto got = required_text(c.input, "الاسم");
    ASSERT_TRUE(got) << c.input;
    EXPECT_EQ(*got, c.expected) << c.input;
  }
}

TEST(RequiredText, BlankTextIsRequiredFieldError) {
  for (const std::string blank : {"", " \t ", "\u00A0\u3000\n", "\u2003"}) {
    // The second argument is the field's label, which opens the message. The empty string and text
    // made only of white space get the same answer.
    auto got = required_text(blank, "اسم الزبون");
    ASSERT_FALSE(got) << blank;
    EXPECT_EQ(got.error().status(), 422u);
    EXPECT_EQ(got.error().message(), "اسم الزبون مطلوب");
  }
}

TEST_F(DbTest, BumpVersionRefusesStaleVersionAndLeavesItUnchanged) {
  Db db = open_pool();
  DbConn c = checkout(db);
  // The row is at version 3 and the caller claims 2, so the bump is refused. The read afterwards
  // shows that the refusal left the row at 3.
  auto stale = bump_version(*c, "items", 1, 2);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().status(), 409u);
  EXPECT_EQ(stale.error().message(), kStaleVersion);
  EXPECT_EQ(c->one<std::int64_t>("SELECT version FROM items WHERE id = 1").value_or(-1), 3);
}

TEST_F(DbTest, BumpVersionIncrementsWithMatchingOrAbsentVersion) {
  Db db = open_pool();
  DbConn c = checkout(db);
  ASSERT_TRUE(bump_version(*c, "items", 1, 3));
  EXPECT_EQ(c->one<std::int64_t>("SELECT version FROM items WHERE id = 1").value_or(-1), 4);
  // Without an expected version nothing is compared, yet the version still goes up, from 4 to 5,
  // so anyone still holding 4 is stale from here on.
  ASSERT_TRUE(bump_version(*c, "items", 1, std::nullopt));
  EXPECT_EQ(c->one<std::int64_t>("SELECT version FROM items WHERE id = 1").value_or(-1), 5);
}

TEST_F(DbTest, BumpVersionOfMissingRowIsNotFound) {
  Db db = open_pool();
  DbConn c = checkout(db);
  // Tried without and with a version, because a missing row must answer 404 even when a version is
  // given and not be taken for a stale one.
  for (std::optional<std::int64_t> expected : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{1}}) {
    auto missing = bump_version(*c, "items", 99, expected);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status(), 404u);
    EXPECT_EQ(missing.error().message(), "غير موجود");
  }
}

TEST_F(DbTest, MetaGetSetKeepsOneRowWithTheLatestValue) {
  Db db = open_pool();
  DbConn c = checkout(db);
  // An absent key is a success holding an empty optional, so callers have to tell it apart from an
  // error.
  auto absent = meta_get(*c, "shop_name");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());

  ASSERT_TRUE(meta_set(*c, "shop_name", "Dremo Vevud"));
  // The key is the primary key of meta, so a second plain insert would fail; the set has to
  // replace the value, and the count below checks that one row remains.
  ASSERT_TRUE(meta_set(*c, "shop_name", "محل الفرات"));
  auto got = meta_get(*c, "shop_name");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->value_or(""), "محل الفرات");
  EXPECT_EQ(c->one<std::int64_t>("SELECT count(*) FROM meta WHERE key = 'shop_name'").value_or(-1), 1);
  // An empty text is a value, not an absent key.
  ASSERT_TRUE(meta_set(*c, "shop_phone", ""));
  EXPECT_EQ(meta_get(*c, "shop_phone")->value_or("absent"), "");
}

TEST_F(DbTest, MetaValueThatIsNotTextIsInternal) {
  Db db = open_pool();
  DbConn c = checkout(db);
  // The untyped column stores 42 as an integer. meta_get has to refuse it and not hand back the
  // text "42".
  ASSERT_TRUE(c->exec("INSERT INTO meta (key, value) VALUES ('n', 42)"));
  auto got = meta_get(*c, "n");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ApiError::Kind::Internal);
}

TEST_F(DbTest, SchemaVersionReadsUserVersion) {
  Db db = open_pool();
  DbConn c = checkout(db);
  // A new database has user_version 0 and the fixture leaves it so; -1 would mean that the read
  // failed.
  EXPECT_EQ(schema_version(*c).value_or(-1), 0);
  ASSERT_TRUE(c->exec("PRAGMA user_version = 7"));
  EXPECT_EQ(schema_version(*c).value_or(-1), 7);
}

// Raw string SQL often ends in ";\n": the statement must still be reused
// from the cache rather than prepared again on every call.
TEST_F(DbTest, StatementCacheReusesStatementsWithTextAfterTheSemicolon) {
  Db db = open_pool();
  DbConn c = checkout(db);
  // Counts the prepared statements alive on this connection by walking SQLite's own list, so
  // statements kept in the cache are included.
  auto prepared = [&] {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(c->handle(), nullptr); s; s = sqlite3_next_stmt(c->handle(), s)) ++n;
    return n;
  };
  const std::string trailing = "SELECT count(*) FROM items;\n  ";
  int before = prepared();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(c->one<std::int64_t>(trailing));
  // Exactly one more: the first call prepares the statement and the other nineteen reuse it.
  // Twenty leftover statements would fail here, and so would none at all, which is what finalizing
  // after each call would leave.
  EXPECT_EQ(prepared(), before + 1);

  const std::string plain = "SELECT name FROM items WHERE id = ?1";
  before = prepared();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(c->one<std::string>(plain, std::int64_t{1}));
  EXPECT_EQ(prepared(), before + 1);
}

// Many writers at once in one process: each waits its turn on the one
// writer instead of meeting SQLite's lock, and every write is kept.
TEST_F(DbTest, ConcurrentWritersNeverSeeTheDatabaseLocked) {
  constexpr int kWorkers = 16;
  constexpr int kWritesEach = 50;
  Db db = open_pool();
  // No busy wait at all: if any writer ever met another's lock, it fails at
  // once instead of hiding the race behind SQLite's retries.
  ASSERT_TRUE(write_now(db, [](sql::Connection& c) -> Result<void> {
    EXPECT_EQ(sqlite3_busy_timeout(c.handle(), 0), SQLITE_OK);
    return {};
  }));
  std::atomic<int> failures{0};
  std::mutex first_mutex;
  std::string first_failure;
  auto fail = [&](std::string why) {
    ++failures;
    std::lock_guard lock(first_mutex);
    if (first_failure.empty()) first_failure = std::move(why);
  };

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // The loop variable w is captured by value because it changes while the threads run. The rest
    // is captured by reference and stays alive until the joins below.
    workers.emplace_back([&, w] {
      for (int n = 0; n < kWritesEach; ++n) {
        auto done = write_now(db, [&](sql::Connection& c) -> Result<void> {
          // Reading before writing makes the job depend on how its transaction began: one that
          // started as a mere reader could be refused when it turned to writing after another
          // connection's commit.
          auto seen = c.one<std::int64_t>("SELECT count(*) FROM writes");
          if (!seen) return std::unexpected(from_sqlite_error(seen.error()));
          // Each pair (w, n) occurs once, so UNIQUE never refuses a row and a failure can only
          // come from the writes meeting each other. In the end 16 * 50 = 800 rows must be there.
          auto put = c.execute("INSERT INTO writes (worker, n) VALUES (?1, ?2)", std::int64_t{w}, std::int64_t{n});
          if (!put) return std::unexpected(from_sqlite_error(put.error()));
          return {};
        });
        if (!done) fail(done.error().message() + " " + done.error().text());
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures.load(), 0) << first_failure;
  EXPECT_EQ(count(db, "writes"), kWorkers * kWritesEach);
}

}  // namespace
}  // namespace dremo

namespace dremo {
namespace {

TEST_F(DbTest, TypedRowReadRefusesAColumnOfAnotherStorageClass) {
  Db db = open_pool();
  DbConn c = checkout(db);
  auto row = c->one_row<std::int64_t, std::string, std::optional<std::string>>(
      "SELECT id, name, NULL FROM items WHERE id = ?1", 1);
  ASSERT_TRUE(row) << row.error().describe();
  // These names refer into *row, so the result has to stay alive while they are used. The NULL
  // column fits only because its type is optional.
  auto& [id, name, nothing] = *row;
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "ساعة");
  EXPECT_FALSE(nothing);

  // The name is TEXT: reading it as an integer must not coerce it.
  auto wrong = c->one_row<std::int64_t, std::int64_t>("SELECT id, name FROM items WHERE id = 1");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(from_sqlite_error(wrong.error()).kind(), ApiError::Kind::Internal);

  // The two reads differ on an absent row: optional_row succeeds with an empty optional, while
  // one_row fails with an error that maps to 404.
  auto none = c->optional_row<std::int64_t>("SELECT id FROM items WHERE id = 99");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto missing = c->one_row<std::int64_t>("SELECT id FROM items WHERE id = 99");
  ASSERT_FALSE(missing);
  EXPECT_EQ(from_sqlite_error(missing.error()).kind(), ApiError::Kind::NotFound);
}

}  // namespace
}  // namespace dremo
