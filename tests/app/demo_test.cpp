// `--demo` on the real program: the seeded shop, the printed lines, and a
// database that already has accounts left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <regex>

#include "platform/audit.h"
#include "platform/sqlite.h"
#include "process.h"
#include "temp_dir.h"

namespace dremo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The server program runs as a child process with --demo, is stopped once it listens, and leaves a
// database file that the tests open directly. The two captured output streams travel together in
// one value, since the generated passwords appear only in the printed text. The data folder
// decides the case: a new one is seeded, a used one is left as it was.
struct Started {
  std::string out;
  std::string err;
};

// Port 0 lets the system pick a free port. The New York zone differs from the +03:00 expected in
// the data, so a timestamp taken from the machine's zone would show. Output is collected after the
// exit, when it is complete.
Started run_demo(const TempDir& dir, const fs::path& data) {
  Child server(DREMO_SERVER_BIN, {"--demo"},
               {{"DREMO_DATA_DIR", data.string()}, {"DREMO_BIND", "127.0.0.1:0"}, {"TZ", "America/New_York"}},
               dir.path());
  EXPECT_TRUE(server.wait_for_stdout("listening", 30s)) << server.err();
  server.signal(SIGINT);
  EXPECT_EQ(server.wait(20s), 0);
  return {server.out(), server.err()};
}

// `table` is pasted into the SQL, so callers may append a WHERE clause. A failed query gives -1,
// which matches no expected count.
std::int64_t count(sql::Connection& db, const std::string& table) {
  return db.one<std::int64_t>("SELECT count(*) FROM " + table).value_or(-1);
}

TEST(DemoData, SeedsTheWholeShopOnceAndPrintsFreshPasswords) {
  TempDir dir;
  auto first = run_demo(dir, dir / "a");
  std::smatch m;
  // Group 1 is the manager's password, five letters and three digits; groups 2 and 3 are the
  // employee's name and a password of four letters and three digits.
  std::regex loaded(R"(^Demo data loaded\. Manager: admin / ([a-z]{5}[0-9]{3})  Employee: ([a-z]+) / ([a-z]{4}[0-9]{3})\n)");
  ASSERT_TRUE(std::regex_search(first.out, m, loaded)) << first.out;
  // Copied out because `m` is filled again from the second run.
  std::string manager_password = m[1];
  std::string employee = m[2];
  std::string employee_password = m[3];

  auto db = sql::Connection::open((dir / "a" / "dremo.db").string());
  ASSERT_TRUE(db);
  for (auto [table, expected] : std::vector<std::pair<std::string, std::int64_t>>{
           {"users", 5}, {"people", 5}, {"customers", 5}, {"debts", 5}, {"payments", 3}, {"items", 7},
           {"stock_moves", 7}, {"phones", 3}, {"audit_log", 1}}) {
    EXPECT_EQ(count(*db, table), expected) << table;
  }
  EXPECT_EQ(count(*db, "payments WHERE receipt_no = id"), 3);
  EXPECT_EQ(db->one<std::string>("SELECT value FROM meta WHERE key = 'shop_name'").value_or(""),
            "Dremo Vevud (تجريبي)");
  EXPECT_EQ(db->one<std::string>("SELECT value FROM meta WHERE key = 'sample_staff'").value_or(""), "kept");
  // The offset is +03:00 whatever the machine's zone.
  EXPECT_EQ(count(*db, "items WHERE created_at NOT LIKE '%T10:00:00+03:00'"), 0);
  EXPECT_EQ(count(*db, "debts WHERE created_at NOT LIKE '%T12:00:00+03:00'"), 0);
  EXPECT_TRUE(verify_audit(*db).has_value());

  // Passwords are stored only hashed, and the printed ones match.
  auto hash_of = [&](const std::string& user) {
    return db->one<std::string>("SELECT password_hash FROM users WHERE username = ?1", user).value_or("");
  };
  // libsodium returns 0 when the password matches the hash.
  EXPECT_EQ(crypto_pwhash_str_verify(hash_of("admin").c_str(), manager_password.data(), manager_password.size()), 0);
  EXPECT_EQ(crypto_pwhash_str_verify(hash_of(employee).c_str(), employee_password.data(), employee_password.size()),
            0);
  EXPECT_EQ(count(*db, "users WHERE password_hash NOT LIKE '$argon2id$v=19$m=19456,t=2,p=1$%'"), 0);

  // Another shop gets other passwords: nothing is compiled in.
  auto second = run_demo(dir, dir / "b");
  ASSERT_TRUE(std::regex_search(second.out, m, loaded)) << second.out;
  EXPECT_NE(m[1].str(), manager_password);
}

TEST(DemoData, DatabaseWithAccountsIsLeftAlone) {
  TempDir dir;
  // Only the database it leaves behind matters here; the printed text is not used.
  run_demo(dir, dir / "a");
  auto again = run_demo(dir, dir / "a");
  // Says how to get passwords again, since they were printed only once.
  EXPECT_TRUE(again.out.starts_with("Database is not empty; demo data not loaded. Its demo passwords were printed "
                                    "once, when they were loaded; for new ones, stop the server and start it with "
                                    "--demo on an empty data folder (delete this one, or point DREMO_DATA_DIR at a "
                                    "new one).\n"))
      << again.out;
  auto db = sql::Connection::open((dir / "a" / "dremo.db").string());
  // The same counts as after a single seeding, so the second start added neither accounts nor an
  // audit line.
  EXPECT_EQ(count(*db, "users"), 5);
  EXPECT_EQ(count(*db, "audit_log"), 1);
}

}  // namespace
}  // namespace dremo::testing
