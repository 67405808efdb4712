/*
 * Builds a GTK window around a WebKit view whose pages come from the embedded assets through a
 * custom address scheme. A page command arrives in on_message, is parsed and dispatched, and its
 * result travels back through a PendingReply on the event-loop thread. Navigation, new windows and
 * script dialogs are caught by signal handlers that receive the MainWindow as their data. The save
 * and print callables handed to commands hold only the shared Live block, not the window object,
 * and the destructor empties that block first.
 */
#include "shell/main_window.h"

#include <memory>

#include "core/bridge.h"
#include "core/identity.h"
#include "shell/event_loop.h"
#include "shell/pdf_print.h"
#include "shell/save_dialog.h"

namespace dremo::desktop {

namespace {

// A failed launch is dropped without telling the page; the error is cleared only to free it.
void open_in_browser(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_clear_error(&error);
}

// One page command's way back to the page. The reply is sent on the
// event-loop thread, whichever thread the command ends on.
struct PendingReply {
  // An owned reference, as is `context`: taken in reply_now_or_later and given back in send, so
  // both outlive the signal handler that received them.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string json;

  static gboolean send(gpointer data) {
    // Takes over the raw pointer, so the object is freed when the reply has gone out.
    std::unique_ptr<PendingReply> self(static_cast<PendingReply*>(data));
    JSCValue* value = jsc_value_new_from_json(self->context, self->json.c_str());
    webkit_script_message_reply_return_value(self->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(self->reply);
    g_object_unref(self->context);
    // Makes an idle source run once; the value is ignored when on_event_loop calls send directly.
    return G_SOURCE_REMOVE;
  }
};

// Takes its own references, so callers may pass borrowed pointers. The result is turned into JSON
// on the calling thread; only the WebKit calls wait for the event loop. From a signal handler the
// reply goes out before this returns, from a worker thread it is queued.
void reply_now_or_later(WebKitScriptMessageReply* reply, JSCContext* context, const CommandResult& result) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)),
                                   bridge_reply(result)};
  on_event_loop(&PendingReply::send, pending);
}

// The window icon from the embedded page icon, when the system can draw it.
void set_icon(GtkWindow* window, std::span<const EmbeddedFile> assets) {
  auto icon = serve_asset(assets, "/favicon.svg");
  if (!icon) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Must come before the first write, because the loader settles the size when it reads the image
  // header.
  gdk_pixbuf_loader_set_size(loader, 64, 64);
  bool drawn = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->body.data()), icon->body.size(),
                                       nullptr) &&
               gdk_pixbuf_loader_close(loader, nullptr);
  if (drawn) {
    // The pixbuf belongs to the loader; the window takes its own reference, so the loader can be
    // released below.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace

// Works from the inside out: storage and web context, scheme, content manager with the bridge,
// then the view that needs both, then the window around it. WebKit keeps `this` as callback data,
// so the object has to stay at one address; the deleted copy operations see to that.
MainWindow::MainWindow(WindowOptions options, Commands& commands) : options_(std::move(options)), commands_(commands) {
  if (!options_.open_outside) options_.open_outside = open_in_browser;

  // A data folder of /home/u/x gives /home/u/x/data for lasting page storage and /home/u/x/cache
  // for what WebKit may fetch again.
  std::string data = (options_.data_folder / "data").string();
  std::string cache = (options_.data_folder / "cache").string();
  WebKitWebsiteDataManager* storage =
      webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(storage);
  g_object_unref(storage);
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &MainWindow::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // WebKit does not count a custom scheme as secure, or allow cross-origin requests to it, unless
  // it is registered for both.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  content_ = webkit_user_content_manager_new();
  std::string handler(kBridgeHandler);
  // The part after "::" must equal the name registered below, or the messages never reach
  // on_message. Connecting before registering leaves no moment in which a message finds no
  // listener.
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(&MainWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);
  std::string app_pages = std::string(kAppOrigin) + "/*";
  // The null ends the list. The script goes only into top frames whose address matches the app's
  // origin, and at document start, so the bridge exists before the page's own scripts run.
  const char* allow[] = {app_pages.c_str(), nullptr};
  std::string script(bridge_script());
  WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);

  // Both properties can be set only at construction, hence g_object_new rather than setters
  // afterwards.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&MainWindow::on_script_dialog), this);
  g_signal_connect(view_, "create", G_CALLBACK(&MainWindow::on_new_window), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Our own reference: when the user closes the window GTK destroys it, but the object behind
  // window_ stays valid until the destructor lets go.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  GdkGeometry limits{};
  limits.min_width = kWindowMinWidth;
  limits.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_icon(window_, options_.assets);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Published last, once both widgets are complete, because other threads read these pointers.
  live_->window = window_;
  live_->view = view_;
}

// live_ is emptied before anything is torn down, so a print job still queued finds null and does
// nothing. The handlers go next, as destroying the window could otherwise emit signals into a
// half-destroyed object. The references taken in the constructor are dropped at the end.
MainWindow::~MainWindow() {
  live_->window = nullptr;
  live_->view = nullptr;
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  g_object_unref(content_);
  g_object_unref(context_);
}

void MainWindow::open() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  // Only starts the load; the page's files are requested through serve once the event loop runs.
  webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
}

