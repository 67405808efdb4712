/*
 * Tests the hash-chained audit log against a SQLite file on disk: the digest of one line,
 * appending lines in a transaction, the approval rules of audit(), and verification of a whole
 * chain or from a known head. AuditTest gives its tests a temporary database with the schema, two
 * users and a clock set by hand; small helpers write lines and approvals, then read the rows back.
 * The tamper tests first let the program write a valid chain, then change it underneath and expect
 * the verifier to name the first bad line by kind and seq. Table-driven cases pair each change
 * with its expected fault, so positions in the tables depend on how many lines were appended
 * before.
 */
#include "platform/audit.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/db.h"
#include "platform/state.h"
#include "platform/write.h"

#include "app/schema.h"
#include "bare_transaction.h"
#include "real_schema.h"
#include "temp_dir.h"

namespace dremo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Compared whole with the message of a refused approval, so it has to stay byte for byte equal to
// the text audit() returns.
const std::string kApprovalUsed = "هذه الموافقة استُعملت؛ اطلب موافقة جديدة";

// The two accounts the approvals name.
constexpr std::string_view kUsers = R"sql(
PRAGMA journal_mode = WAL;
INSERT INTO users (id, username, display_name, role, password_hash, created_at) VALUES
  (1, 'boss', 'boss', 'admin', '-', '2026-01-01T09:00:00+03:00'),
  (2, 'sara', 'sara', 'employee', '-', '2026-01-01T09:00:00+03:00');
)sql";

// Lets a test edit the table behind the program's back.
constexpr std::string_view kDropTriggers =
    "DROP TRIGGER audit_log_no_update; DROP TRIGGER audit_log_no_delete;";

using testing::TempDir;

// Pairs a UTC instant with the +03:00 offset: 07:00 UTC is written into a line as 10:00:00+03:00.
LocalTime at_local(sys_seconds instant) { return LocalTime{instant, 3h}; }

sql::Connection open_conn(const std::string& path) {
  auto conn = sql::Connection::open(path);
  // EXPECT rather than ASSERT: an ASSERT returns without a value, which does not compile in a
  // function that returns a connection.
  EXPECT_TRUE(conn) << conn.error().describe();
  EXPECT_TRUE(init_connection(*conn));
  return std::move(*conn);
}

// The content part of a line, with fixed fields apart from actor and after. before stays absent,
// and seq, prev_hash and hash are left for append_audit to fill, so a test can rebuild the same
// content and hash it again.
AuditEntry content(std::string actor, std::optional<std::string> after = std::nullopt) {
  AuditEntry e;
  e.at = "2026-01-05T10:00:00+03:00";
  e.actor = std::move(actor);
  e.device = "الحاسبة الرئيسية";
  e.action = "sale.create";
  e.entity = "sale";
  e.entity_id = "42";
  e.after = std::move(after);
  return e;
}

// Selects the columns in the order read_audit_row takes them by position. Sorting by seq means
// index i holds seq i + 1 in an unbroken chain, which the tamper cases use when they take lines[2]
// for seq 3.
std::vector<AuditEntry> read_all(sql::Connection& conn) {
  std::vector<AuditEntry> lines;
  auto stmt = conn.prepare(
      "SELECT seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash "
      "FROM audit_log ORDER BY seq");
  EXPECT_TRUE(stmt);
  while (true) {
    auto more = stmt->step();
    EXPECT_TRUE(more);
    // An error ends the loop as well as the last row, so a failing statement cannot keep it
    // spinning.
    if (!more || !*more) break;
    auto line = read_audit_row(stmt->row());
    EXPECT_TRUE(line);
    if (line) lines.push_back(*line);
  }
  return lines;
}

// The failure verify_audit gives, or none when the chain verifies.
std::optional<AuditChainError> chain_fault(sql::Connection& conn) {
  auto verified = verify_audit(conn);
  if (verified) return std::nullopt;
  // Verification can also fail on plain SQL trouble; checking the kind keeps such a failure from
  // passing for a chain fault.
  EXPECT_EQ(verified.error().kind, DbError::Kind::Audit) << verified.error().text();
  return verified.error().audit;
}

class AuditTest : public ::testing::Test {
 protected:
  // Runs before each test body, so no test sees another's lines. The users go in only when the
  // schema was built, and made keeps the first failure for the message.
  void SetUp() override {
    path_ = dir_.file("dremo.db");
    conn_.emplace(open_conn(path_));
    auto made = testing::build_real_schema(*conn_);
    if (made) made = conn_->exec(kUsers);
    ASSERT_TRUE(made) << made.error().describe();
  }

  sql::Connection& conn() { return *conn_; }

  // Appends `n` lines in one write transaction, as the handlers do.
  void append_lines(int n, std::string_view actor_prefix = "user") {
    // Each call is one transaction of its own, and the numbering of actors starts again at 0. On
    // an empty log append_lines(5) therefore gives seq 1 the actor user0, seq 2 user1 and so on up
    // to seq 5 with user4.
    auto tx = testing::BareTransaction::begin(conn());
    ASSERT_TRUE(tx);
    for (int i = 0; i < n; ++i) {
      auto line = append_audit(conn(), content(std::string(actor_prefix) + std::to_string(i)));
      ASSERT_TRUE(line) << line.error().text();
    }
    ASSERT_TRUE(tx->commit());
  }

  std::int64_t count_lines() { return *conn().one<std::int64_t>("SELECT count(*) FROM audit_log"); }

