// The real window under Xvfb: the embedded pages, the page policy, storage,
// navigation, the bridge from the page, native message boxes, and the
// program itself starting a server that outlives it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "core/bridge.h"
#include "core/file_names.h"
#include "core/identity.h"
#include "core/launcher.h"
#include "core/relay.h"
#include "process.h"
#include "shell/main_window.h"
#include "shell/pdf_print.h"
#include "shell/save_dialog.h"
#include "stub_server.h"
#include "close_window.h"
#include "files.h"
#include "temp_dir.h"

namespace dremo::desktop {

// Drives a MainWindow inside the test's own process, so the test thread is also the GTK event loop
// and the window needs pumping to advance. The fixture builds the commands first, then the window
// on top of them, then hands the window's dialog and printer back to the commands, and only then
// loads the pages. js() is the main probe: it runs script in the page, pumps until the answer
// arrives and returns it as JSON, so a test can await a whole bridge call. Boxes and dialogs are
// found among the process's toplevel windows and answered by response id. The last test instead
// runs the desktop program as a child and follows it over HTTP and /proc.
std::span<const EmbeddedFile> test_pages();

namespace {

using namespace std::chrono_literals;
using testing::Received;
using testing::Scripted;
using testing::StubServer;
using TempDir = dremo::testing::TempDir;

// Runs the event loop until `done` holds or the limit passes.
template <typename Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = 20s) {
  // The condition is tested before the clock, so one that already holds succeeds even with a limit
  // of zero. The clock is read only between calls of `done`; a predicate that itself calls js()
  // pumps in a nested loop and can run past the limit.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The iteration must not block: with no event due, a blocking one could sleep past the limit.
    // The short sleep happens only when nothing was dispatched, so a burst of events is worked off
    // without pauses.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  // The limit lies a second beyond the wanted time so that the predicate, not the limit, ends the
  // wait.
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, time + 1s);
}

// Collects policy violations from the very start of every page.
constexpr const char* kViolationRecorder = R"JS(
  window.violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.violations.push(
      {directive: e.effectiveDirective, policy: e.originalPolicy, blocked: e.blockedURI}));
)JS";

// Each test gets its own folder, task runner, commands and window. A test may close and open again
// within the same folder, which is how a restart of the app is played.
class DesktopWindow : public ::testing::Test {
 protected:
  // A second open() needs close() first: the commands are replaced here while a previous window
  // would still be built on the old ones.
  void open(std::span<const EmbeddedFile> assets, const std::string& server_url, const std::filesystem::path& data) {
    commands_ = std::make_unique<Commands>(fixed_env({{"COMPUTERNAME", "TILL-1"}}), runner_);
    commands_->place(std::make_shared<ShellState>(dir_ / "cfg" / "settings.json",
                                                  std::make_shared<const HttpClient>(15'000ms),
                                                  Settings{server_url, false}));
    window_ = std::make_unique<MainWindow>(
        WindowOptions{.assets = assets, .data_folder = data, .open_outside = [this](const std::string& uri) {
                        // Addresses meant for the outside are only recorded, so a test can compare
                        // them and no browser is started.
                        opened_.push_back(uri);
                      }},
        *commands_);
    // Comes after the window is made, because the save dialog and the printer are taken from it.
    use_services();
    // Injected at document start, the recorder listens before the page's own scripts run. It has
    // to be added before window_->open(), or violations during the first load would go unrecorded.
    WebKitUserScript* recorder = webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(window_->view()), recorder);
    // The content manager holds its own reference to the script; this drops ours.
    webkit_user_script_unref(recorder);
    window_->open();
    wait_loaded();
  }
  // The window's own save dialog and print, or a chosen path in place of
  // the dialog; the PDF deadline as given. While no command runs.
  void use_services(std::optional<std::filesystem::path> chosen = std::nullopt,
                    std::chrono::milliseconds pdf_deadline = kPdfDeadline) {
    SavePicker pick = window_->save_picker();
    // The request's extension is applied to the chosen path as it would be to a typed name: 'نسخة'
    // becomes 'نسخة.db' for a backup, while 'كشف.PDF' stays as it is for a PDF.
    if (chosen) pick = [chosen](const SaveRequest& r) { return std::optional(with_extension(*chosen, r.extension)); };
    commands_->use_services({.pick_save_path = pick, .print_page = window_->page_printer(), .pdf_deadline = pdf_deadline});
  }
  // The default address is for tests that need no server: port 1 on loopback, where normally
  // nothing listens.
  void open_test_pages(const std::string& server_url = "http://127.0.0.1:1") {
    // The web data folder is the same for every open within a test, so a reopened window finds
    // what the earlier one stored.
    open(test_pages(), server_url, dir_ / "web-data");
  }
  void close() {
    // Commands use the window's dialog and printer, so the running ones must finish before the
    // window goes. The pumping afterwards lets GTK and WebKit complete the teardown. Calling this
    // again with no window does no harm, which TearDown relies on when a test has closed the
    // window itself.
    runner_->wait_idle();
    window_.reset();
    pump_for(100ms);
  }
  void TearDown() override { close(); }

  void wait_loaded() {
    // Before the first load begins the view is not loading either, but its address is still null;
    // both have to be checked. A failed ASSERT here leaves only this helper, and the test itself
    // goes on.
    ASSERT_TRUE(pump_until([&] {
      return !webkit_web_view_is_loading(window_->view()) && webkit_web_view_get_uri(window_->view()) != nullptr;
    }));
    ASSERT_TRUE(pump_until([&] { return js("return document.readyState") == "complete"; }));
  }

