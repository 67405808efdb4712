// The program's one window: the web view on the embedded pages, the page
// policy, the bridge that carries page commands to the shell, native
// message boxes, and the rule that the window never leaves its own pages.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/assets.h"
#include "core/commands.h"

namespace dremo::desktop {

struct WindowOptions {
  std::span<const EmbeddedFile> assets;
  // Where the page's storage lives (local storage survives a restart).
  std::filesystem::path data_folder;
  // Opens an outside http(s) address; by default in the system's browser.
  std::function<void(const std::string& uri)> open_outside;
};

class MainWindow {
 public:
  MainWindow(WindowOptions options, Commands& commands);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // Shows the window and starts loading the start page.
  void open();

  // The save dialog over this window, and the print of its page; both may
  // be called from any thread while the window exists.
  SavePicker save_picker() const;
  PagePrinter page_printer() const;

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer self);
  // window.open: never a second window; an outside address goes to the
  // system's browser.
  static GtkWidget* on_new_window(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);

  // What commands on other threads may reach; emptied when the window goes.
  struct Live {
    std::atomic<GtkWindow*> window{nullptr};
    std::atomic<WebKitWebView*> view{nullptr};
  };

  WindowOptions options_;
  std::shared_ptr<Live> live_ = std::make_shared<Live>();
  Commands& commands_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace dremo::desktop
