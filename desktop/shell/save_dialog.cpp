/*
 * Asks for a save path on behalf of a command running on another thread. The request travels to
 * the event-loop thread in a DialogJob, the dialog opens there without blocking the loop, and the
 * answer returns through the job's promise, on which the caller waits.
 */
#include "shell/save_dialog.h"

#include <future>
#include <memory>
#include <string>

#include "core/file_names.h"
#include "shell/event_loop.h"

namespace dremo::desktop {

namespace {

struct DialogJob {
  GtkWindow* parent;
  SaveRequest request;
  std::promise<std::optional<std::filesystem::path>> chosen;
};

// "*.pdf" matching any case, as the user may type it.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // "pdf" becomes "*.[pP][dD][fF]"; a character without case, like the 3 in "mp3", is added as
    // it is.
    char lower = static_cast<char>(g_ascii_tolower(c)), upper = static_cast<char>(g_ascii_toupper(c));
    if (lower == upper) pattern += c;
    else pattern += std::string("[") + lower + upper + "]";
  }
  return pattern;
}

// Takes ownership of the job. Cancelling or closing the dialog leaves `chosen` empty.
void on_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Only a local file: anything else counts as cancelled.
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = with_extension(path, job->request.extension);
      g_free(path);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Set after the dialog is destroyed, so it is gone when the waiting thread resumes.
  job->chosen.set_value(std::move(chosen));
}

gboolean show_dialog(gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(std::string(kSaveDialogTitle).c_str(), job->parent,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "إلغاء", GTK_RESPONSE_CANCEL, "حفظ",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, job->request.filter_label.c_str());
  gtk_file_filter_add_pattern(filter, any_case_pattern(job->request.extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  // Null when the system names no documents folder; the chooser then keeps its default.
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
    gtk_file_chooser_set_current_folder(chooser, documents);
  }
  gtk_file_chooser_set_current_name(
      chooser, suggested_file_name(job->request.suggested_name, job->request.extension).c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), job);
  // Not gtk_dialog_run: the event loop goes on serving the page.
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

}  // namespace

// Blocks until the user answers. It must not be called on the event-loop thread: the wait would
// stop the loop that has to deliver the response.
std::optional<std::filesystem::path> pick_save_path(GtkWindow* parent, const SaveRequest& request) {
  auto* job = new DialogJob{parent, request, {}};
  // Taken before the job is handed over, since on_response frees it.
  auto chosen = job->chosen.get_future();
  on_event_loop(show_dialog, job);
  return chosen.get();
}

}  // namespace dremo::desktop
