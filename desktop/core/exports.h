// The two export commands: a backup copy of the shop's database and the
// current page as a PDF, each saved where the user chooses in a save dialog.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_result.h"
#include "core/http_client.h"

namespace dremo::desktop {

// What the save dialog is opened with. `suggested_name` is any text; the
// dialog cleans it (clean_file_name).
struct SaveRequest {
  std::string suggested_name;
  std::string filter_label;
  std::string extension;  // without the dot
};

// Blocks until the user has chosen a local file (the path, with the
// extension) or cancelled (nothing). Never runs on the event-loop thread.
using SavePicker = std::function<std::optional<std::filesystem::path>(const SaveRequest&)>;

inline constexpr std::string_view kBackupFilter = "نسخة احتياطية";
inline constexpr std::string_view kPdfFilter = "PDF";

// Where one PDF export's outcome goes. The first delivery wins and later
// ones are dropped; when every holder is released without a delivery, the
// waiting command sees the export stopped.
class PdfResultSlot {
 public:
  using Outcome = std::expected<void, std::string>;
  // The slot, and the one future that sees its outcome.
  static std::pair<std::shared_ptr<PdfResultSlot>, std::future<Outcome>> make();
  void deliver(Outcome outcome);

 private:
  std::mutex lock_;
  std::optional<std::promise<Outcome>> sender_;
};

// Hands the print of the page to `target` to the event loop and returns at
// once; the outcome comes through the slot. The shell's text when it
// cannot take the request.
using PagePrinter =
    std::function<std::expected<void, std::string>(const std::filesystem::path& target, std::shared_ptr<PdfResultSlot>)>;

inline constexpr std::chrono::milliseconds kPdfDeadline{120'000};

// `save_backup`: the server makes a fresh backup, the user picks a place,
// the file is downloaded and written there. The path, or null on cancel.
CommandResult save_backup(const HttpClient& client, std::string_view base_url, const std::string& token,
                          const SavePicker& pick);

// `save_pdf`: the user picks a place, the page is printed there as A4; the
// path, or null on cancel. `deadline` counts from the hand-over.
CommandResult save_pdf(const std::string& name, const SavePicker& pick, const PagePrinter& print,
                       std::chrono::milliseconds deadline = kPdfDeadline);

// Writes `bytes` to `path`, created or emptied; "تعذّر الحفظ هنا: " and the
// system's text on failure.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dremo::desktop