  // Runs an async function body in the page; its value as JSON, or
  // {"thrown": text} when it throws.
  Json js(const std::string& body) {
    // Filled in by the callback through its user data pointer. The callback runs on this same
    // thread, from inside the pump below, so no locking is needed.
    struct Run {
      bool done = false;
      Json value;
    } run;
    // The inner async function lets the body use both await and return. A missing value becomes
    // null, because JSON.stringify(undefined) gives no text. Thrown strings, which is how the
    // bridge rejects, are kept as they are, and other errors go through String(). For example
    // 'return [1, 2]' comes back as the text '[1,2]' and is parsed into a JSON array.
    std::string wrapped = "try { const v = await (async () => { " + body +
                          " })(); return JSON.stringify(v === undefined ? null : v); } "
                          "catch (e) { return JSON.stringify({thrown: typeof e === 'string' ? e : String(e)}); }";
    webkit_web_view_call_async_javascript_function(
        window_->view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* run = static_cast<Run*>(data);
          GError* error = nullptr;
          // A null value means the script never ran to its own catch, as with a syntax error in
          // the body. That comes back as {"error": ...}, distinct from {"thrown": ...} for an
          // exception inside the page.
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value) {
            char* text = jsc_value_to_string(value);
            // Parsing with exceptions off gives a discarded value for malformed text, so no C++
            // exception passes through the C callback.
            run->value = Json::parse(text, nullptr, false);
            g_free(text);
            g_object_unref(value);
          } else {
            run->value = Json{{"error", error ? error->message : "?"}};
            g_clear_error(&error);
          }
          run->done = true;
        },
        &run);
    // Pumping is also what lets the window serve the bridge calls the body awaits; a plain
    // blocking wait here would never end.
    EXPECT_TRUE(pump_until([&] { return run.done; }, 40s)) << body;
    return run.value;
  }

  // A mouse click of the user's at page coordinates.
  void click(const Json& at) {
    // `at` is [x, y] measured from the view's top left corner, as getBoundingClientRect gives it.
    // The events go straight to the widget, so the real pointer of the display does not move.
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window_->view()));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      // gdk_event_free releases the event's window, so the event needs a reference of its own;
      // without it each click would take one away from the view's window.
      event->button.window = GDK_WINDOW(g_object_ref(target));
      event->button.x = at[0].get<double>();
      event->button.y = at[1].get<double>();
      event->button.button = 1;
      event->button.time = GDK_CURRENT_TIME;
      gdk_event_set_device(event, gdk_seat_get_pointer(seat));
      gtk_widget_event(GTK_WIDGET(window_->view()), event);
      gdk_event_free(event);
      // Lets the press be handled before the release follows.
      pump_for(50ms);
    }
  }

  // The window as drawn on the screen, as a PNG file.
  void screenshot(const char* file) {
    GdkWindow* drawn = gtk_widget_get_window(GTK_WIDGET(window_->window()));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(drawn, 0, 0, gdk_window_get_width(drawn), gdk_window_get_height(drawn));
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(shot, file, "png", nullptr, nullptr));
    g_object_unref(shot);
    std::printf("screenshot: %s\n", file);
  }

  // What the screen shows where one of our windows lies.
  void screenshot_of(GtkWindow* window, const char* file) {
    // Gives a window that has just appeared time to be drawn.
    pump_for(800ms);
    GdkWindow* drawn = gtk_widget_get_window(GTK_WIDGET(window));
    int x = 0, y = 0;
    gdk_window_get_origin(drawn, &x, &y);
    // Reads from the root window at the window's place on the screen, so whatever lies on top of
    // it is in the picture too.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(drawn),
                                                 gdk_window_get_height(drawn));
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(shot, file, "png", nullptr, nullptr));
    g_object_unref(shot);
    std::printf("screenshot: %s\n", file);
  }

  // Needs a load to have begun: before that the address is null, and a std::string cannot be built
  // from null.
  std::string uri() const { return webkit_web_view_get_uri(window_->view()); }

  // Moves to another of the app's pages and waits until it has loaded.
  void go_to(const std::string& page) {
    std::string target = std::string(kAppOrigin) + "/" + page;
    js("location.href = '" + target + "'; return 1");
    // The address is checked first because just after the assignment the view may still report the
    // old page as loaded. Once the address has changed, the loading flag speaks of the new page.
    ASSERT_TRUE(pump_until([&] { return uri() == target && !webkit_web_view_is_loading(window_->view()); }));
    wait_loaded();
  }

  // Members are destroyed from last to first, so the window goes before the commands it was built
  // on, and the folder goes after everything that writes into it.
  TempDir dir_;
  std::shared_ptr<TaskRunner> runner_ = std::make_shared<TaskRunner>();
  std::unique_ptr<Commands> commands_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> opened_;
};

TEST_F(DesktopWindow, TitleAndSize) {
  open_test_pages();
  EXPECT_EQ(gtk_window_get_title(window_->window()), kWindowTitle);
  EXPECT_EQ(js("return document.title"), kWindowTitle);
  int width = 0, height = 0;
  gtk_window_get_default_size(window_->window(), &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);
  // The window manager may need several events to settle the size. The result is ignored because
  // the expectations below report the actual numbers.
  pump_until([&] {
    gtk_window_get_size(window_->window(), &width, &height);
    return width == 1280 && height == 800;
  }, 5s);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);

  // Asks for less than the window allows: 800 x 600 must end at the minimum of 1024 x 700.
  gtk_window_resize(window_->window(), 800, 600);
  pump_for(300ms);
  gtk_window_get_size(window_->window(), &width, &height);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 700);
}

