// Backup copies and the weekly reminders over real HTTP: the list, a copy
// taken on demand and replayed by its key, the download byte for byte with
// the name rule as a table of hostile names that exist on disk, the stamp a
// download leaves, the reminders' calendar days, and all of it while the
// clock guard locks writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "admin_fixture.h"
#include "log_capture.h"
#include "parallel.h"
#include "raw_client.h"

namespace dremo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AdminBackups : public AdminFixture {
 protected:
  fs::path dir() const { return server.state().backups_dir; }

  // Creates missing parent folders, so a file can be laid down after remove_all or in a folder of
  // its own, as inner/deep.db below. Binary mode keeps the bytes as given.
  void put_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Sorted, because a directory is walked in no set order. The error code makes a missing folder
  // read as an empty one, and entries inside subfolders are not listed.
  std::vector<std::string> names_on_disk() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir(), ec)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(AdminBackups, EmptyOrMissingFolderListsNothing) {
  fs::remove_all(dir());
  EXPECT_EQ(get("/api/admin/backups", admin).json(), Json::array());
  fs::create_directories(dir());
  EXPECT_EQ(get("/api/admin/backups", admin).json(), Json::array());
}

// The times are chosen so that newest first (notes.txt, sub, old.db) matches neither the order of
// creation nor that of the names.
TEST_F(AdminBackups, ListsEveryEntryNewestFirstExceptFailedCopies) {
  fs::remove_all(dir());
  put_file(dir() / "old.db", "12345");
  put_file(dir() / "notes.txt", "ab");
  put_file(dir() / "dremo-20260601-090000-manual.db.failed", "bad");
  fs::create_directories(dir() / "sub");
  auto base = fs::file_time_type::clock::now();
  fs::last_write_time(dir() / "old.db", base - 3h);
  fs::last_write_time(dir() / "sub", base - 2h);
  fs::last_write_time(dir() / "notes.txt", base - 1h);

  auto reply = get("/api/admin/backups", supervisor);
  ASSERT_EQ(reply.status, 200);
  auto list = nlohmann::ordered_json::parse(reply.body);
  ASSERT_EQ(list.size(), 3u) << reply.body;
  std::vector<std::string> keys;
  for (auto& [key, value] : list[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bytes", "file", "modified"}));
  EXPECT_EQ(list[0]["file"], "notes.txt");
  EXPECT_EQ(list[0]["bytes"], 2);
  EXPECT_EQ(list[1]["file"], "sub");
  EXPECT_EQ(list[1]["bytes"], 0);
  EXPECT_EQ(list[2]["file"], "old.db");
  EXPECT_EQ(list[2]["bytes"], 5);
  // The text is the file time itself, in RFC 3339 with the local offset.
  auto modified = parse_rfc3339(list[2]["modified"].get<std::string>());
  ASSERT_TRUE(modified);
  // File times count from an epoch of their own, so they go through to_sys before being compared.
  // The comparison is between instants, which leaves out the offset the text is written in.
  auto on_disk = std::chrono::file_clock::to_sys(fs::last_write_time(dir() / "old.db"));
  EXPECT_EQ(modified->instant, std::chrono::time_point_cast<Nanos>(on_disk));
}

TEST_F(AdminBackups, CreatedCopyDownloadsByteForByteAndStampsTheCopy) {
  ASSERT_EQ(server.send("PUT", "/api/shop", admin, Json{{"name", "متجر"}}).status, 200);
  LogCapture log;
  auto made = post("/api/admin/backups", supervisor);
  ASSERT_EQ(made.status, 200) << made.body;
  auto answer = nlohmann::ordered_json::parse(made.body);
  std::vector<std::string> keys;
  for (auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"audit_head", "bytes", "file"}));
  const std::string file = answer["file"];
  EXPECT_TRUE(file.starts_with("dremo-") && file.ends_with("-manual.db")) << file;
  auto head = server.scalar<std::string>("SELECT hash FROM audit_log ORDER BY seq DESC LIMIT 1");
  EXPECT_EQ(answer["audit_head"], short_head(head));
  EXPECT_EQ(answer["bytes"], fs::file_size(dir() / file));
  EXPECT_TRUE(log.contains("INFO dremo_server: manual backup path=" + (dir() / file).string())) << log.text();
  // Making a copy leaves no stamp; only the download further down sets it.
  EXPECT_FALSE(meta("last_backup_copy"));

  // The clock moves on so that the stamp checked below can only be the time of the download, not
  // that of the copy.
  server.clock().advance(5min);
  auto download = get("/api/admin/backups/" + file, supervisor);
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.header("content-type"), "application/octet-stream");
  EXPECT_EQ(download.header("content-disposition"), "attachment; filename=\"" + file + "\"");
  EXPECT_EQ(download.body.size(), answer["bytes"].get<std::size_t>());
  EXPECT_EQ(download.body, read_file(dir() / file));
  EXPECT_EQ(meta("last_backup_copy"), server.clock().now().rfc3339());
  EXPECT_TRUE(log.contains("backup copy downloaded file=\"" + file + "\"")) << log.text();

  // Downloading marks the backup reminder exactly like marking it by hand.
  auto backup = get("/api/reminders", supervisor).json()["backup"];
  EXPECT_EQ(backup, Json({{"days", 0}, {"due", false}, {"last", server.clock().now().rfc3339()}}));
}