SavePicker MainWindow::save_picker() const {
  // Captures the shared block rather than `this`, so a stored copy of the callable never holds a
  // dangling MainWindow pointer.
  return [live = live_](const SaveRequest& request) { return pick_save_path(live->window.load(), request); };
}

// Success here means only that the print was queued; the outcome arrives later through the slot.
// The view is tested twice: now, so the caller gets an error at once, and again on the event-loop
// thread, because the window may close in between.
PagePrinter MainWindow::page_printer() const {
  return [live = live_](const std::filesystem::path& target,
                        std::shared_ptr<PdfResultSlot> slot) -> std::expected<void, std::string> {
    if (live->view.load() == nullptr) return std::unexpected(std::string("the window is closed"));
    // A GSourceFunc cannot capture, so the state travels in this heap object, which the callback
    // takes back and frees.
    struct Job {
      std::shared_ptr<Live> live;
      std::filesystem::path target;
      std::shared_ptr<PdfResultSlot> slot;
    };
    on_event_loop(
        [](gpointer data) -> gboolean {
          // A window closed meanwhile releases the slot undelivered.
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          if (WebKitWebView* view = job->live->view.load()) print_to_pdf(view, job->target, std::move(job->slot));
          return G_SOURCE_REMOVE;
        },
        new Job{live, target, std::move(slot)});
    return {};
  };
}

// Answers one request for a page file, finishing it once on either path. An address outside the
// app and a file that is not embedded both end in the same not-found error.
void MainWindow::serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  auto answer = is_app_address(uri) ? serve_asset(self->options_.assets, webkit_uri_scheme_request_get_path(request))
                                    : std::nullopt;
  if (!answer) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream owns the bytes and frees them when it is done.
  auto* body = new std::string(std::move(answer->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_content_type(response, answer->media_type.c_str());
  if (!answer->policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", answer->policy.c_str());
    // The response takes over the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Every message gets an answer: a parse error, an unknown-command error or the command's result.
// Returning TRUE tells WebKit that the reply is taken care of, even if it is sent later.
gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  JSCContext* context = jsc_value_get_context(message);
  // Null when the value has no JSON form, such as undefined; the parser then gets an empty text.
  char* text = jsc_value_to_json(message, 0);
  auto parsed = parse_bridge_message(text ? text : "");
  g_free(text);
  if (!parsed) {
    reply_now_or_later(reply, context, std::unexpected(parsed.error()));
    return TRUE;
  }
  // Both pointers are only borrowed from WebKit, and the command may end after this handler
  // returns.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  auto release = [reply, context] {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  // A shared_ptr runs its deleter even for a null pointer. The references are thus dropped with
  // the last copy of the callback, whether or not the command ever calls it.
  auto keep = std::shared_ptr<void>(nullptr, [release](void*) { release(); });
  bool served = self->commands_.dispatch(parsed->cmd, parsed->args, [reply, context, keep](CommandResult result) {
    reply_now_or_later(reply, context, result);
  });
  // Without this reply the page's promise would stay pending.
  if (!served) reply_now_or_later(reply, context, std::unexpected(unknown_command_text(parsed->cmd)));
  return TRUE;
}

gboolean MainWindow::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Response decisions are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // An app page is used only for navigation in this view; the same address asked for in a new
  // window is ignored below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_address(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Never another window, never away from the app's pages: an outside link
  // goes to the system's browser, without the bridge.
  webkit_policy_decision_ignore(decision);
  if (is_outside_link(uri)) self->options_.open_outside(uri);
  return TRUE;
}

GtkWidget* MainWindow::on_new_window(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_outside_link(uri)) self->options_.open_outside(uri);
  // Null refuses the new view, so window.open in the page yields null.
  return nullptr;
}

gboolean MainWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // Prompt and before-unload dialogs fall through to WebKit's own.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  bool question = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The message goes through "%s" so that a percent sign in the page's text, as in "50% off", is
  // shown and not read as a format.
  GtkWidget* box = gtk_message_dialog_new(self->window_, GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), std::string(kProductName).c_str());
  if (question) {
    gtk_dialog_add_buttons(GTK_DIALOG(box), "لا", GTK_RESPONSE_NO, "نعم", GTK_RESPONSE_YES, nullptr);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(box), "حسناً", GTK_RESPONSE_OK);
  }
  // Runs a nested event loop until the box is answered; the page's script waits meanwhile, as
  // alert and confirm require.
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Closing the box without a button gives another response code, which counts as no.
  if (question) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_YES);
  return TRUE;
}

}  // namespace dremo::desktop