  // Matches the second row of kUsers. The username is what ends up as the line's actor, and the
  // device carries Arabic text to show that it is stored unchanged. Passing an approval makes
  // audit() consume it.
  CurrentUser user(std::optional<Approval> approval = std::nullopt) {
    CurrentUser u;
    u.id = 2;
    u.username = "sara";
    u.display_name = "سارة";
    u.role = "employee";
    u.device = "كاشير ٢";
    u.active_approval = std::move(approval);
    return u;
  }

  // An open approval row granted by boss to sara.
  std::int64_t open_approval(const std::string& token_hash) {
    // used_at and used_by are left out, so the approval starts unused. Approver 1 and requester 2
    // are the rows kUsers inserts. The returned rowid is the id by which the tests find the
    // approval again.
    auto inserted = conn().execute(
        "INSERT INTO approvals (token_hash, perm, approver_id, requester_id, created_at, expires_at) "
        "VALUES (?1, 'debts.void', 1, 2, '2026-01-05T10:00:00+03:00', '2026-01-05T10:02:00+03:00')",
        token_hash);
    EXPECT_TRUE(inserted);
    return conn().last_insert_rowid();
  }

  // Declared before conn_ because members are destroyed in reverse order: the connection closes
  // first, then the directory object goes.
  TempDir dir_;
  std::string path_;
  // Optional so that a test can close the database with reset() before it edits, copies or reads
  // the file itself.
  std::optional<sql::Connection> conn_;
  // Stands still until a test calls advance(), which makes the stored times predictable.
  TestClock clock_{at_local(sys_days{2026y / 1 / 5} + 7h)};
};

// Digests computed once, outside this code, straight from the byte layout:
// SHA-256 over (8-byte big-endian length, bytes) parts of the tag, the
// previous hash, seq as 8 big-endian bytes, the six texts, then for before
// and after a presence byte and, when present, the text.
struct HashVector {
  std::string prev_hash;
  std::int64_t seq;
  std::string at, actor, device, action, entity, entity_id;
  std::optional<std::string> before, after;
  std::string digest;
};

TEST(AuditHash, MatchesIndependentlyComputedDigestsOfTheByteLayout) {
  const std::string genesis(GENESIS_HASH);
  const std::string at = "2026-01-05T10:00:00+03:00";
  // The seq 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating
  // point would change the digest. For seq -1 the eight hashed bytes are all 0xff.
  const std::vector<HashVector> vectors = {
      {genesis, 1, at, "admin", "الحاسبة الرئيسية", "sale.create", "sale", "42", std::nullopt, R"({"total":15000})",
       "62b67c097e3db7b6727cf349e5e1a04d8059dbe69d5782a369f5f7f1ec1ae4ef"},
      // Absent, "null" and "{}" are three different lines.
      {genesis, 1, at, "admin", "pc", "sale.create", "sale", "42", std::nullopt, std::nullopt,
       "83a7459301fce3a7234972ad3df85336036769fca67693269d951d683715ee0f"},
      {genesis, 1, at, "admin", "pc", "sale.create", "sale", "42", std::nullopt, "null",
       "645ddf8f328fec43d9e1e9b5d574a5a71fb09f45e793a3e2d0d7d53647147a81"},
      {genesis, 1, at, "admin", "pc", "sale.create", "sale", "42", std::nullopt, "{}",
       "2881ee511a71deaf9faa214149604b5b1775c4eb777851722dd8fd3290d607bd"},
      // The same "{}" as before instead of after.
      {genesis, 1, at, "admin", "pc", "sale.create", "sale", "42", "{}", std::nullopt,
       "9f75efa27f3959c6b1091344ea87e48e66b8291c1b9c16acc522e5f8b0a9af13"},
      // Empty texts are parts of length 0; present-but-empty differs from absent.
      {std::string(64, 'a'), 9007199254740993, "", "", "", "", "", "-7", "", "",
       "c1cbacc989cdb48987f2da30804765a6b225ebd88c5fe7f370f620881a7a103e"},
      // A negative seq is its two's-complement bytes; a short prev_hash is hashed as given.
      {"ab", -1, "2026-01-05T10:00:00.5+03:00", "سارة", "", "debt.void", "debt", "0", R"({"name":"علي"})",
       R"({"x":[1,2]})", "3fd3b8ea53bdcc02229ee3854909f25e800be5753210694b81d75e30178a93d3"},
  };
  for (const auto& v : vectors) {
    // All vectors share the same two expectations; the trace tells which one failed.
    SCOPED_TRACE(v.digest);
    AuditEntry e;
    e.at = v.at;
    e.actor = v.actor;
    e.device = v.device;
    e.action = v.action;
    e.entity = v.entity;
    e.entity_id = v.entity_id;
    e.before = v.before;
    e.after = v.after;
    EXPECT_EQ(audit_hash(v.prev_hash, v.seq, e), v.digest);
    // The entry's own chain fields take no part.
    e.seq = v.seq + 5;
    e.prev_hash = "ignored";
    e.hash = "ignored";
    EXPECT_EQ(audit_hash(v.prev_hash, v.seq, e), v.digest);
  }
}

// The tag goes into every digest, so changing a single byte of it would make all stored hashes
// fail verification. The range 0x20 to 0x7e is printable ASCII.
TEST(AuditHash, TagIsTwelvePrintableBytes) {
  ASSERT_EQ(AUDIT_HASH_TAG.size(), 12u);
  for (char c : AUDIT_HASH_TAG) EXPECT_TRUE(c >= 0x20 && c <= 0x7e);
  // 64 characters is the hex length of a SHA-256 digest, so the first line's prev_hash has the
  // same width as all later ones.
  EXPECT_EQ(GENESIS_HASH, std::string(64, '0'));
}