TEST_F(AdminBackups, BinaryFileOfAnyAllowedNameDownloadsUnchanged) {
  std::string bytes;
  // 7919 is odd, so every run of 256 bytes holds each value once, zero and line ends included; it
  // starts 0, 239, 222. The largest product, 299,999 times 7919, is about 2.4 billion and still
  // fits in 32 unsigned bits.
  for (std::uint32_t i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>((i * 7919u) % 256u));
  put_file(dir() / "Shop_copy-2.old.db", bytes);
  auto reply = get("/api/admin/backups/Shop_copy-2.old.db", admin);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, bytes);
  // Also when the client offers gzip.
  auto zipped = server.call({.path = "/api/admin/backups/Shop_copy-2.old.db",
                             .headers = {"authorization: Bearer " + admin.token},
                             .decode_gzip = true});
  EXPECT_EQ(zipped.body, bytes);
}

TEST_F(AdminBackups, NameRuleRefusesEveryOtherNameEvenWhenTheFileExists) {
  // The files laid down here are really there, so a 404 for their names has to come from the rule
  // and not from a missing file.
  put_file(dir() / "x.DB", "upper");
  put_file(dir() / ".db", "bare");
  put_file(dir() / ".old.db", "hidden");
  put_file(dir() / "a b.db", "blank");
  put_file(dir() / "نسخة.db", "arabic");
  put_file(dir() / "a..db", "dots");
  put_file(dir() / "a\\b.db", "backslash");
  put_file(dir() / "a:b.db", "colon");
  put_file(dir() / "a%b.db", "percent");
  put_file(dir() / "x.db.failed", "failed");
  put_file(dir() / "inner" / "deep.db", "nested");
  fs::create_directories(dir() / "folder.db");
  // The name itself is acceptable, but following the link would send the live database.
  fs::create_symlink(server.state().db.db_path, dir() / "link.db");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a handler
  // that opened it before looking at the file type would hang the test.
  ASSERT_EQ(::mkfifo((dir() / "pipe.db").c_str(), 0600), 0);

  // Percent codes spell the names from above: a%25b.db is a%b.db, and ..%2Fdremo.db is ../dremo.db
  // with its slash hidden from the path. folder.db, link.db and pipe.db are well-formed names but
  // not plain files, and missing.db has nothing behind it. All get the same 404, so the answer
  // does not tell these reasons apart.
  const std::vector<std::string> names = {
      "x.DB", ".db", ".old.db", "a%20b.db", "%D9%86%D8%B3%D8%AE%D8%A9.db", "a..db", "a%5Cb.db", "a:b.db",
      "a%25b.db", "x.db.failed", "inner%2fdeep.db", "%2e%2e%2fdremo.db", "..%2Fdremo.db", "%2E%2E%2Fdremo.db",
      "folder.db", "link.db", "pipe.db", "missing.db", "x.db%00", "db",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    auto reply = get("/api/admin/backups/" + name, admin);
    EXPECT_EQ(reply.status, 404) << reply.body;
    if (reply.status == 404) {
      EXPECT_EQ(reply.json(), Json({{"error", kNotFound}}));
    }
    // Without the permission the name is never looked at.
    EXPECT_EQ(get("/api/admin/backups/" + name, employee).status, 403);
  }
  EXPECT_FALSE(meta("last_backup_copy"));
}