TEST_F(DesktopWindow, PagesRunUnderThePolicy) {
  // This server is there to receive nothing: an empty list of requests proves that the page's
  // direct fetch never left the window.
  StubServer server([](const Received&) { return Scripted{}; });
  open_test_pages(server.url());
  EXPECT_EQ(js("return window.moduleRan === true"), true);
  EXPECT_EQ(js("return document.getElementById('root').textContent"), "جاهز");
  EXPECT_EQ(js("return window.inlineRan === undefined"), true);
  EXPECT_EQ(js("return getComputedStyle(document.body).backgroundColor"), "rgb(250, 250, 250)");
  EXPECT_EQ(js("return getComputedStyle(document.getElementById('styled')).color"), "rgb(1, 2, 3)");
  // decode() rejects when the image cannot be loaded, which js() would return as {"thrown": ...}
  // instead of the width 1.
  EXPECT_EQ(js("const img = document.getElementById('pixel'); await img.decode(); return img.naturalWidth"), 1);

  // The page cannot reach the server itself: only through the bridge.
  Json direct = js("try { await fetch('" + server.url() + "/api/health'); return 'fetched'; } catch (e) { return 'blocked'; }");
  EXPECT_EQ(direct, "blocked");
  // Leaves time for a stray request to arrive and for the violation events to be recorded before
  // either is checked.
  pump_for(200ms);
  EXPECT_TRUE(server.received().empty());

  Json violations = js("return window.violations");
  ASSERT_TRUE(violations.is_array());
  // A set, because the same directive may be reported more than once.
  std::set<std::string> directives;
  for (const Json& v : violations) {
    directives.insert(v["directive"].get<std::string>());
    // The browser quotes the whole policy it enforced, so this compares the policy in force with
    // the constant word for word.
    EXPECT_EQ(v["policy"], kPagePolicy);
  }
  // Must match exactly: the failed fetch accounts for connect-src, and a further directive would
  // mean that the policy blocks something the pages need.
  EXPECT_EQ(directives, (std::set<std::string>{"script-src-elem", "connect-src"})) << violations.dump();
}

TEST_F(DesktopWindow, StorageLivesOnTheAppOrigin) {
  open_test_pages();
  EXPECT_EQ(js("return location.origin"), kAppOrigin);
  js("sessionStorage.setItem('dremo_token', 'tok-1'); localStorage.setItem('dremo_font', '18'); return 1");
  // A reload stays in the same browsing session, so both kinds of storage survive it, unlike the
  // new start below.
  webkit_web_view_reload(window_->view());
  wait_loaded();
  EXPECT_EQ(js("return [sessionStorage.getItem('dremo_token'), localStorage.getItem('dremo_font')]"),
            (Json{"tok-1", "18"}));
  close();

  // A new start: local storage is kept, the session's is not. WebKit writes
  // local storage to disk a moment after the change, so a start that comes
  // at once on a busy machine may read it before then: start again until the
  // write has landed, as a real restart some seconds later would see it.
  Json stored;
  auto until = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    open_test_pages();
    stored = js("return [sessionStorage.getItem('dremo_token'), localStorage.getItem('dremo_font')]");
    // Leaves the loop with the window still open, and TearDown closes it. When the time is up, the
    // last value read goes on to the expectation, which then shows what was found.
    if (stored == Json{nullptr, "18"} || std::chrono::steady_clock::now() > until) break;
    close();
    pump_for(200ms);
  }
  EXPECT_EQ(stored, (Json{nullptr, "18"}));
}