// A dash goes between groups, not after a full one: "abcd" gives "ABCD", while "abcde" gives
// "ABCD-E". Characters that are not hex count like any other, so "a-b_c" splits after its fourth
// character, "a-b_", and gives "A-B_-C". Input shorter than twelve characters is shown as far as
// it goes.
TEST(AuditShortHead, UpperCasesFirstTwelveInGroupsOfFour) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789", "ABCD-EF01-2345"},
      {std::string(GENESIS_HASH), "0000-0000-0000"},
      {"abc", "ABC"},
      {"", ""},
      {"abcd", "ABCD"},
      {"abcde", "ABCD-E"},
      {"abcdefgh", "ABCD-EFGH"},
      {"abcdefghijkl", "ABCD-EFGH-IJKL"},
      {"a-b_c", "A-B_-C"},
  };
  for (const auto& [head, shown] : cases) EXPECT_EQ(short_head(head), shown) << head;
}

TEST_F(AuditTest, FirstLineStartsAtGenesisAndEachNextChainsOnTheLast) {
  // Both lines go into one transaction, so the second append has to chain on a line that is not
  // committed yet.
  auto tx = testing::BareTransaction::begin(conn());
  ASSERT_TRUE(tx);
  auto first = append_audit(conn(), content("admin"));
  ASSERT_TRUE(first) << first.error().text();
  auto second = append_audit(conn(), content("sara", R"({"a":1})"));
  ASSERT_TRUE(second) << second.error().text();
  ASSERT_TRUE(tx->commit());

  EXPECT_EQ(first->seq, 1);
  EXPECT_EQ(first->prev_hash, GENESIS_HASH);
  // The content is rebuilt here without chain fields and still gives the stored digest, because
  // the seq and previous hash come from the arguments.
  EXPECT_EQ(first->hash, audit_hash(GENESIS_HASH, 1, content("admin")));
  EXPECT_EQ(second->seq, 2);
  EXPECT_EQ(second->prev_hash, first->hash);
  EXPECT_EQ(second->hash, audit_hash(first->hash, 2, *second));

  // What was stored is what was returned, NULL before included.
  auto stored = read_all(conn());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], *first);
  EXPECT_EQ(stored[1], *second);
  EXPECT_FALSE(stored[1].before.has_value());

  auto head = verify_audit(conn());
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(*head, second->hash);
}

// With no lines to read, the head is the same value the first line will take as its prev_hash, so
// callers need no special case for an empty log.
TEST_F(AuditTest, EmptyLogVerifiesToGenesis) {
  auto head = verify_audit(conn());
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(*head, GENESIS_HASH);
}

TEST_F(AuditTest, AuditStoresUserClockAndCompactSortedJson) {
  auto tx = testing::BareTransaction::begin(conn());
  ASSERT_TRUE(tx);
  // Keys are given out of order and the array unsorted on purpose: keys come out as name, qty,
  // tags, while the array keeps "b" before "a", since its order is part of the value.
  Json before = {{"qty", 3}, {"name", "ساعة يد"}, {"tags", {"b", "a"}}};
  // The numeric id -7 is stored as the text "-7", sign included.
  auto done = audit(conn(), clock_.now(), user(), "item.update", "item", -7, before, std::nullopt);
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_TRUE(tx->commit());

  auto lines = read_all(conn());
  ASSERT_EQ(lines.size(), 1u);
  const auto& line = lines[0];
  EXPECT_EQ(line.at, "2026-01-05T10:00:00+03:00");
  EXPECT_EQ(line.actor, "sara");
  EXPECT_EQ(line.device, "كاشير ٢");
  EXPECT_EQ(line.action, "item.update");
  EXPECT_EQ(line.entity, "item");
  EXPECT_EQ(line.entity_id, "-7");
  // Keys in byte order, no blanks, Arabic as UTF-8 rather than \u escapes.
  EXPECT_EQ(line.before, R"({"name":"ساعة يد","qty":3,"tags":["b","a"]})");
  EXPECT_FALSE(line.after.has_value()) << "no after and no approval: stored as NULL";
  EXPECT_TRUE(verify_audit(conn()));
}