TEST_F(AdminBackups, SegmentThatIsNotUtf8IsRefusedBeforeThePermission) {
  // The byte 0xFF occurs in no valid UTF-8 text. The hex escape ends at the dot, which is no hex
  // digit, so the name is the letter a, that byte, then .db.
  put_file(dir() / "a\xff.db", "bytes");
  // Both accounts get the same 400, unlike the test above where the employee's 403 came first:
  // decoding the path happens before the permission is looked at.
  for (const auto* who : {&admin, &employee}) {
    auto reply = get("/api/admin/backups/a%FF.db", *who);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_NE(reply.header("content-type").value_or("").find("text/plain"), std::string::npos);
  }
  EXPECT_FALSE(meta("last_backup_copy"));
}

TEST_F(AdminBackups, PermissionTable) {
  put_file(dir() / "a.db", "a");
  auto no_backups = server.account("supervisor");
  // Takes the permission from the role, so it hits the fixture's supervisor too. The account
  // no_backups signed in before the change.
  server.exec("DELETE FROM role_permissions WHERE role = 'supervisor' AND perm = 'backups'");
  for (const auto* who : {&employee, &viewer, &no_backups}) {
    SCOPED_TRACE(who->username);
    EXPECT_EQ(get("/api/admin/backups", *who).json(), Json({{"error", kForbidden}}));
    EXPECT_EQ(get("/api/admin/backups/a.db", *who).status, 403);
    EXPECT_EQ(post("/api/admin/backups", *who).status, 403);
  }
  server.exec("INSERT INTO role_permissions (role, perm) VALUES ('employee', 'backups')");
  EXPECT_EQ(get("/api/admin/backups/a.db", employee).status, 200);
  EXPECT_EQ(server.call({.path = "/api/admin/backups"}).status, 401);
  EXPECT_EQ(names_on_disk(), std::vector<std::string>{"a.db"});
}

TEST_F(AdminBackups, CreationReplayedByItsKeyTakesOneCopy) {
  fs::remove_all(dir());
  auto first = post("/api/admin/backups", admin, {"idempotency-key: backup-key-1"});
  ASSERT_EQ(first.status, 200) << first.body;
  // Moved aside: a second copy under any name would show up.
  fs::rename(dir() / first.json()["file"].get<std::string>(), dir() / "first.db");

  // The answer is replayed from the first run: the same bytes, still naming a file that has been
  // moved away. Had the copy been taken again, a second name would stand beside first.db.
  auto again = post("/api/admin/backups", admin, {"idempotency-key: backup-key-1"});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("idempotent-replay"), "true");
  EXPECT_EQ(names_on_disk(), std::vector<std::string>{"first.db"});

  auto other = post("/api/admin/backups", admin, {"idempotency-key: backup-key-2"});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(names_on_disk().size(), 2u);
}

TEST_F(AdminBackups, CopiesTakenAtOnceAreEachWholeAndKeptApart) {
  // Leaves exactly one audit line, which is why the query for the hash below can do without an
  // order.
  ASSERT_EQ(server.send("PUT", "/api/shop", admin, Json{{"name", "متجر"}}).status, 200);
  fs::remove_all(dir());
  // Copies started within one second share their time in the name.
  auto replies = in_parallel(3, [&](int) { return post("/api/admin/backups", admin); });
  std::set<std::string> files;
  for (const auto& reply : replies) {
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto answer = reply.json();
    const std::string file = answer["file"];
    files.insert(file);
    EXPECT_EQ(answer["audit_head"], short_head(server.scalar<std::string>("SELECT hash FROM audit_log")));
    auto download = get("/api/admin/backups/" + file, admin);
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.body.size(), answer["bytes"].get<std::size_t>()) << file;
  }
  EXPECT_EQ(files.size(), 3u);
  // A std::set runs in sorted order, like names_on_disk. Equality also shows that no partial or
  // helper file stays behind in the folder.
  EXPECT_EQ(names_on_disk(), std::vector<std::string>(files.begin(), files.end()));
  for (const auto& file : files) {
    // Opening each copy as a database and reading the shop name back shows that its content is
    // usable, which the size alone would not.
    auto copy = sql::Connection::open((dir() / file).string());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->one<std::string>("SELECT value FROM meta WHERE key = 'shop_name'").value_or(""), "متجر") << file;
  }
}

