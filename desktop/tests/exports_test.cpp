// The backup copy and the PDF export: the copy end to end against the real
// server, the answers of a server that misbehaves, and how a PDF export
// waits for its outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/exports.h"
#include "core/relay.h"
#include "files.h"
#include "real_server.h"
#include "stub_server.h"
#include "temp_dir.h"

namespace dremo::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Received;
using testing::Scripted;
using testing::StubServer;

// The save dialog's stand-in: records what it was asked and answers `chosen`.
struct Picker {
  // No value stands for a cancelled dialog.
  std::optional<std::filesystem::path> chosen;
  // One entry for each time a dialog would have opened, so an empty list proves that the call
  // failed before asking the user.
  std::vector<SaveRequest> asked = {};
  // The callable points back to this Picker, which must outlive it and stay where it is. It reads
  // chosen when called, not when made.
  SavePicker seam() {
    return [this](const SaveRequest& r) {
      asked.push_back(r);
      return chosen;
    };
  }
};

const HttpClient& client() {
  static const HttpClient c(15s);
  return c;
}

// Each test gets a fresh server and an empty output folder, as the framework builds a new fixture
// object for each one.
class DesktopBackupCopy : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, and the message shows what the server wrote to its
  // error stream.
  void SetUp() override { ASSERT_TRUE(server_.start()) << server_.child->err(); }
  // Asks the server for its list. REQUIRES: a token that may read backups, and a running server.
  Json backups(const std::string& token) {
    return relay_api(client(), server_.url(), {.method = "GET", .path = "/api/admin/backups", .token = token})->body;
  }
  testing::DemoServer server_;
  dremo::testing::TempDir out_;
};

TEST_F(DesktopBackupCopy, SavedFileIsTheServersCopyByteForByte) {
  std::string token = server_.sign_in(server_.manager, server_.manager_password);
  ASSERT_FALSE(token.empty());
  Picker picker{.chosen = out_ / "copy.db"};
  auto saved = save_backup(client(), server_.url(), token, picker.seam());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (out_ / "copy.db").string());

  ASSERT_EQ(picker.asked.size(), 1u);
  EXPECT_EQ(picker.asked[0].filter_label, "نسخة احتياطية");
  EXPECT_EQ(picker.asked[0].extension, "db");
  // The suggestion comes without the extension, so adding ".db" back gives the name of the
  // server's own copy in its data folder.
  const std::string& suggested = picker.asked[0].suggested_name;
  EXPECT_FALSE(suggested.ends_with(".db")) << suggested;
  auto server_copy = server_.data.path() / "backups" / (suggested + ".db");
  ASSERT_TRUE(std::filesystem::exists(server_copy)) << server_copy;
  std::string bytes = testing::file_bytes(out_ / "copy.db");
  EXPECT_GT(bytes.size(), 4096u);
  // The length 16 is given so that the closing zero byte, part of the SQLite file header, is
  // compared too.
  EXPECT_TRUE(bytes.starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_EQ(bytes, testing::file_bytes(server_copy));

  // Saving over an existing, longer file leaves exactly the copy.
  std::ofstream(out_ / "old.db") << std::string(bytes.size() * 2, 'x');
  // The old file is twice as long, so writing without truncating would leave a tail of x. Only
  // sizes are compared, because this second call makes a new backup on the server.
  picker.chosen = out_ / "old.db";
  ASSERT_TRUE(save_backup(client(), server_.url(), token, picker.seam()));
  EXPECT_EQ(testing::file_bytes(out_ / "old.db").size(), bytes.size());
}

TEST_F(DesktopBackupCopy, CancelKeepsTheServersBackupAndWritesNothing) {
  std::string token = server_.sign_in(server_.manager, server_.manager_password);
  // Counted first because the backup is made before the dialog opens: cancelling saves no file
  // here but still leaves one more backup on the server.
  std::size_t before = backups(token).size();
  Picker picker{.chosen = std::nullopt};
  auto saved = save_backup(client(), server_.url(), token, picker.seam());
  ASSERT_TRUE(saved) << saved.error();
  // Cancelling is a success with a null value, which a caller can tell from both a path and an
  // error.
  EXPECT_TRUE(saved->is_null());
  EXPECT_EQ(picker.asked.size(), 1u);
  EXPECT_EQ(backups(token).size(), before + 1);
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

TEST_F(DesktopBackupCopy, FailuresOfTheRealServer) {
  std::string employee = server_.sign_in(server_.employee, server_.employee_password);
  std::string manager = server_.sign_in(server_.manager, server_.manager_password);
  ASSERT_FALSE(employee.empty());
  const std::string url = server_.url() + "/api/admin/backups";
  struct Case {
    std::string name, token;
    std::optional<std::filesystem::path> chosen;
    std::string text;
    // Whether the failure comes after the dialog. Errors in making the backup come before it,
    // errors in writing the file after it.
    bool dialog;
  };
  // The last token holds a line break, which no HTTP header may carry, so the request fails while
  // it is being built.
  const Case cases[] = {
      {"no backups permission", employee, out_ / "x.db",
       "تعذّر أخذ نسخة: HTTP status client error (403 Forbidden) for url (" + url + ")", false},
      {"expired session", "no-such-token", out_ / "x.db",
       "تعذّر أخذ نسخة: HTTP status client error (401 Unauthorized) for url (" + url + ")", false},
      {"a folder that does not exist", manager, out_ / "missing" / "x.db",
       "تعذّر الحفظ هنا: No such file or directory (os error 2)", true},
      {"a folder where the file should be", manager, out_.path(), "تعذّر الحفظ هنا: Is a directory (os error 21)", true},
      {"a token that cannot be sent", "tok\nen", out_ / "x.db", "خطأ في الاتصال: builder error", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picker picker{.chosen = c.chosen};
    auto saved = save_backup(client(), server_.url(), c.token, picker.seam());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.text);
    EXPECT_EQ(picker.asked.empty(), !c.dialog);
  }
  // No failure may leave an empty or partial file behind, including those found only after a path
  // was chosen.
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));

  // The server stopped: no connection, and no dialog.
  server_.child.reset();
  Picker picker{.chosen = out_ / "x.db"};
  // The token and the path are good, so only the stopped server can cause the error.
  auto saved = save_backup(client(), server_.url(), manager, picker.seam());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kNoConnection);
  EXPECT_TRUE(picker.asked.empty());
}