TEST_F(DesktopWindow, NeverLeavesItsPages) {
  open_test_pages();
  const std::string start = uri();
  // `opened` lists exactly what must be handed to the outside; an empty list means the address is
  // neither followed nor passed on.
  struct Case {
    std::string name;
    std::string script;
    std::vector<std::string> opened;
  };
  // The rule the cases pin down: http and https addresses go outside, whether they come from a
  // link, window.open or script, while file: and data: addresses go nowhere. In all of them the
  // window stays on its page.
  const Case cases[] = {
      {"WhatsApp link in a new window", "document.getElementById('whatsapp').click()",
       {"https://wa.me/9647700000000?text=%D8%AA%D8%B0%D9%83%D9%8A%D8%B1"}},
      {"window.open", "window.open('https://wa.me/1', '_blank', 'noopener')", {"https://wa.me/1"}},
      {"window.open of a file", "window.open('file:///etc/hostname')", {}},
      {"plain outside link", "document.getElementById('away').click()", {"https://example.com/away"}},
      {"script navigation", "location.href = 'http://192.0.2.1:8787/'", {"http://192.0.2.1:8787/"}},
      {"file address", "document.getElementById('file').click()", {}},
      {"data address", "location.href = 'data:text/html,<p>x</p>'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened_.clear();
    js(c.script + "; return 1");
    // Long enough for a navigation to show itself; checking at once would pass before it had
    // begun.
    pump_for(400ms);
    EXPECT_EQ(uri(), start);
    EXPECT_EQ(opened_, c.opened);
    EXPECT_EQ(js("return window.moduleRan === true"), true);  // still the same page
  }
  // A real click on a button whose handler opens WhatsApp.
  opened_.clear();
  // Returns the button's centre: a button at x = 10 that is 80 wide is clicked at x = 50.
  click(js("const r = document.getElementById('remind').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"));
  pump_until([&] { return !opened_.empty(); }, 3s);
  EXPECT_EQ(js("return window.clicks"), 1);
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://wa.me/9647700000001?text=x"}));
  EXPECT_EQ(uri(), start);

  // Moving within the app's own pages is allowed.
  js("location.hash = '#/debts'; return 1");
  // A change of the fragment loads no document, so only the address has to be awaited.
  pump_for(200ms);
  EXPECT_EQ(uri(), start + "#/debts");
}

TEST_F(DesktopWindow, BridgeFromThePage) {
  StubServer server([](const Received& r) {
    // Six seconds keep the slow calls in flight well beyond the quick health call that the end of
    // this test compares them with.
    if (r.target == "/api/slow") return Scripted{.delay = 6s};
    return Scripted{.status = 201, .body = R"({"status":"ok"})"};
  });
  open_test_pages(server.url());
  auto call = [&](const std::string& cmd, const std::string& args) {
    // `args` is JavaScript source pasted into the message, so "undefined" really sends undefined
    // and null stays null.
    return js("return await window.webkit.messageHandlers.dremo.postMessage({cmd: '" + cmd + "', args: " + args + "})");
  };
  EXPECT_EQ(call("get_settings", "{}"), (Json{{"server_url", server.url()}, {"allow_lan", false}}));
  EXPECT_EQ(call("device_name", "undefined"), "TILL-1");
  EXPECT_EQ(call("api", "{method: 'POST', path: '/api/sales', body: {}, token: 'tok', idempotencyKey: 'k-1', approval: null}"),
            (Json{{"status", 201}, {"body", {{"status", "ok"}}}}));
  // The first request the server sees is the api call, since the settings and the device name are
  // answered without it. The token arrives as a bearer header, and the null approval sends no
  // header at all.
  Received sent = server.received().at(0);
  EXPECT_EQ(sent.body, "{}");
  EXPECT_EQ(sent.header("authorization"), "Bearer tok");
  EXPECT_EQ(sent.header("idempotency-key"), "k-1");
  EXPECT_FALSE(sent.has_header("x-approval"));

  // Every failure reaches the page as one text.
  EXPECT_EQ(call("api", "{method: 'GET', path: '/api/x#y'}"), (Json{{"thrown", "طلب غير مسموح"}}));
  // Command names are matched with their case: 'get_settings' works, 'Get_settings' is unknown.
  EXPECT_EQ(call("Get_settings", "{}"), (Json{{"thrown", "unknown command Get_settings"}}));
  EXPECT_EQ(call("api", "{path: '/api/x'}"), (Json{{"thrown", "command api: argument method must be text"}}));
  EXPECT_EQ(call("save_settings", "{settings: {server_url: 'ftp://x'}}"), (Json{{"thrown", std::string(kBadServerUrl)}}));
  EXPECT_EQ(js("return typeof await window.webkit.messageHandlers.dremo.postMessage({cmd: 'save_pdf', args: {}}).catch((e) => e)"),
            "string");

  // Slow calls in flight do not hold up the health poll.
  Json order = js(R"(
    const bridge = window.webkit.messageHandlers.dremo;
    const done = [];
    const slow = [1, 2, 3].map(() => bridge.postMessage({cmd: 'api', args: {method: 'GET', path: '/api/slow'}}).then(() => done.push('slow')));
    await bridge.postMessage({cmd: 'api', args: {method: 'GET', path: '/api/health'}});
    done.push('health');
    await Promise.all(slow);
    return done;)");
  // Health was sent last but must finish first. If the commands ran one after another, it would
  // come behind the three calls of 6 s each.
  EXPECT_EQ(order, (Json{"health", "slow", "slow", "slow"}));
}

// WebKit drops the objects the bridge hangs on after a collection unless
// something keeps them: a page whose collection falls before its script
// starts, or between two calls, must still find the bridge.
TEST_F(DesktopWindow, BridgeOutlivesGarbageCollections) {
  open_test_pages();
  go_to("collect.html");
  // Polled, because the page's script may set the mark some time after the load has finished.
  ASSERT_TRUE(pump_until([&] { return js("return window.bridgeAtStart !== undefined") == true; }));
  EXPECT_EQ(js("return window.bridgeAtStart"), true);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The optional chaining makes a lost handler show up as "undefined" in the comparison instead
    // of as a thrown error.
    EXPECT_EQ(js("window.churn(20); return typeof window.webkit.messageHandlers.dremo?.postMessage"), "function");
    EXPECT_EQ(js("return await window.webkit.messageHandlers.dremo.postMessage({cmd: 'device_name'})"), "TILL-1");
  }
}

// Answers the next message box of the window with `response`, keeping its
// text and buttons.
struct BoxAnswer {
  int response;
  std::string text;
  std::vector<std::string> buttons;
};

// Runs as a repeating timer. It keeps itself alive until a visible box turns up, answers that one
// and then removes itself, so the box may appear at any time after the timer starts.
gboolean answer_box(gpointer data) {
  auto* answer = static_cast<BoxAnswer*>(data);
  GList* windows = gtk_window_list_toplevels();
  bool answered = false;
  for (GList* w = windows; w != nullptr && !answered; w = w->next) {
    if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    gchar* text = nullptr;
    g_object_get(w->data, "text", &text, nullptr);
    answer->text = text ? text : "";
    g_free(text);
    // Labels are collected in this fixed order of ids, whatever order the box shows them in, and
    // ids the box lacks are skipped. Hence no before yes in the expected lists.
    for (int id : {GTK_RESPONSE_NO, GTK_RESPONSE_YES, GTK_RESPONSE_OK}) {
      if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(w->data), id)) {
        answer->buttons.push_back(gtk_button_get_label(GTK_BUTTON(b)));
      }
    }
    // Comes after the text and labels have been read, because the response may destroy the box.
    gtk_dialog_response(GTK_DIALOG(w->data), answer->response);
    answered = true;
  }
  // Only the list is ours to free; the windows in it belong to GTK.
  g_list_free(windows);
  return answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST_F(DesktopWindow, QuestionsAreNativeBoxes) {
  open_test_pages();
  struct Case {
    std::string script;
    int response;
    Json result;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {"return confirm('تسجيل الخروج من كل الأجهزة؟')", GTK_RESPONSE_YES, true, {"لا", "نعم"}},
      {"return confirm('تسجيل الخروج من كل الأجهزة؟')", GTK_RESPONSE_NO, false, {"لا", "نعم"}},
      {"alert('تسجيل الخروج من كل الأجهزة؟'); return 'after'", GTK_RESPONSE_OK, "after", {"حسناً"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    BoxAnswer answer{c.response, {}, {}};
    // Must be set before the script runs: confirm() and alert() hold the page until they are
    // answered, and the timer fires inside js()'s pumping. The timer writes to `answer` on this
    // stack and is gone once the box has been answered.
    g_timeout_add(100, answer_box, &answer);
    EXPECT_EQ(js(c.script), c.result);
    EXPECT_EQ(answer.text, "تسجيل الخروج من كل الأجهزة؟");
    EXPECT_EQ(answer.buttons, c.buttons);
  }
}

// The save dialogs open on the screen now.
std::vector<GtkFileChooserDialog*> open_save_dialogs() {
  // The pointers are borrowed from GTK and may be dead once a dialog has been answered, so callers
  // ask for a fresh list each time.
  std::vector<GtkFileChooserDialog*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found.push_back(GTK_FILE_CHOOSER_DIALOG(w->data));
    }
  }
  g_list_free(windows);
  return found;
}