// Neither route takes a body, yet each runs only once the request has
// arrived whole: a body cut short, garbled chunked framing or a declared
// length past the limit is refused and makes no copy and no mark.
TEST_F(AdminBackups, CopyAndMarkWaitForTheWholeRequest) {
  // The text in headers_and_body follows the last shared header, so each case ends the header
  // block with its own blank line.
  struct Framing {
    const char* name;
    std::string headers_and_body;
    bool hang_up;  // the client stops sending before the declared end
    const char* status_line;
  };
  // The first case declares 10 bytes and sends 3. In the third, a chunk of size 2 ends after ab,
  // and cd stands where the line end belongs. The 3,000,000 bytes are refused by their
  // declaration, as only 3 are ever sent. The whole request asks for the connection to be closed,
  // which gives read_all an end to read to.
  const std::vector<Framing> framings = {
      {"body cut short", "content-length: 10\r\n\r\nabc", true, "HTTP/1.1 400"},
      {"chunk size that is not hex", "transfer-encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", false,
       "HTTP/1.1 400"},
      {"chunk longer than its size", "transfer-encoding: chunked\r\n\r\n2\r\nabcdef\r\n0\r\n\r\n", false,
       "HTTP/1.1 400"},
      {"declared length past the limit", "content-length: 3000000\r\n\r\nabc", true, "HTTP/1.1 413"},
      {"a whole body, ignored", "content-length: 2\r\nconnection: close\r\n\r\n{}", false, "HTTP/1.1 200"},
  };
  for (const char* path : {"/api/admin/backups", "/api/reminders/backup"}) {
    for (const auto& f : framings) {
      SCOPED_TRACE(std::string(path) + ": " + f.name);
      auto copies = names_on_disk().size();
      auto mark = meta("last_backup_copy");
      // Stamps hold the time, so the clock moves a second to make a new mark differ from one
      // already stored.
      set_clock(server.clock().now().plus(std::chrono::seconds(1)));
      // A raw client is needed, since an ordinary HTTP client would not send broken framing.
      RawClient client(server.port());
      client.send(std::string("POST ") + path + " HTTP/1.1\r\nhost: x\r\nauthorization: Bearer " + admin.token +
                  "\r\ncontent-type: application/json\r\n" + f.headers_and_body);
      // Ends only the sending side; the answer can still be read. Otherwise the server could go on
      // waiting for the bytes that were declared.
      if (f.hang_up) client.stop_sending();
      std::string answer = client.read_all();
      EXPECT_TRUE(answer.starts_with(f.status_line)) << answer;
      bool whole = std::string_view(f.status_line).ends_with("200");
      // The folder grows by one only for the whole request to the backups path; marking the
      // reminder must not make a copy.
      EXPECT_EQ(names_on_disk().size(), copies + (whole && std::string_view(path) == "/api/admin/backups" ? 1 : 0));
      if (std::string_view(path) == "/api/reminders/backup") {
        EXPECT_EQ(meta("last_backup_copy") != mark, whole);
      }
    }
  }
}

TEST_F(AdminBackups, EverythingWorksWhileWritesAreLocked) {
  lock_clock();
  // The 423 proves that the guard is on; without it the successes below would show nothing.
  ASSERT_EQ(server.send("PUT", "/api/shop", admin, Json{{"name", "ب"}}).status, 423);
  auto made = post("/api/admin/backups", admin);
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string file = made.json()["file"];
  auto list = get("/api/admin/backups", admin).json();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["file"], file);
  EXPECT_EQ(get("/api/admin/backups/" + file, admin).status, 200);
  // The stamp is itself a write to meta, and it goes through while the shop update is refused.
  EXPECT_EQ(meta("last_backup_copy"), server.clock().now().rfc3339());
  EXPECT_EQ(post("/api/reminders/export", viewer).status, 200);
  EXPECT_EQ(meta("last_export"), server.clock().now().rfc3339());
}