TEST_F(AuditTest, ApprovalIsConsumedByTheFirstLineAndCoversTheRestOfThatRequest) {
  auto id = open_approval(std::string(64, 'e'));
  // The 32-character value identifies the request, and it is what audit() writes into used_by. A
  // second audit() call with the same value counts as the same request and is let through.
  Approval approval{"boss", std::string(32, 'a'), id};
  {
    auto tx = testing::BareTransaction::begin(conn());
    ASSERT_TRUE(tx);
    auto first = audit(conn(), clock_.now(), user(approval), "debt.void", "debt", 5, std::nullopt, Json{{"voided", 1}});
    ASSERT_TRUE(first) << first.error().text();
    // Moves the clock between the two lines so that used_at can show which of them set it.
    clock_.advance(1s);
    auto second = audit(conn(), clock_.now(), user(approval), "payment.void", "payment", 9, std::nullopt, std::nullopt);
    ASSERT_TRUE(second) << second.error().text();
    ASSERT_TRUE(tx->commit());
  }
  auto used = conn().row_json("SELECT used_at, used_by FROM approvals WHERE id = ?1", id);
  ASSERT_TRUE(used);
  EXPECT_EQ((*used)["used_by"], std::string(32, 'a'));
  // The time follows the request's second line: the first was written at 10:00:00, the second at
  // 10:00:01, and the later one is stored.
  EXPECT_EQ((*used)["used_at"], "2026-01-05T10:00:01+03:00");

  auto lines = read_all(conn());
  ASSERT_EQ(lines.size(), 2u);
  // The approver is merged into the caller's object, and the keys are sorted, so approved_by comes
  // before voided. When the caller gives no after, as for the second line, an object is created to
  // hold the approver.
  EXPECT_EQ(lines[0].after, R"({"approved_by":"boss","voided":1})");
  EXPECT_EQ(lines[1].after, R"({"approved_by":"boss"})");

  // Another request presenting the same approval carries its own token.
  Approval replay{"boss", std::string(32, 'b'), id};
  auto tx = testing::BareTransaction::begin(conn());
  ASSERT_TRUE(tx);
  auto refused = audit(conn(), clock_.now(), user(replay), "debt.void", "debt", 6, std::nullopt, Json{{"voided", 1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 422u);
  EXPECT_EQ(refused.error().message(), kApprovalUsed);
  // Committed rather than rolled back, so the count below shows that audit() itself wrote nothing,
  // not that a rollback removed the line.
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(count_lines(), 2) << "a refused approval writes no line";
  EXPECT_EQ(*conn().one<std::string>("SELECT used_by FROM approvals WHERE id = ?1", id), std::string(32, 'a'));
}

TEST_F(AuditTest, ApprovalOfAnUnknownRowIsRefused) {
  Approval ghost{"boss", std::string(32, 'c'), 999};
  // No approvals row has id 999. The refusal carries the same text as a used approval, so the
  // message does not tell the two apart.
  auto refused = audit(conn(), clock_.now(), user(ghost), "debt.void", "debt", 1, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kApprovalUsed);
  EXPECT_EQ(count_lines(), 0);
}

TEST_F(AuditTest, ApprovedByIsSetOnObjectsOnly) {
  struct Case {
    std::optional<Json> after;
    std::optional<std::string> stored;
  };
  // An absent after becomes an object so that the approver has a place, while arrays, strings,
  // numbers and booleans are stored as they are. Json(nullptr) is a present value: it is stored as
  // the text null, not as SQL NULL.
  const std::vector<Case> cases = {
      {std::nullopt, R"({"approved_by":"boss"})"},
      {Json::object(), R"({"approved_by":"boss"})"},
      // A caller's own "approved_by" cannot stand in for the real approver.
      {Json{{"z", 1}, {"approved_by", "mallory"}}, R"({"approved_by":"boss","z":1})"},
      {Json::array({1, 2}), "[1,2]"},
      {Json("نص"), R"("نص")"},
      {Json(nullptr), "null"},
      {Json(17), "17"},
      {Json(false), "false"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    // The running number fills the last place, which keeps the hash at 64 and the request value at
    // 32 characters. Up to ten cases get distinct values; an eleventh would repeat the digit of
    // the first.
    auto id = open_approval(std::string(63, 'f') + std::to_string(n % 10));
    Approval approval{"boss", std::string(31, 'a') + std::to_string(n % 10), id};
    auto done = audit(conn(), clock_.now(), user(approval), "x.y", "x", n, std::nullopt, c.after);
    ASSERT_TRUE(done) << done.error().text();
    // Two layers: the outer result says whether the query worked, the inner optional whether the
    // column is NULL.
    auto stored = conn().one<std::optional<std::string>>("SELECT after FROM audit_log WHERE entity_id = ?1",
                                                         std::to_string(n));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, c.stored) << "case " << n;
  }
  EXPECT_TRUE(verify_audit(conn()));
}

TEST_F(AuditTest, TriggersRefuseUpdateAndDeleteAs422WithTheirMessage) {
  append_lines(2);
  for (std::string_view change : {"UPDATE audit_log SET actor = 'mallory' WHERE seq = 1",
                                  "DELETE FROM audit_log WHERE seq = 2", "DELETE FROM audit_log"}) {
    auto refused = conn().execute(change);
    ASSERT_FALSE(refused) << change;
    // The trigger's failure reaches the program as a SQLite error; from_sqlite_error has to turn
    // it into a 422 and keep the trigger's text. The check looks for a part of the message, so
    // other words around it do not matter.
    ApiError error = from_sqlite_error(refused.error());
    EXPECT_EQ(error.status(), 422u) << change;
    EXPECT_NE(error.message().find("audit_log is append-only"), std::string::npos) << error.message();
  }
  EXPECT_EQ(count_lines(), 2);
  // The refused statements must leave the rows as they were, not just report an error.
  EXPECT_EQ(*conn().one<std::string>("SELECT actor FROM audit_log WHERE seq = 1"), "user0");
  EXPECT_TRUE(verify_audit(conn()));
}

TEST_F(AuditTest, ReadAuditRowRefusesColumnsOfAnotherType) {
  const std::string good = "1, 'at', 'actor', 'device', 'action', 'entity', 'id', NULL, '{}', 'p', 'h'";
  // Selecting literals builds a row without touching audit_log, so column types can be tried that
  // the table itself would not accept.
  auto stmt = conn().prepare("SELECT " + good);
  // The step must come first: row() has values to read only after a step that found a row.
  ASSERT_TRUE(stmt && *stmt->step());
  auto line = read_audit_row(stmt->row());
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->before.has_value());
  EXPECT_EQ(line->after, "{}");

  // Each string spoils one column: a text seq, a numeric entity_id, a numeric before, and a NULL
  // hash. NULL is accepted for before and after, as the good row shows, but not for the hash.
  for (std::string bad : {"'1', 'at', 'actor', 'device', 'action', 'entity', 'id', NULL, NULL, 'p', 'h'",
                          "1, 'at', 'actor', 'device', 'action', 'entity', 7, NULL, NULL, 'p', 'h'",
                          "1, 'at', 'actor', 'device', 'action', 'entity', 'id', 3, NULL, 'p', 'h'",
                          "1, 'at', 'actor', 'device', 'action', 'entity', 'id', NULL, NULL, 'p', NULL"}) {
    auto wrong = conn().prepare("SELECT " + bad);
    ASSERT_TRUE(wrong && *wrong->step());
    auto read = read_audit_row(wrong->row());
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().code, SQLITE_MISMATCH) << bad;
  }
}