struct DialogSeen {
  std::string title, filter, name, folder;
  bool modal = false;
  GtkWindow* parent = nullptr;
};

DialogSeen seen(GtkFileChooserDialog* dialog) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  DialogSeen out;
  out.title = gtk_window_get_title(GTK_WINDOW(dialog));
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  // The names are run together, so an expected "PDF" also shows that no second named filter is
  // offered.
  for (GSList* f = filters; f != nullptr; f = f->next) out.filter += gtk_file_filter_get_name(GTK_FILE_FILTER(f->data));
  // The list is freed but the filters stay with the chooser, while the name and folder texts below
  // are copies that must be freed.
  g_slist_free(filters);
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  out.name = name ? name : "";
  g_free(name);
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  out.folder = folder ? folder : "";
  g_free(folder);
  out.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
  out.parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  return out;
}

// pdfinfo, pdftotext or pdftoppm on a file: their output.
std::string poppler(const std::string& command) {
  // The command goes through the shell, so callers put paths in single quotes. Error output is
  // mixed in, which makes a tool's complaint visible in the failure message. If the command cannot
  // be started, the result is empty.
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The first page as a picture at 72 dpi (one pixel a point).
GdkPixbuf* first_page(const std::filesystem::path& pdf, const std::filesystem::path& png) {
  // pdftoppm adds '.png' itself, and -singlefile keeps it from adding a page number: for
  // /x/page.png it is given /x/page. The caller owns the returned picture, which is null when none
  // was written.
  std::string stem = (png.parent_path() / png.stem()).string();
  poppler("pdftoppm -r 72 -png -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + stem + "'");
  return gdk_pixbuf_new_from_file(png.c_str(), nullptr);
}

// The printed page: A4 portrait, one page, the page's text, nothing of the
// browser's, and the background colour starting at the margins.
void expect_a4_print(const std::filesystem::path& pdf, const std::filesystem::path& png) {
  std::string info = poppler("pdfinfo '" + pdf.string() + "'");
  auto field = [&](const std::string& name) {
    // The leading newline ties the name to the start of a line. For '\nPages:   2\n' found at 0,
    // the search for the value starts at 0 + 5 + 2 = 7, skips the spaces and returns '2'. A
    // missing field gives an empty text.
    std::size_t at = info.find("\n" + name + ":");
    if (at == std::string::npos) return std::string();
    std::size_t start = info.find_first_not_of(' ', at + name.size() + 2);
    return info.substr(start, info.find('\n', start) - start);
  };
  EXPECT_EQ(field("Page size"), "595 x 842 pts (A4)") << info;
  EXPECT_EQ(field("Pages"), "2") << info;
  EXPECT_EQ(field("Page rot"), "0") << info;
  std::string text = poppler("pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_NE(text.find("PDF-MARK-2026"), std::string::npos) << text;
  // Things a browser prints in its headers and footers: the address, the title alone at the end of
  // a line, and page numbers.
  for (std::string browser : {"dremo://", "كشف حساب\n", "1/1", "Page 1"}) {
    EXPECT_EQ(text.find(browser), std::string::npos) << "a browser header or footer: " << browser << "\n" << text;
  }
  GdkPixbuf* page = first_page(pdf, png);
  ASSERT_NE(page, nullptr);
  int width = gdk_pixbuf_get_width(page), height = gdk_pixbuf_get_height(page);
  EXPECT_EQ(width, 595);
  EXPECT_EQ(height, 842);
  // Rows may be padded, so a pixel is found by the row stride and not by width times channels.
  int stride = gdk_pixbuf_get_rowstride(page), channels = gdk_pixbuf_get_n_channels(page);
  const guchar* pixels = gdk_pixbuf_get_pixels(page);
  auto at = [&](int x, int y) { return pixels + y * stride + x * channels; };
  auto white = [&](int x, int y) { return at(x, y)[0] > 240 && at(x, y)[1] > 240 && at(x, y)[2] > 240; };
  // Where the printed backgrounds begin and end, in points: along a row
  // through the blue, and down the middle from the red heading.
  const int row = height / 2, column = width / 2;
  // Each edge moves inwards until it meets a pixel that is not white. At 72 dpi the count of white
  // pixels is the margin in points.
  int left = 0, right = width - 1, top = 0, bottom = height - 1;
  while (left < width && white(left, row)) ++left;
  while (right > 0 && white(right, row)) --right;
  while (top < height && white(column, top)) ++top;
  while (bottom > 0 && white(column, bottom)) --bottom;
  // Points in a millimetre: a 12 mm margin is about 34.0 points and the 14 mm one at the bottom
  // about 39.7. If the last coloured column is 560, the right margin is 595 - 1 - 560 = 34.
  const double mm = 72 / 25.4;
  EXPECT_NEAR(left, 12 * mm, 1.5);
  EXPECT_NEAR(width - 1 - right, 12 * mm, 1.5);
  EXPECT_NEAR(top, 12 * mm, 1.5);
  EXPECT_NEAR(height - 1 - bottom, 14 * mm, 1.5);
  // Four pixels below the top margin, at row 34 + 4 = 38, which falls inside the red heading.
  const guchar* heading = at(column, static_cast<int>(12 * mm) + 4);
  EXPECT_TRUE(heading[0] > 150 && heading[1] < 60 && heading[2] < 60) << "the heading's background is not printed";
  const guchar* page_background = at(column, row);
  EXPECT_TRUE(page_background[0] < 60 && page_background[1] < 60 && page_background[2] > 150)
      << "the page's background is not printed";
  g_object_unref(page);
}

// A real server program on a free port with its own data folder.
struct RealServer {
  // The order matters: the child's environment is made from the folder and the port, so both must
  // exist first. On destruction the child goes before the folder it writes to.
  TempDir data;
  std::uint16_t port = dremo::testing::free_port();
  dremo::testing::Child child{DREMO_SERVER_BIN, {},
                              {{"DREMO_DATA_DIR", data.path().string()},
                               {"DREMO_BIND", "127.0.0.1:" + std::to_string(port)}},
                              data.path()};
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST_F(DesktopWindow, RealInterfaceOnTheRealServer) {
  RealServer server;
  // The port accepts connections only once the server has said so; loading the interface earlier
  // would meet a refused connection.
  ASSERT_TRUE(server.child.wait_for_stdout("listening", 20s)) << server.child.err();
  open(app_assets(), server.url(), dir_ / "web-data");
  EXPECT_EQ(js("return [document.documentElement.lang, document.documentElement.dir, document.title]"),
            (Json{"ar", "rtl", kWindowTitle}));
  // The interface has drawn itself.
  ASSERT_TRUE(pump_until([&] { return js("return document.getElementById('root').childNodes.length > 0") == true; }));
  // A new shop: the interface asks the server, through the bridge, and shows
  // the first-run setup form.
  EXPECT_TRUE(pump_until([&] { return js("return document.querySelectorAll('input').length > 0") == true; }, 15s))
      << js("return document.body.innerText").dump() << js("return window.violations").dump();
  // Gives late violations time to be recorded before the list is read.
  pump_for(1000ms);
  EXPECT_EQ(js("return window.violations.filter((v) => !v.blocked.startsWith('http://ipc.localhost'))"), Json::array());

  screenshot(DREMO_SCREENSHOT);
  // The window's icon is drawn from the page icon.
  GdkPixbuf* icon = gtk_window_get_icon(window_->window());
  // The icon is borrowed from the window and is not released here.
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 64);

  // The manager sets the shop up in the window: the form's POST goes through
  // the bridge with its idempotency key, and the recovery code comes back.
  js(R"(
    const set = (el, v) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
      el.dispatchEvent(new Event('input', {bubbles: true}));
    };
    const inputs = document.querySelectorAll('form input');
    ['محل الاختبار', 'المدير', 'manager', 'Shop-Till-2026!vault', 'Shop-Till-2026!vault']
        .forEach((v, i) => set(inputs[i], v));
    document.querySelector('form button[type=submit]').click();
    return 1;)");
  EXPECT_TRUE(pump_until([&] { return js("return document.querySelector('.recovery-code') !== null") == true; }, 15s))
      << js("return document.body.innerText").dump();
  EXPECT_EQ(js("return (sessionStorage.getItem('dremo_token') || '').length > 0"), true);
  // Asked directly from the test, past the window, so the answer shows what the server holds and
  // not what the page believes.
  auto health = relay_api(HttpClient(5s), server.url(), {.method = "GET", .path = "/api/health"});
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body["needs_setup"], false);
  js("document.querySelector('.recovery-card input[type=checkbox]').click(); return 1");
  // Lets the interface take in the ticked box before the button is pressed.
  pump_for(200ms);
  js("document.querySelector('.recovery-card button.primary').click(); return 1");
  EXPECT_TRUE(pump_until([&] { return js("return document.querySelector('.sidebar .side-shop') !== null") == true; }, 15s))
      << js("return document.body.innerText").dump();
  EXPECT_EQ(js("return document.querySelector('.sidebar .side-shop').textContent"), "محل الاختبار");
  pump_for(1500ms);
  EXPECT_EQ(js("return window.violations.filter((v) => !v.blocked.startsWith('http://ipc.localhost'))"), Json::array());
  screenshot(DREMO_SCREENSHOT_SET_UP);

  // The signed-in manager saves the page as a PDF and a backup copy, both
  // through the bridge; the copy is the server's file byte for byte.
  use_services(dir_ / "الصفحة");
  // The message is evaluated in the page, so it can read the session token there, as the backup
  // call below does.
  auto bridge_call = [&](const std::string& message) {
    return js("return await window.webkit.messageHandlers.dremo.postMessage(" + message + ")");
  };
  EXPECT_EQ(bridge_call("{cmd: 'save_pdf', args: {name: 'x'}}"), (dir_ / "الصفحة.pdf").string());
  std::string info = poppler("pdfinfo '" + (dir_ / "الصفحة.pdf").string() + "'");
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
  std::string printed_text = poppler("pdftotext '" + (dir_ / "الصفحة.pdf").string() + "' -");
  // A date such as 2026-01-31 in the text shows that the interface's own content was printed, not
  // an empty sheet.
  EXPECT_TRUE(std::regex_search(printed_text, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << printed_text;
  GdkPixbuf* printed = first_page(dir_ / "الصفحة.pdf", DREMO_SCREENSHOT_APP_PDF);
  ASSERT_NE(printed, nullptr);
  g_object_unref(printed);
  std::printf("screenshot: %s\n", DREMO_SCREENSHOT_APP_PDF);

  use_services(dir_ / "نسخة");
  Json saved = bridge_call("{cmd: 'save_backup', args: {token: sessionStorage.getItem('dremo_token')}}");
  EXPECT_EQ(saved, (dir_ / "نسخة.db").string());
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(server.data / "backups")) copies.push_back(entry.path());
  // Exactly one copy must exist, or it would be unclear which file the saved backup has to equal.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(testing::file_bytes(dir_ / "نسخة.db"), testing::file_bytes(copies[0]));
}

TEST_F(DesktopWindow, SaveDialogFromTheEventLoop) {
  open_test_pages();
  go_to("print.html");
  // The text belongs to GLib and is not freed. It is null when the environment names no documents
  // folder, and the check further down needs that folder to be empty beforehand.
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  ASSERT_NE(documents, nullptr);

  // Two exports at once: two dialogs, and other commands go on meanwhile.
  js(R"(
    const bridge = window.webkit.messageHandlers.dremo;
    window.exports = [];
    for (const name of ['تقرير: 5/3', '  ']) {
      bridge.postMessage({cmd: 'save_pdf', args: {name}}).then((v) => window.exports.push(v), (e) => window.exports.push({e}));
    }
    return 1;)");
  ASSERT_TRUE(pump_until([&] { return open_save_dialogs().size() == 2; }, 10s));
  // Answered while both dialogs are open, which shows that a waiting dialog holds up neither the
  // event loop nor the other commands.
  EXPECT_EQ(js("return await window.webkit.messageHandlers.dremo.postMessage({cmd: 'device_name'})"), "TILL-1");
  std::set<std::string> names;
  for (GtkFileChooserDialog* dialog : open_save_dialogs()) {
    DialogSeen d = seen(dialog);
    EXPECT_EQ(d.title, "اختر مكان الحفظ");
    EXPECT_EQ(d.filter, "PDF");
    EXPECT_EQ(d.folder, documents);
    EXPECT_TRUE(d.modal);
    EXPECT_EQ(d.parent, window_->window());
    names.insert(d.name);
  }
  // Characters that do not belong in a file name become dashes, so 'تقرير: 5/3' turns into 'تقرير-
  // 5-3.pdf', and a blank name falls back to 'dremo.pdf'. A set, since the order of the dialogs is
  // not fixed.
  EXPECT_EQ(names, (std::set<std::string>{"تقرير- 5-3.pdf", "dremo.pdf"}));
  screenshot_of(GTK_WINDOW(open_save_dialogs().front()), DREMO_SCREENSHOT_DIALOG);

  // Cancelling answers null and touches no file.
  for (GtkFileChooserDialog* dialog : open_save_dialogs()) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return js("return window.exports.length") == 2; }));
  // Plain nulls: a rejection would have been pushed as {e: ...}, so cancelling counts as an answer
  // and not as an error.
  EXPECT_EQ(js("return window.exports"), (Json{nullptr, nullptr}));
  EXPECT_TRUE(std::filesystem::is_empty(documents));
  EXPECT_TRUE(open_save_dialogs().empty());

  // The user types a name without the extension: the page is printed there
  // as a PDF, with the extension added.
  js(R"(window.webkit.messageHandlers.dremo.postMessage({cmd: 'save_pdf', args: {name: 'كشف'}})
          .then((v) => { window.saved = v; }, (e) => { window.saved = {e}; }); return 1;)");
  ASSERT_TRUE(pump_until([&] { return open_save_dialogs().size() == 1; }, 10s));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(open_save_dialogs().front());
  gtk_file_chooser_set_current_folder(chooser, dir_.path().c_str());
  // The chooser loads a new folder in the background; the pause lets it settle before the name is
  // typed and accepted.
  pump_for(300ms);
  gtk_file_chooser_set_current_name(chooser, "تقرير اليوم");
  gtk_dialog_response(GTK_DIALOG(open_save_dialogs().front()), GTK_RESPONSE_ACCEPT);
  // The predicate runs js() again and again, and that pumping also drives the print it is waiting
  // for.
  ASSERT_TRUE(pump_until([&] { return js("return window.saved !== undefined") == true; }, 60s));
  auto pdf = dir_ / "تقرير اليوم.pdf";
  EXPECT_EQ(js("return window.saved"), pdf.string());
  ASSERT_TRUE(std::filesystem::exists(pdf));
  expect_a4_print(pdf, dir_ / "page.png");
}