TEST_F(AdminBackups, FailedStampSendsNoFile) {
  put_file(dir() / "a.db", "a");
  // The trigger aborts the insert of the stamp, so the test passes only if the stamp is stored
  // before the file is sent.
  server.exec("CREATE TRIGGER refuse_stamp BEFORE INSERT ON meta WHEN new.key = 'last_backup_copy' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto reply = get("/api/admin/backups/a.db", admin);
  EXPECT_NE(reply.status, 200);
  EXPECT_NE(reply.body, "a");
  EXPECT_FALSE(meta("last_backup_copy"));
}

// --- Reminders ---------------------------------------------------------------

using AdminReminders = AdminFixture;

TEST_F(AdminReminders, FreshShopCountsFromTheFirstAccount) {
  // The accounts were made at 2026-06-15T12:00:00+03:00.
  struct Case {
    std::string now;
    std::int64_t days;
    bool due;
  };
  // The count is of calendar dates, not of 24-hour spans: at midnight on 22 June only six and a
  // half days have passed since noon on the 15th, yet it is 7 and due. A clock before the first
  // account gives 0, not -5.
  const std::vector<Case> cases = {
      {"2026-06-15T23:59:00+03:00", 0, false},
      {"2026-06-21T23:59:00+03:00", 6, false},
      {"2026-06-22T00:00:00+03:00", 7, true},
      {"2026-07-15T08:00:00+03:00", 30, true},
      {"2026-06-10T08:00:00+03:00", 0, false},  // the clock stands before the first account
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    set_clock(*parse_rfc3339(c.now));
    auto answer = get("/api/reminders", admin).json();
    const Json entry = {{"days", c.days}, {"due", c.due}, {"last", nullptr}};
    EXPECT_EQ(answer, Json({{"backup", entry}, {"every_days", 7}, {"export", entry}}));
  }
}

TEST_F(AdminReminders, CalendarDaysFromTheStoredTextsInTheirOwnOffsets) {
  struct Case {
    std::string stored;
    std::string now;
    Json answer;
  };
  // The value of last is written out again from the parsed time: Z becomes +00:00 and .5 becomes
  // .500. In the second case the stored instant is 02:30 at +03:00, half an hour after now, and
  // still counts one day, since only the dates 14 and 15 are compared. A mark from a future date,
  // 20 June, counts 0 days but is still shown.
  const std::vector<Case> cases = {
      {"2026-06-15T23:50:00+03:00", "2026-06-16T00:10:00+03:00",
       {{"days", 1}, {"due", false}, {"last", "2026-06-15T23:50:00+03:00"}}},
      // Earlier instant by the calendar of each text: the 14th there, the 15th here.
      {"2026-06-14T23:30:00Z", "2026-06-15T02:00:00+03:00",
       {{"days", 1}, {"due", false}, {"last", "2026-06-14T23:30:00+00:00"}}},
      {"2026-06-09T12:00:00.5+03:00", "2026-06-15T12:00:00+03:00",
       {{"days", 6}, {"due", false}, {"last", "2026-06-09T12:00:00.500+03:00"}}},
      {"2026-06-08T12:00:00+03:00", "2026-06-15T12:00:00+03:00",
       {{"days", 7}, {"due", true}, {"last", "2026-06-08T12:00:00+03:00"}}},
      {"2026-05-16T09:00:00+03:00", "2026-06-15T12:00:00+03:00",
       {{"days", 30}, {"due", true}, {"last", "2026-05-16T09:00:00+03:00"}}},
      {"2026-06-20T09:00:00+03:00", "2026-06-15T12:00:00+03:00",
       {{"days", 0}, {"due", false}, {"last", "2026-06-20T09:00:00+03:00"}}},
      // Not a time: counted from the first account, made on 2026-06-15.
      {"last tuesday", "2026-06-23T12:00:00+03:00", {{"days", 8}, {"due", true}, {"last", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    server.exec(
        "INSERT INTO meta (key, value) VALUES ('last_export', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        c.stored);
    set_clock(*parse_rfc3339(c.now));
    EXPECT_EQ(get("/api/reminders", viewer).json()["export"], c.answer);
  }
}

TEST_F(AdminReminders, MarkAnswersTheFreshReminders) {
  // Ten days without a mark would make the export due, so the false below comes from the mark.
  set_clock(server.clock().now().plus(24h * 10));
  auto reply = post("/api/reminders/export", employee);
  ASSERT_EQ(reply.status, 200);
  const std::string now = server.clock().now().rfc3339();
  // The employee may not see the backup reminder and gets null for it, even in the answer to a
  // mark.
  EXPECT_EQ(reply.json(), Json({{"backup", nullptr},
                                {"every_days", 7},
                                {"export", {{"days", 0}, {"due", false}, {"last", now}}}}));
  EXPECT_EQ(reply.json(), get("/api/reminders", employee).json());
  EXPECT_EQ(server.count("audit_log"), 0);

  auto backup = post("/api/reminders/backup", supervisor);
  ASSERT_EQ(backup.status, 200);
  EXPECT_EQ(backup.json()["backup"], Json({{"days", 0}, {"due", false}, {"last", now}}));
  EXPECT_EQ(meta("last_backup_copy"), now);
}

TEST_F(AdminReminders, PermissionTable) {
  auto newcomer = server.account("employee", "newcomer");
  server.exec("UPDATE users SET must_change_password = 1 WHERE id = ?1", newcomer.id);
  struct Case {
    const TestServer::Account* who;
    long get;            // GET /api/reminders
    bool sees_backup;
    long mark_export;    // POST /api/reminders/export
    long mark_backup;    // POST /api/reminders/backup
  };
  // The newcomer's pending password change blocks reading the reminders and marking the backup,
  // but not marking the export. The value of sees_backup has no effect in that row, as it is
  // looked at only after a 200.
  const std::vector<Case> cases = {
      {&admin, 200, true, 200, 200},
      {&supervisor, 200, true, 200, 200},
      {&employee, 200, false, 200, 403},
      {&viewer, 200, false, 200, 403},
      {&newcomer, 403, false, 200, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who->username);
    auto reply = get("/api/reminders", *c.who);
    EXPECT_EQ(reply.status, c.get);
    if (reply.status == 200) {
      EXPECT_EQ(reply.json()["backup"].is_object(), c.sees_backup);
    }
    EXPECT_EQ(post("/api/reminders/export", *c.who).status, c.mark_export);
    auto marked = post("/api/reminders/backup", *c.who);
    EXPECT_EQ(marked.status, c.mark_backup);
    if (c.mark_backup == 403) {
      // The newcomer's role lacks the backups permission as well, so getting the password message
      // shows which check comes first.
      EXPECT_EQ(marked.json(), Json({{"error", c.who == &newcomer ? "اختر كلمة مرور جديدة خاصة بك أولًا" : kForbidden}}));
    }
  }
  // Clears the mark made in the loop, so the check near the end can show that none of the refused
  // kinds set one.
  server.exec("DELETE FROM meta WHERE key = 'last_export'");
  // The kind has to match exactly: no other letter case, no plural, and a trailing blank (%20) is
  // not trimmed.
  for (const std::string kind : {"Export", "EXPORT", "backups", "other", "export%20"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(post("/api/reminders/" + kind, admin).json(), Json({{"error", kNotFound}}));
  }
  // A kind that does not decode to text is refused by the path reader.
  auto undecodable = post("/api/reminders/export%FF", admin);
  EXPECT_EQ(undecodable.status, 400);
  EXPECT_NE(undecodable.header("content-type").value_or("").find("text/plain"), std::string::npos);
  EXPECT_FALSE(meta("last_export"));
  EXPECT_EQ(server.call({.method = "POST", .path = "/api/reminders/export"}).status, 401);
}

}  // namespace
}  // namespace dremo::testing