TEST_F(AuditTest, AuditLogExistsOnlyWhenTheTableDoes) {
  EXPECT_EQ(audit_log_exists(conn()), true);
  // Opened without building the schema, so this database has no audit_log table.
  auto bare = open_conn(dir_.file("bare.db"));
  EXPECT_EQ(audit_log_exists(bare), false);
}

TEST_F(AuditTest, VerifiedHeadFromThePoolAndTheServerState) {
  append_lines(3);
  // The reference taken over the fixture's own connection; the head read through the pool and the
  // one read through the server state must both equal it.
  auto expected = verify_audit(conn());
  ASSERT_TRUE(expected);
  auto db = Db::open_pool(path_, PoolSettings{.max_size = 2});
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(verified_audit_head(*db), *expected);
  ServerState state{*db, dir_.file("backups"), std::make_shared<TestClock>(clock_.now()), nullptr};
  EXPECT_EQ(verified_audit_head(state), *expected);
}

TEST_F(AuditTest, ConcurrentAuditedWritersNeverShareASeqOrBreakTheChain) {
  auto db = Db::open_pool(path_, PoolSettings{.max_size = 4});
  ASSERT_TRUE(db) << db.error().text();
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it. Everything else is captured by reference
    // and outlives the threads, since they are joined before the test returns.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        // Two writers that extended the same head would claim the same seq and prev_hash. Finding
        // the head and inserting the new line must therefore fall inside one write, which
        // write_now provides around audit().
        auto done = write_now(*db, [&](sql::Connection& c) {
          // Gives each line its own entity id: thread 3 at i = 39 writes 3039. The ranges stay
          // apart as long as a thread writes at most 1000 lines.
          return audit(c, clock_.now(), user(), "sale.create", "sale", t * 1000 + i, std::nullopt, Json{{"i", i}});
        });
        // Counted here and checked after the join, which keeps the assertions on the main thread.
        if (!done) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // 4 threads with 40 lines each make 160; a lost or doubled write would change the count even if
  // the chain still verified.
  EXPECT_EQ(count_lines(), kThreads * kLinesEach);
  auto head = verify_audit(conn());
  EXPECT_TRUE(head) << head.error().text();
}

// A chain of five lines written by the program, then changed with raw SQL
// on a connection of its own, as someone editing the file would.
struct TamperCase {
  // Also becomes the last part of the test's name, so it has to be unique and made of letters,
  // digits or underscores.
  std::string name;
  // Gets the raw connection and the lines as they were before the change, with seq 1 at index 0.
  std::function<void(sql::Connection&, const std::vector<AuditEntry>&)> tamper;
  std::optional<AuditChainError> fault;  // none: the chain still verifies
};

// Takes a whole script, since the cases join the trigger drops and several edits in one string. A
// failed ASSERT here leaves this function, not the calling test.
void run(sql::Connection& raw, const std::string& sql) {
  auto done = raw.exec(sql);
  ASSERT_TRUE(done) << sql << ": " << done.error().describe();
}