TEST_F(DesktopWindow, PrintsThePageToAnA4Pdf) {
  open_test_pages();
  go_to("print.html");
  auto save = [&](const std::string& name) {
    return js("return await window.webkit.messageHandlers.dremo.postMessage({cmd: 'save_pdf', args: {name: '" + name + "'}})");
  };
  // The extension is recognised in capitals, so the file keeps its name and does not become
  // 'كشف.PDF.pdf'.
  use_services(dir_ / "كشف.PDF");
  EXPECT_EQ(save("x"), (dir_ / "كشف.PDF").string());
  expect_a4_print(dir_ / "كشف.PDF", DREMO_SCREENSHOT_PDF);

  struct Case {
    std::string name;
    std::filesystem::path chosen;
    std::chrono::milliseconds deadline;
    std::string text;
  };
  // Two ways to fail with different texts: the file cannot be written where it was asked for, or a
  // 1 ms deadline runs out before the print can finish.
  const Case cases[] = {
      {"a folder that does not exist", dir_ / "missing" / "r.pdf", kPdfDeadline,
       "تعذّر حفظ ملف PDF. تأكد أن الملف غير مفتوح في برنامج آخر"},
      {"the deadline passes first", dir_ / "late.pdf", 1ms, "انتهى وقت إنشاء ملف PDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, which is allowed because save() returns only when its command has
    // been answered.
    use_services(c.chosen, c.deadline);
    EXPECT_EQ(save("x"), (Json{{"thrown", c.text}}));
  }
  // The late print still finishes on its own; its outcome is dropped.
  pump_for(2s);

  // A target WebKit cannot be given: the GError's message and code.
  auto [slot, outcome] = PdfResultSlot::make();
  print_to_pdf(window_->view(), "relative.pdf", std::move(slot));
  // Ready without any pumping: the refusal of a relative path is settled within the call itself.
  ASSERT_EQ(outcome.wait_for(0ms), std::future_status::ready);
  auto prepared = outcome.get();
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().starts_with("تعذّر إنشاء ملف PDF: ")) << prepared.error();
  // The text must name the file and end with the error's number in brackets, as in ' (5)'.
  EXPECT_TRUE(std::regex_search(prepared.error(), std::regex(R"(relative\.pdf.* \(\d+\)$)"))) << prepared.error();
}