TEST(DesktopBackupCopyAnswers, WhatTheServerAnswersDecides) {
  struct Case {
    std::string name;
    // The answer to the POST that makes the backup.
    Scripted made;
    // The answer to the GET that fetches it; left at its default where the call must fail earlier.
    Scripted download;
    std::string text;  // empty: saved
    // The name the dialog must offer. Empty in a failing case means that no dialog may open.
    std::string suggested = "";
    // The path the download must ask for, checked only where the save succeeds.
    std::string fetched = "";
  };
  const std::string db = "SQLite format 3";
  // The name in the server's answer is checked before the dialog opens, and a bad one gives the
  // bare message with no cause. Extensions are dropped for the suggestion only: "dremo_2026.db.db"
  // is offered as "dremo_2026" but fetched under its full name. A refused download is found after
  // the dialog, which is why that case names the suggestion "b-1".
  const Case cases[] = {
      {"a separator in the name", {.body = R"({"file":"../dremo.db"})"}, {}, "تعذّر أخذ نسخة"},
      {"a backslash", {.body = R"({"file":"a\\b.db"})"}, {}, "تعذّر أخذ نسخة"},
      {"a space", {.body = R"({"file":"a b.db"})"}, {}, "تعذّر أخذ نسخة"},
      {"a non-ASCII letter", {.body = R"({"file":"نسخة.db"})"}, {}, "تعذّر أخذ نسخة"},
      {"no file", {.body = R"({"name":"a.db"})"}, {}, "تعذّر أخذ نسخة"},
      {"a number", {.body = R"({"file":7})"}, {}, "تعذّر أخذ نسخة"},
      {"not an object", {.body = R"(["a.db"])"}, {}, "تعذّر أخذ نسخة"},
      {"not JSON", {.body = "<html>"}, {}, "خطأ في الاتصال: error decoding response body for url (URL/api/admin/backups)"},
      {"a server error", {.status = 500}, {}, "تعذّر أخذ نسخة: HTTP status server error (500 Internal Server Error) for url (URL/api/admin/backups)"},
      {"the download refused", {.body = R"({"file":"b-1.db"})"}, {.status = 404},
       "تعذّر تنزيل النسخة: HTTP status client error (404 Not Found) for url (URL/api/admin/backups/b-1.db)", "b-1"},
      {"every .db goes from the suggestion", {.body = R"({"file":"dremo_2026.db.db"})"}, {.body = db}, "",
       "dremo_2026", "/api/admin/backups/dremo_2026.db.db"},
      {"an empty name passes", {.body = R"({"file":""})"}, {.body = db}, "", "", "/api/admin/backups/"},
      {"a 201 is accepted", {.status = 201, .body = R"({"file":"x.db"})"}, {.body = db}, "", "x", "/api/admin/backups/x.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubServer stub([&](const Received& r) { return r.method == "POST" ? c.made : c.download; });
    dremo::testing::TempDir out;
    Picker picker{.chosen = out / "c.db"};
    auto saved = save_backup(client(), stub.url(), "tok", picker.seam());
    auto sent = stub.received();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/api/admin/backups");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
    EXPECT_FALSE(sent[0].has_header("idempotency-key"));
    EXPECT_TRUE(sent[0].body.empty());
    if (c.text.empty()) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(testing::file_bytes(out / "c.db"), db);
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[1].target, c.fetched);
      EXPECT_EQ(sent[1].header("authorization"), "Bearer tok");
    } else {
      ASSERT_FALSE(saved);
      std::string text = c.text;
      // The stub's address is known only at run time, so URL in the expected text is replaced by
      // it here.
      if (auto at = text.find("URL"); at != std::string::npos) text.replace(at, 3, stub.url());
      EXPECT_EQ(saved.error(), text);
      EXPECT_FALSE(std::filesystem::exists(out / "c.db"));
    }
    // The second condition is for the empty file name: its suggestion is empty as well, yet the
    // dialog did open and the save went through.
    if (!c.suggested.empty() || c.text.empty()) {
      ASSERT_EQ(picker.asked.size(), 1u);
      EXPECT_EQ(picker.asked[0].suggested_name, c.suggested);
    } else {
      EXPECT_TRUE(picker.asked.empty()) << "a dialog opened";
    }
  }
}