// Stores a line as given, hash and all.
void insert_line(sql::Connection& raw, const AuditEntry& e) {
  auto done = raw.execute(
      "INSERT INTO audit_log (seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      e.seq, e.at, e.actor, e.device, e.action, e.entity, e.entity_id, e.before, e.after, e.prev_hash, e.hash);
  ASSERT_TRUE(done) << done.error().describe();
}

// Inherits SetUp, so each case starts from its own new database and can damage it freely.
class AuditTamper : public AuditTest, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(AuditTamper, VerificationNamesTheFirstBadLine) {
  append_lines(5);
  auto original = read_all(conn());
  conn_.reset();  // the program lets go of the file

  {
    // The inner block closes this connection before verification opens another, so the verifier
    // reads what is in the file.
    auto raw = open_conn(path_);
    GetParam().tamper(raw, original);
  }

  auto reopened = open_conn(path_);
  auto fault = chain_fault(reopened);
  if (!GetParam().fault) {
    // Reading fault in the message is sound: gtest evaluates the streamed part only when the
    // expectation fails, and then fault is set.
    EXPECT_FALSE(fault) << "seq " << fault->seq;
    return;
  }
  ASSERT_TRUE(fault) << "tampering went unnoticed";
  EXPECT_EQ(fault->kind, GetParam().fault->kind);
  EXPECT_EQ(fault->seq, GetParam().fault->seq);
}

using Kind = AuditChainError::Kind;

// A line whose content, hash or link does not fit is Broken at its own seq. A missing line is a
// Gap at the first missing number, not at the line found in its place: with seq 3 deleted the
// verifier meets 4 while it expects 3, and reports Gap 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuditTamper,
    ::testing::Values(
        TamperCase{"ChangedActor",
                   [](auto& raw, auto&) {
                     // The stored hash is left alone, so the digest computed over the new actor no
                     // longer matches it.
                     run(raw, std::string(kDropTriggers) + "UPDATE audit_log SET actor = 'mallory' WHERE seq = 2;");
                   },
                   AuditChainError{Kind::Broken, 2}},
        TamperCase{"AbsentAfterMadeNull",
                   [](auto& raw, auto&) {
                     // These lines were written without an after. The text null is a present value
                     // and hashes differently from SQL NULL, even though both could be read as
                     // "nothing".
                     run(raw, std::string(kDropTriggers) + "UPDATE audit_log SET after = 'null' WHERE seq = 1;");
                   },
                   AuditChainError{Kind::Broken, 1}},
        TamperCase{"UpperCaseStoredHash",
                   [](auto& raw, auto&) {
                     run(raw, std::string(kDropTriggers) + "UPDATE audit_log SET hash = upper(hash) WHERE seq = 4;");
                   },
                   AuditChainError{Kind::Broken, 4}},
        TamperCase{"DeletedMiddleLine",
                   [](auto& raw, auto&) {
                     run(raw, std::string(kDropTriggers) + "DELETE FROM audit_log WHERE seq = 3;");
                   },
                   AuditChainError{Kind::Gap, 3}},
        TamperCase{"DeletedFirstLine",
                   [](auto& raw, auto&) {
                     // A chain has to begin at seq 1; it cannot simply start at the lowest line
                     // present.
                     run(raw, std::string(kDropTriggers) + "DELETE FROM audit_log WHERE seq = 1;");
                   },
                   AuditChainError{Kind::Gap, 1}},
        // Dropping the newest lines leaves a shorter valid chain: only a head
        // kept elsewhere (day close, backup) shows it.
        TamperCase{"DeletedNewestLine",
                   [](auto& raw, auto&) {
                     run(raw, std::string(kDropTriggers) + "DELETE FROM audit_log WHERE seq = 5;");
                   },
                   std::nullopt},
        TamperCase{"SwappedTwoLines",
                   [](auto& raw, auto&) {
                     run(raw, std::string(kDropTriggers) +
                                  "UPDATE audit_log SET seq = -2 WHERE seq = 2;"
                                  "UPDATE audit_log SET seq = 2 WHERE seq = 4;"
                                  "UPDATE audit_log SET seq = 4 WHERE seq = -2;");
                   },
                   AuditChainError{Kind::Broken, 2}},
        TamperCase{"SwappedContentKeepingChainFields",
                   [](auto& raw, auto&) {
                     // append_lines gave seq 2 the actor user1 and seq 3 user2; this exchanges
                     // just those two. Numbers, links and stored hashes all still agree with each
                     // other, so recomputing the digest is what finds it.
                     run(raw, std::string(kDropTriggers) +
                                  "UPDATE audit_log SET actor = CASE seq WHEN 2 THEN 'user2' ELSE 'user1' END "
                                  "WHERE seq IN (2, 3);");
                   },
                   AuditChainError{Kind::Broken, 2}},
        // A forger who knows the hash layout still cannot splice a line in
        // without the right predecessor.
        TamperCase{"ForgedLineWithRecomputedHashButWrongPrevHash",
                   [](auto& raw, auto& lines) {
                     run(raw, std::string(kDropTriggers) + "DELETE FROM audit_log WHERE seq = 3;");
                     AuditEntry forged = lines[2];
                     forged.actor = "mallory";
                     forged.prev_hash = std::string(GENESIS_HASH);
                     forged.hash = audit_hash(forged.prev_hash, 3, forged);
                     insert_line(raw, forged);
                   },
                   AuditChainError{Kind::Broken, 3}},
        TamperCase{"ForgedLineWithRightPrevHashBreaksItsSuccessor",
                   [](auto& raw, auto& lines) {
                     run(raw, std::string(kDropTriggers) + "DELETE FROM audit_log WHERE seq = 3;");
                     AuditEntry forged = lines[2];
                     forged.actor = "mallory";
                     forged.hash = audit_hash(forged.prev_hash, 3, forged);
                     insert_line(raw, forged);
                   },
                   AuditChainError{Kind::Broken, 4}},
        // No trigger needs dropping for an INSERT behind the program's back.
        TamperCase{"AppendedForgeryWithWrongPrevHash",
                   [](auto& raw, auto& lines) {
                     AuditEntry forged = lines[4];
                     forged.seq = 6;
                     forged.prev_hash = lines[3].hash;
                     forged.hash = audit_hash(forged.prev_hash, 6, forged);
                     insert_line(raw, forged);
                   },
                   AuditChainError{Kind::Broken, 6}},
        TamperCase{"AppendedLineAfterAGap",
                   [](auto& raw, auto& lines) {
                     AuditEntry next = lines[4];
                     next.seq = 7;
                     // Link and digest are both right for a line that follows seq 5, so the
                     // missing number 6 is the one thing wrong.
                     next.prev_hash = lines[4].hash;
                     next.hash = audit_hash(next.prev_hash, 7, next);
                     insert_line(raw, next);
                   },
                   AuditChainError{Kind::Gap, 6}}),
    [](const auto& info) { return info.param.name; });

