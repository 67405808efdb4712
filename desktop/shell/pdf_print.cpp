/*
 * Prints a web view to a PDF file through GTK's file printer, without a dialog, and reports the
 * outcome through a result slot. print_to_pdf sets up the operation and returns; WebKit's signals
 * later reach on_failed and on_finished, which share one heap-allocated PrintJob. on_finished is
 * where the job and the operation are released.
 */
#include "shell/pdf_print.h"

#include <string>

namespace dremo::desktop {

namespace {

constexpr std::string_view kCannotPrepare = "تعذّر إنشاء ملف PDF: ";
constexpr std::string_view kCannotWrite = "تعذّر حفظ ملف PDF. تأكد أن الملف غير مفتوح في برنامج آخر";

// A GError as the failure texts carry it: its message and its code.
std::string error_text(const GError* error) {
  // Message "No space" with code 4 gives "No space (4)"; an empty message gives just "(4)".
  if (error == nullptr) return "unknown error";
  std::string code = "(" + std::to_string(error->code) + ")";
  if (error->message == nullptr || *error->message == '\0') return code;
  return std::string(error->message) + " " + code;
}

struct PrintJob {
  std::shared_ptr<PdfResultSlot> slot;
  std::filesystem::path target;
  // WebKit emits "finished" after "failed" as well, so this keeps a file left at the target from
  // being reported as success.
  bool failed = false;
};

// Does not free the job, because on_finished still needs it.
void on_failed(WebKitPrintOperation*, GError*, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  job->failed = true;
  job->slot->deliver(std::unexpected(std::string(kCannotWrite)));
}

void on_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  std::error_code ec;
  if (!job->failed && std::filesystem::is_regular_file(job->target, ec)) {
    job->slot->deliver({});
  } else {
    job->slot->deliver(std::unexpected(std::string(kCannotWrite)));
  }
  // Disconnected before the job is freed, so no handler is left holding its pointer.
  g_signal_handlers_disconnect_by_data(operation, data);
  delete job;
  g_object_unref(operation);
}

}  // namespace

void apply_pdf_print_settings(GtkPageSetup* page, GtkPrintSettings* settings, const char* uri) {
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(page, a4);
  gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(page, 12, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(page, 14, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(page, 12, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(page, 12, GTK_UNIT_MM);
  gtk_print_settings_set_paper_size(settings, a4);
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  // Setup and settings have kept what they need of the size.
  gtk_paper_size_free(a4);
  // Names GTK's file backend instead of a real printer; the two settings below give it the format
  // and the destination.
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
}

void print_to_pdf(WebKitWebView* view, const std::filesystem::path& target, std::shared_ptr<PdfResultSlot> slot) {
  GError* error = nullptr;
  // Needs an absolute path; a relative one gives null, and the slot then receives the reason.
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, &error);
  if (uri == nullptr) {
    slot->deliver(std::unexpected(std::string(kCannotPrepare) + error_text(error)));
    g_clear_error(&error);
    return;
  }
  // Changes the view's own settings, and stays on after this print.
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view), TRUE);
  GtkPageSetup* page = gtk_page_setup_new();
  GtkPrintSettings* settings = gtk_print_settings_new();
  apply_pdf_print_settings(page, settings, uri);
  g_free(uri);

  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_page_setup(operation, page);
  webkit_print_operation_set_print_settings(operation, settings);
  // The operation holds its own references by now.
  g_object_unref(page);
  g_object_unref(settings);
  auto* job = new PrintJob{std::move(slot), target};
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job);
  // Our reference on the operation is released when it has finished.
  webkit_print_operation_print(operation);
}

}  // namespace dremo::desktop