// The id of the server program whose environment holds `line`.
std::optional<pid_t> server_with_env(const std::string& line) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    // In /proc only the directories with purely numeric names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    // A link that cannot be read, because the process has ended or belongs to someone else, gives
    // an empty path here instead of an exception, and the entry is skipped.
    if (std::filesystem::read_symlink(entry.path() / "exe", ec).filename() != kServerProgram) continue;
    std::string env = testing::file_bytes(entry.path() / "environ");
    std::size_t at = env.find(line);
    // Entries in environ are separated by NUL bytes, so a match counts only when it fills a whole
    // entry. Searching for 'A=/tmp/x' must not find 'A=/tmp/x2' or 'BA=/tmp/x'.
    if (at != std::string::npos && (at == 0 || env[at - 1] == '\0') &&
        (at + line.size() == env.size() || env[at + line.size()] == '\0')) {
      return std::stoi(name);
    }
  }
  return std::nullopt;
}

bool running(pid_t pid) {
  std::string stat = testing::file_bytes("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in brackets and may itself contain spaces or brackets, so the last ')'
  // is sought; the state letter follows one space later. In '812 (a b) S 1' that is 'S'. A zombie,
  // 'Z', has ended and only waits to be collected, so it counts as not running.
  auto close_paren = stat.rfind(')');
  return close_paren != std::string::npos && stat.size() > close_paren + 2 && stat[close_paren + 2] != 'Z';
}

TEST(DesktopProgram, StartsTheServerThatThenOutlivesIt) {
  TempDir home;
  std::uint16_t port = dremo::testing::free_port();
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::filesystem::create_directories(home / "cfg" / "vevud.dremo.desktop");
  // Points the program at a port where nothing answers yet, so that it has to start a server
  // itself.
  std::ofstream(home / "cfg" / "vevud.dremo.desktop" / "settings.json") << "{\"server_url\": \"" << url << "\"}";
  // This entry is passed to the desktop program and handed down to its server. The folder is
  // unique to the test, so it tells this server from others on the machine.
  std::string data_line = "DREMO_DATA_DIR=" + (home / "server-data").string();
  // Configuration, data and cache all lie in the temporary folder, away from the user's own.
  // DISPLAY and PATH must be set for the test itself, as their values are copied here.
  // NO_AT_BRIDGE keeps GTK from connecting to the accessibility bus.
  std::map<std::string, std::string> env{{"DISPLAY", std::getenv("DISPLAY")},
                                         {"HOME", home.path().string()},
                                         {"XDG_CONFIG_HOME", (home / "cfg").string()},
                                         {"XDG_DATA_HOME", (home / "data").string()},
                                         {"XDG_CACHE_HOME", (home / "cache").string()},
                                         {"NO_AT_BRIDGE", "1"},
                                         {"PATH", std::getenv("PATH")},
                                         {"DREMO_DATA_DIR", (home / "server-data").string()}};
  auto desktop = std::make_unique<dremo::testing::Child>(DREMO_DESKTOP_BIN, std::vector<std::string>{}, env, home.path());
  bool up = false;
  // Up to 200 rounds with 100 ms of sleep each, so at least 20 s, plus the time the probes take.
  for (int i = 0; i < 200 && !up; ++i) {
    std::this_thread::sleep_for(100ms);
    up = server_answers(health_url(url), kProbeLimit);
  }
  ASSERT_TRUE(up) << desktop->err();
  auto server = server_with_env(data_line);
  ASSERT_TRUE(server);
  EXPECT_NE(*server, 0);

  // The user closes the window: the program ends.
  int asked = 0;
  // Repeated because the window may appear later than the server answers. The loop stops at the
  // first round that finds one, so the request to close is not sent twice.
  for (int i = 0; i < 100 && asked == 0; ++i) {
    asked = testing::close_windows_titled(kWindowTitle);
    if (asked == 0) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(asked, 1);
  auto ended = desktop->wait(10s);
  EXPECT_EQ(ended, 0) << desktop->err();
  // A program that did not end in time is killed, so that it cannot linger beyond the test.
  if (!ended) desktop->signal(SIGKILL);
  // The child object is dropped before the probes, so they show a server that survives its starter
  // completely.
  desktop.reset();
  EXPECT_TRUE(server_answers(health_url(url), kProbeLimit));
  EXPECT_TRUE(running(*server));

  // The server outlives everything else here, so the test must end it itself, before the temporary
  // folder with its data is removed. It gets up to 100 x 50 ms = 5 s to stop.
  kill(*server, SIGINT);
  for (int i = 0; i < 100 && running(*server); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(server_answers(health_url(url), kProbeLimit));
}

}  // namespace
}  // namespace dremo::desktop