// One byte of the database file flipped on disk: no SQL, no trigger.
TEST_F(AuditTest, TamperFlippedByteInTheFileBreaksTheChainAtThatLine) {
  append_lines(2);
  {
    auto tx = testing::BareTransaction::begin(conn());
    ASSERT_TRUE(tx);
    // Two lines come before it, so the marker is the actor of seq 3, and two more lines follow to
    // show that the fault is placed at the changed line and not at the end.
    ASSERT_TRUE(append_audit(conn(), content("marker-actor-q7")));
    ASSERT_TRUE(tx->commit());
  }
  append_lines(2, "later");
  // Move everything from the WAL into the main file, then let go of it.
  ASSERT_TRUE(conn().exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  // The connection must be closed before the file is read and rewritten outside SQLite.
  conn_.reset();

  std::string bytes;
  {
    std::ifstream in(path_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto at = bytes.find("marker-actor-q7");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find("marker-actor-q7", at + 1), std::string::npos) << "the marker must be unique";
  // The marker is 15 bytes long, so offset 14 is its last character, the 7. Replacing one byte by
  // another keeps all lengths and offsets in the file, and SQLite still reads the row.
  bytes[at + 14] = '8';
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  auto reopened = open_conn(path_);
  // Shows that the changed byte belongs to the live row and that SQLite itself returns it without
  // complaint; the hash chain is what notices.
  EXPECT_EQ(*reopened.one<std::string>("SELECT actor FROM audit_log WHERE seq = 3"), "marker-actor-q8");
  auto fault = chain_fault(reopened);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, Kind::Broken);
  EXPECT_EQ(fault->seq, 3);
}


// A chain of several batches, so lines are hashed by the worker threads:
// whatever batch or worker a bad line lands in, the answer is the first bad
// line in chain order, as when every line is checked in turn.
TEST_F(AuditTest, LongChainNamesTheFirstBadLineWhicheverBatchItIsIn) {
  const std::int64_t n = static_cast<std::int64_t>(AUDIT_VERIFY_BATCH);
  // Three full batches and a short one of 7 lines. The positions used below suppose batches of at
  // least 100 lines: n + 100 must still lie in the second batch, which runs from n + 1 to 2n.
  const std::int64_t last = 3 * n + 7;
  append_lines(static_cast<int>(last));
  // The stored hash of the newest line, read before any change; a verification that finds no fault
  // must return it.
  const std::string head = *conn().one<std::string>("SELECT hash FROM audit_log ORDER BY seq DESC LIMIT 1");
  // The cases copy the main database file alone, so all lines have to be moved out of the WAL
  // first.
  ASSERT_TRUE(conn().exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  conn_.reset();

  auto s = [](std::int64_t seq) { return std::to_string(seq); };
  auto edit = [&](std::int64_t seq) { return "UPDATE audit_log SET actor = 'mallory' WHERE seq = " + s(seq) + ";"; };
  auto drop = [&](std::int64_t seq) { return "DELETE FROM audit_log WHERE seq = " + s(seq) + ";"; };
  // Overwrites the stored link of a line and leaves its content and hash as they were.
  auto relink = [&](std::int64_t seq) {
    return "UPDATE audit_log SET prev_hash = '" + std::string(GENESIS_HASH) + "' WHERE seq = " + s(seq) + ";";
  };
  // A table without STRICT, where a text column can hold a blob.
  const std::string loose =
      "CREATE TABLE loose AS SELECT * FROM audit_log ORDER BY seq; DROP TABLE audit_log;"
      "ALTER TABLE loose RENAME TO audit_log;";
  // Works after loose has replaced the table. A blob in actor makes the row unreadable for
  // read_audit_row, which is an SQL error and not a chain fault.
  auto blob = [&](std::int64_t seq) { return "UPDATE audit_log SET actor = x'00' WHERE seq = " + s(seq) + ";"; };

  struct Case {
    // Runs after the triggers are dropped; when empty, the copy is verified exactly as it was
    // written.
    std::string name;
    std::string sql;
    std::optional<AuditChainError> fault;  // none: verifies to the head, unless sql_error
    // Looked at before fault, so a case that sets it leaves fault empty without meaning that the
    // chain verifies.
    bool sql_error = false;
  };
  // The earliest trouble in chain order has to win, whatever its sort. With edits at 2n - 10 and n
  // + 20 the answer is n + 20, although the other edit comes first in the script. An edit at n + 5
  // is reported ahead of an unreadable line at 2n + 3, while an unreadable line at n + 5 hides the
  // edit at n + 10 behind an SQL error.
  const std::vector<Case> cases = {
      {"untouched", "", std::nullopt},
      {"first line", edit(1), AuditChainError{Kind::Broken, 1}},
      {"last line of the first batch", edit(n), AuditChainError{Kind::Broken, n}},
      {"first line of the second batch", edit(n + 1), AuditChainError{Kind::Broken, n + 1}},
      {"middle of the second batch", edit(n + n / 2), AuditChainError{Kind::Broken, n + n / 2}},
      {"last line", edit(last), AuditChainError{Kind::Broken, last}},
      {"two lines of one batch, the later first in the text", edit(2 * n - 10) + edit(n + 20),
       AuditChainError{Kind::Broken, n + 20}},
      {"an edit before a gap in a later batch", edit(n + 5) + drop(2 * n + 50), AuditChainError{Kind::Broken, n + 5}},
      {"a gap before an edit in the same batch", drop(n + 5) + edit(n + 100), AuditChainError{Kind::Gap, n + 5}},
      {"a gap at a batch boundary", drop(n + 1), AuditChainError{Kind::Gap, n + 1}},
      {"a broken link before an edit", edit(n + 100) + relink(n + 50), AuditChainError{Kind::Broken, n + 50}},
      {"an edit before an unreadable line", loose + edit(n + 5) + blob(2 * n + 3), AuditChainError{Kind::Broken, n + 5}},
      {"an unreadable line before an edit", loose + blob(n + 5) + edit(n + 10), std::nullopt, true},
  };

  int index = 0;
  // A failed ASSERT returns from this lambda alone, so the remaining cases still run.
  auto check = [&](const Case& c) {
    const std::string copy = dir_.file("case-" + std::to_string(index++) + ".db");
    // Each case damages a copy of its own, so the long chain is written once and stays intact for
    // the next case.
    std::filesystem::copy_file(path_, copy);
    auto raw = open_conn(copy);
    if (!c.sql.empty()) run(raw, std::string(kDropTriggers) + c.sql);
    auto verified = verify_audit(raw);
    if (c.sql_error) {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().kind, DbError::Kind::Sql) << verified.error().text();
      EXPECT_EQ(verified.error().sqlite.code, SQLITE_MISMATCH);
    } else if (!c.fault) {
      ASSERT_TRUE(verified) << verified.error().text();
      EXPECT_EQ(*verified, head);
    } else {
      ASSERT_FALSE(verified) << "tampering went unnoticed";
      ASSERT_EQ(verified.error().kind, DbError::Kind::Audit) << verified.error().text();
      EXPECT_EQ(verified.error().audit.kind, c.fault->kind);
      EXPECT_EQ(verified.error().audit.seq, c.fault->seq);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

}  // namespace
}  // namespace dremo

namespace dremo {
namespace {

// A verification continued from a head verified earlier reads the known
// head line and the lines after it: it gives what a whole verification
// gives for them, and trusts the lines it verified before.
struct SinceCase {
  std::string name;
  std::string tamper;  // SQL run after the head at seq 5 was verified and three lines more were added
  // When empty, verification must succeed and reach the newest line, seq 8.
  std::optional<AuditChainError> fault;
};

class AuditSince : public AuditTest, public ::testing::WithParamInterface<SinceCase> {};

TEST_P(AuditSince, ChecksTheKnownHeadAndEveryLineAfterIt) {
  append_lines(5);
  // Gives seq and hash together, since continuing later needs both: the seq to find the known
  // line, the hash to compare it with. verify_audit returns the hash alone.
  auto known = verify_audit_chain(conn());
  ASSERT_TRUE(known);
  EXPECT_EQ(known->seq, 5);
  EXPECT_EQ(known->hash, *verify_audit(conn()));
  // With nothing added since, the known head comes back unchanged.
  auto unchanged = verify_audit_since(conn(), *known);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->seq, 5);
  EXPECT_EQ(unchanged->hash, known->hash);

  append_lines(3, "later");
  // Runs after known was taken, so that value still describes the lines as they were before the
  // change.
  if (!GetParam().tamper.empty()) run(conn(), std::string(kDropTriggers) + GetParam().tamper);
  auto since = verify_audit_since(conn(), *known);
  if (!GetParam().fault) {
    ASSERT_TRUE(since) << since.error().text();
    // Five lines before the known head was taken and three after it.
    EXPECT_EQ(since->seq, 8);
    EXPECT_EQ(since->hash, read_all(conn()).back().hash);
    return;
  }
  ASSERT_FALSE(since) << "tampering went unnoticed";
  ASSERT_EQ(since.error().kind, DbError::Kind::Audit);
  EXPECT_EQ(since.error().audit.kind, GetParam().fault->kind);
  EXPECT_EQ(since.error().audit.seq, GetParam().fault->seq);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuditSince,
    ::testing::Values(
        SinceCase{"LinesAddedSince", "", std::nullopt},
        SinceCase{"ChangedLineAfterTheHead", "UPDATE audit_log SET actor = 'mallory' WHERE seq = 7;",
                  AuditChainError{AuditChainError::Kind::Broken, 7}},
        SinceCase{"ChangedContentOfTheHeadLine", "UPDATE audit_log SET actor = 'mallory' WHERE seq = 5;",
                  AuditChainError{AuditChainError::Kind::Broken, 5}},
        SinceCase{"HeadLineRehashedAndRelinked",
                  "UPDATE audit_log SET hash = 'x' WHERE seq = 5; UPDATE audit_log SET prev_hash = 'x' WHERE seq = 6;",
                  AuditChainError{AuditChainError::Kind::Broken, 5}},
        SinceCase{"HeadLineGone", "DELETE FROM audit_log WHERE seq = 5;",
                  AuditChainError{AuditChainError::Kind::Gap, 5}},
        SinceCase{"LineAfterTheHeadGone", "DELETE FROM audit_log WHERE seq = 6;",
                  AuditChainError{AuditChainError::Kind::Gap, 6}},
        // Verified before: not read again.
        SinceCase{"LineBeforeTheHeadIsTrusted", "UPDATE audit_log SET actor = 'mallory' WHERE seq = 2;",
                  std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dremo
