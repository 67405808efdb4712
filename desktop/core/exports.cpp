/*
 * Saves a server backup or a PDF of the page where the user chooses. Both commands ask through
 * run_picker and answer with the chosen path, or null on cancel. save_backup has the server make a
 * backup, then downloads it and writes it with write_whole_file. save_pdf hands the path to the
 * printer and waits for the one result that comes through a PdfResultSlot.
 */
#include "core/exports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/relay.h"
#include "core/text.h"

namespace dremo::desktop {

namespace {

// kDownloadFailed and kCannotSaveHere end in a colon because a reason is appended wherever they
// are used; the others can stand alone.
constexpr std::string_view kBackupFailed = "تعذّر أخذ نسخة";
constexpr std::string_view kDownloadFailed = "تعذّر تنزيل النسخة: ";
constexpr std::string_view kCannotSaveHere = "تعذّر الحفظ هنا: ";
constexpr std::string_view kPdfStopped = "توقف إنشاء ملف PDF";
constexpr std::string_view kPdfTimedOut = "انتهى وقت إنشاء ملف PDF";
constexpr std::string_view kDialogFailed = "تعذّر فتح نافذة الحفظ";

// The save dialog as a task: nothing on cancel, the runtime's text when the
// task itself breaks.
std::expected<std::optional<std::filesystem::path>, std::string> run_picker(const SavePicker& pick,
                                                                           const SaveRequest& request) {
  // An empty std::function would throw when called and add its own wording to the message; this
  // test gives the plain text.
  if (!pick) return std::unexpected(std::string(kDialogFailed));
  try {
    return pick(request);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(kDialogFailed) + ": " + e.what());
  }
}

// The server's backup file name: ASCII letters, digits, "-", "_" and "." only,
// so it can never name a path of its own.
bool usable_backup_name(std::string_view name) {
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

std::vector<HttpHeader> bearer(const std::string& token) { return {{"authorization", "Bearer " + token}}; }

}  // namespace

std::pair<std::shared_ptr<PdfResultSlot>, std::future<PdfResultSlot::Outcome>> PdfResultSlot::make() {
  auto slot = std::make_shared<PdfResultSlot>();
  std::promise<Outcome> promise;
  // The future is taken before the promise moves into the slot, since a moved-from promise has no
  // shared state to give one.
  std::future<Outcome> future = promise.get_future();
  slot->sender_.emplace(std::move(promise));
  return {std::move(slot), std::move(future)};
}

void PdfResultSlot::deliver(Outcome outcome) {
  std::optional<std::promise<Outcome>> sender;
  {
    std::lock_guard guard(lock_);
    // Swapping the sender out under the lock lets one call win; a second delivery finds nothing
    // and is dropped.
    sender.swap(sender_);
  }
  if (sender) sender->set_value(std::move(outcome));
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  auto failed = [](int code) { return std::unexpected(std::string(kCannotSaveHere) + os_error_text(code)); };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: if it takes 4 of 10, the next turn starts at byte 4
    // with 6 left.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may overwrite errno.
      int code = errno;
      ::close(fd);
      return failed(code);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return failed(errno);
  return {};
}

CommandResult save_backup(const HttpClient& client, std::string_view base_url, const std::string& token,
                          const SavePicker& pick) {
  std::string base(base_url);
  // The backup is made before the dialog opens because the suggested name comes from the server's
  // answer. Cancelling then sends no further request.
  auto made = client.send({.method = "POST", .url = base + "/api/admin/backups", .headers = bearer(token)});
  if (!made) return std::unexpected(request_error_text(made.error()));
  if (made->status >= 400 && made->status <= 599) {
    return std::unexpected(std::string(kBackupFailed) + ": " + status_error_text(made->status, made->url));
  }
  Json answer = Json::parse(made->body, nullptr, false);
  if (answer.is_discarded()) return std::unexpected(request_error_text({HttpFailureKind::decode, made->url}));
  auto file = answer.is_object() ? answer.find("file") : answer.end();
  // is_string has to be tested before get_ref, which throws for a value of another type.
  if (!answer.is_object() || file == answer.end() || !file->is_string() ||
      !usable_backup_name(file->get_ref<const std::string&>())) {
    return std::unexpected(std::string(kBackupFailed));
  }
  const std::string name = file->get<std::string>();
  // Only the suggestion loses its endings, so "a.db.db" is offered as "a"; the download below
  // needs the full name.
  std::string_view suggested = name;
  while (suggested.ends_with(".db")) suggested.remove_suffix(3);

  auto chosen = run_picker(pick, {std::string(suggested), std::string(kBackupFilter), "db"});
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return Json(nullptr);

  auto copy = client.send({.method = "GET", .url = base + "/api/admin/backups/" + name, .headers = bearer(token)});
  if (!copy) return std::unexpected(request_error_text(copy.error()));
  if (copy->status >= 400 && copy->status <= 599) {
    return std::unexpected(std::string(kDownloadFailed) + status_error_text(copy->status, copy->url));
  }
  if (auto written = write_whole_file(**chosen, copy->body); !written) return std::unexpected(written.error());
  return Json((*chosen)->string());
}

CommandResult save_pdf(const std::string& name, const SavePicker& pick, const PagePrinter& print,
                       std::chrono::milliseconds deadline) {
  auto chosen = run_picker(pick, {name, std::string(kPdfFilter), "pdf"});
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return Json(nullptr);

  auto [slot, outcome] = PdfResultSlot::make();
  if (!print) return std::unexpected(std::string(kPdfStopped));
  if (auto handed = print(**chosen, std::move(slot)); !handed) return std::unexpected(handed.error());
  // The clock starts once the print call has returned, so time spent in the save dialog does not
  // count.
  auto pdf_deadline = std::chrono::steady_clock::now() + deadline;
  if (outcome.wait_until(pdf_deadline) != std::future_status::ready) return std::unexpected(std::string(kPdfTimedOut));
  try {
    // If the slot is destroyed without a delivery, its promise breaks: the wait ends early and get
    // throws future_error, answered with kPdfStopped.
    if (auto done = outcome.get(); !done) return std::unexpected(done.error());
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kPdfStopped));
  }
  return Json((*chosen)->string());
}

}  // namespace dremo::desktop