TEST(DesktopBackupCopyAnswers, ADownloadBeyondTheLimitIsNoConnection) {
  StubServer stub([](const Received& r) {
    // The download answers but pauses 3 seconds over its body, beyond the 1 second given to the
    // client below. The limit therefore covers reading the body, and running out of time reads as
    // no connection.
    return r.method == "POST" ? Scripted{.body = R"({"file":"a.db"})"} : Scripted{.body = "x", .body_pause = 3s};
  });
  dremo::testing::TempDir out;
  Picker picker{.chosen = out / "a.db"};
  auto saved = save_backup(HttpClient(1s), stub.url(), "tok", picker.seam());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kNoConnection);
  EXPECT_FALSE(std::filesystem::exists(out / "a.db"));
}

// How save_pdf waits: the printers here stand for the web view's print.
TEST(DesktopPdfExport, OutcomesOfThePrint) {
  dremo::testing::TempDir out;
  const auto target = out / "r.pdf";
  // Holds the slot of the deadline case. Without it the last reference would go when the printer
  // returns, and the call would end as stopped instead of timing out.
  std::vector<std::shared_ptr<PdfResultSlot>> kept;
  struct Case {
    std::string name;
    // Its return value tells only whether the print could start; the outcome itself comes through
    // the slot, perhaps later.
    PagePrinter print;
    std::string text;  // empty: the path
  };
  // There are four ways to end: an outcome delivered, the last reference to the slot dropped, the
  // start refused, or the deadline passed. Once an outcome is delivered, a later one does not
  // replace it.
  const Case cases[] = {
      {"printed", [](auto, auto slot) { slot->deliver({}); return std::expected<void, std::string>(); }, ""},
      {"the first outcome wins",
       [](auto, auto slot) {
         slot->deliver(std::unexpected(std::string("تعذّر حفظ ملف PDF. تأكد أن الملف غير مفتوح في برنامج آخر")));
         slot->deliver({});
         return std::expected<void, std::string>();
       },
       "تعذّر حفظ ملف PDF. تأكد أن الملف غير مفتوح في برنامج آخر"},
      {"released without an outcome", [](auto, auto) { return std::expected<void, std::string>(); },
       "توقف إنشاء ملف PDF"},
      {"released later on another thread",
       [](auto, std::shared_ptr<PdfResultSlot> slot) {
         // The thread takes over the printer's reference and drops it after 50 ms. The waiting
         // call must wake on that, well within its 300 ms.
         std::thread([slot = std::move(slot)]() mutable {
           std::this_thread::sleep_for(50ms);
           slot.reset();
         }).detach();
         return std::expected<void, std::string>();
       },
       "توقف إنشاء ملف PDF"},
      {"refused by the shell", [](auto, auto) { return std::expected<void, std::string>(std::unexpect, "the window is closed"); },
       "the window is closed"},
      {"no outcome before the deadline",
       [&](auto, auto slot) {
         kept.push_back(slot);
         return std::expected<void, std::string>();
       },
       "انتهى وقت إنشاء ملف PDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picker picker{.chosen = target};
    // The short deadline is for the case that keeps its slot; the other cases end earlier on their
    // own.
    auto saved = save_pdf("كشف حساب", picker.seam(), c.print, 300ms);
    if (c.text.empty()) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(*saved, target.string());
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), c.text);
    }
    ASSERT_EQ(picker.asked.size(), 1u);
    EXPECT_EQ(picker.asked[0].suggested_name, "كشف حساب");
    EXPECT_EQ(picker.asked[0].filter_label, "PDF");
    EXPECT_EQ(picker.asked[0].extension, "pdf");
  }
  // A late outcome after the deadline is dropped without harm.
  ASSERT_EQ(kept.size(), 1u);
  // The slot is still alive although the save_pdf call that made it has returned, so delivering
  // must not depend on anything local to that call.
  kept[0]->deliver({});
}

TEST(DesktopPdfExport, CancelStartsNoPrint) {
  Picker picker{.chosen = std::nullopt};
  bool printed = false;
  // The printer would succeed at once, so the flag stays false only if save_pdf never calls it
  // after a cancelled dialog.
  auto saved = save_pdf("x", picker.seam(), [&](auto, auto) {
    printed = true;
    return std::expected<void, std::string>();
  });
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->is_null());
  EXPECT_FALSE(printed);
}

}  // namespace
}  // namespace dremo::desktop
