// The real window under Xvfb: the embedded pages, the page policy, storage,
// navigation, the bridge from the page, native message boxes, and the
// program itself starting a server that outlives it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/bridge.h"
#include "core/identity.h"
#include "core/launcher.h"
#include "core/relay.h"
#include "process.h"
#include "shell/main_window.h"
#include "stub_server.h"
#include "close_window.h"
#include "files.h"
#include "temp_dir.h"

namespace dremo::desktop {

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
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, time + 1s);
}

// Collects policy violations from the very start of every page.
constexpr const char* kViolationRecorder = R"JS(
  window.violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.violations.push(
      {directive: e.effectiveDirective, policy: e.originalPolicy, blocked: e.blockedURI}));
)JS";

class DesktopWindow : public ::testing::Test {
 protected:
  void open(std::span<const EmbeddedFile> assets, const std::string& server_url, const std::filesystem::path& data) {
    commands_ = std::make_unique<Commands>(fixed_env({{"COMPUTERNAME", "TILL-1"}}), runner_);
    commands_->place(std::make_shared<ShellState>(dir_ / "cfg" / "settings.json",
                                                  std::make_shared<const HttpClient>(15'000ms),
                                                  Settings{server_url, false}));
    window_ = std::make_unique<MainWindow>(
        WindowOptions{.assets = assets, .data_folder = data, .open_outside = [this](const std::string& uri) {
                        opened_.push_back(uri);
                      }},
        *commands_);
    WebKitUserScript* recorder = webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(window_->view()), recorder);
    webkit_user_script_unref(recorder);
    window_->open();
    wait_loaded();
  }
  void open_test_pages(const std::string& server_url = "http://127.0.0.1:1") {
    open(test_pages(), server_url, dir_ / "web-data");
  }
  void close() {
    runner_->wait_idle();
    window_.reset();
    pump_for(100ms);
  }
  void TearDown() override { close(); }

  void wait_loaded() {
    ASSERT_TRUE(pump_until([&] {
      return !webkit_web_view_is_loading(window_->view()) && webkit_web_view_get_uri(window_->view()) != nullptr;
    }));
    ASSERT_TRUE(pump_until([&] { return js("return document.readyState") == "complete"; }));
  }

  // Runs an async function body in the page; its value as JSON, or
  // {"thrown": text} when it throws.
  Json js(const std::string& body) {
    struct Run {
      bool done = false;
      Json value;
    } run;
    std::string wrapped = "try { const v = await (async () => { " + body +
                          " })(); return JSON.stringify(v === undefined ? null : v); } "
                          "catch (e) { return JSON.stringify({thrown: typeof e === 'string' ? e : String(e)}); }";
    webkit_web_view_call_async_javascript_function(
        window_->view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* run = static_cast<Run*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value) {
            char* text = jsc_value_to_string(value);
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
    EXPECT_TRUE(pump_until([&] { return run.done; }, 40s)) << body;
    return run.value;
  }

  // A mouse click of the user's at page coordinates.
  void click(const Json& at) {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window_->view()));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(target));
      event->button.x = at[0].get<double>();
      event->button.y = at[1].get<double>();
      event->button.button = 1;
      event->button.time = GDK_CURRENT_TIME;
      gdk_event_set_device(event, gdk_seat_get_pointer(seat));
      gtk_widget_event(GTK_WIDGET(window_->view()), event);
      gdk_event_free(event);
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

  std::string uri() const { return webkit_web_view_get_uri(window_->view()); }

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
  pump_until([&] {
    gtk_window_get_size(window_->window(), &width, &height);
    return width == 1280 && height == 800;
  }, 5s);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);

  gtk_window_resize(window_->window(), 800, 600);
  pump_for(300ms);
  gtk_window_get_size(window_->window(), &width, &height);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 700);
}

TEST_F(DesktopWindow, PagesRunUnderThePolicy) {
  StubServer server([](const Received&) { return Scripted{}; });
  open_test_pages(server.url());
  EXPECT_EQ(js("return window.moduleRan === true"), true);
  EXPECT_EQ(js("return document.getElementById('root').textContent"), "جاهز");
  EXPECT_EQ(js("return window.inlineRan === undefined"), true);
  EXPECT_EQ(js("return getComputedStyle(document.body).backgroundColor"), "rgb(250, 250, 250)");
  EXPECT_EQ(js("return getComputedStyle(document.getElementById('styled')).color"), "rgb(1, 2, 3)");
  EXPECT_EQ(js("const img = document.getElementById('pixel'); await img.decode(); return img.naturalWidth"), 1);

  // The page cannot reach the server itself: only through the bridge.
  Json direct = js("try { await fetch('" + server.url() + "/api/health'); return 'fetched'; } catch (e) { return 'blocked'; }");
  EXPECT_EQ(direct, "blocked");
  pump_for(200ms);
  EXPECT_TRUE(server.received().empty());

  Json violations = js("return window.violations");
  ASSERT_TRUE(violations.is_array());
  std::set<std::string> directives;
  for (const Json& v : violations) {
    directives.insert(v["directive"].get<std::string>());
    EXPECT_EQ(v["policy"], kPagePolicy);
  }
  EXPECT_EQ(directives, (std::set<std::string>{"script-src-elem", "connect-src"})) << violations.dump();
}

TEST_F(DesktopWindow, StorageLivesOnTheAppOrigin) {
  open_test_pages();
  EXPECT_EQ(js("return location.origin"), kAppOrigin);
  js("sessionStorage.setItem('dremo_token', 'tok-1'); localStorage.setItem('dremo_font', '18'); return 1");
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
    if (stored == Json{nullptr, "18"} || std::chrono::steady_clock::now() > until) break;
    close();
    pump_for(200ms);
  }
  EXPECT_EQ(stored, (Json{nullptr, "18"}));
}

TEST_F(DesktopWindow, NeverLeavesItsPages) {
  open_test_pages();
  const std::string start = uri();
  struct Case {
    std::string name;
    std::string script;
    std::vector<std::string> opened;
  };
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
    pump_for(400ms);
    EXPECT_EQ(uri(), start);
    EXPECT_EQ(opened_, c.opened);
    EXPECT_EQ(js("return window.moduleRan === true"), true);  // still the same page
  }
  // A real click on a button whose handler opens WhatsApp.
  opened_.clear();
  click(js("const r = document.getElementById('remind').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"));
  pump_until([&] { return !opened_.empty(); }, 3s);
  EXPECT_EQ(js("return window.clicks"), 1);
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://wa.me/9647700000001?text=x"}));
  EXPECT_EQ(uri(), start);

  // Moving within the app's own pages is allowed.
  js("location.hash = '#/debts'; return 1");
  pump_for(200ms);
  EXPECT_EQ(uri(), start + "#/debts");
}

TEST_F(DesktopWindow, BridgeFromThePage) {
  StubServer server([](const Received& r) {
    if (r.target == "/api/slow") return Scripted{.delay = 6s};
    return Scripted{.status = 201, .body = R"({"status":"ok"})"};
  });
  open_test_pages(server.url());
  auto call = [&](const std::string& cmd, const std::string& args) {
    return js("return await window.webkit.messageHandlers.dremo.postMessage({cmd: '" + cmd + "', args: " + args + "})");
  };
  EXPECT_EQ(call("get_settings", "{}"), (Json{{"server_url", server.url()}, {"allow_lan", false}}));
  EXPECT_EQ(call("device_name", "undefined"), "TILL-1");
  EXPECT_EQ(call("api", "{method: 'POST', path: '/api/sales', body: {}, token: 'tok', idempotencyKey: 'k-1', approval: null}"),
            (Json{{"status", 201}, {"body", {{"status", "ok"}}}}));
  Received sent = server.received().at(0);
  EXPECT_EQ(sent.body, "{}");
  EXPECT_EQ(sent.header("authorization"), "Bearer tok");
  EXPECT_EQ(sent.header("idempotency-key"), "k-1");
  EXPECT_FALSE(sent.has_header("x-approval"));

  // Every failure reaches the page as one text.
  EXPECT_EQ(call("api", "{method: 'GET', path: '/api/x#y'}"), (Json{{"thrown", "طلب غير مسموح"}}));
  EXPECT_EQ(call("Get_settings", "{}"), (Json{{"thrown", "unknown command Get_settings"}}));
  EXPECT_EQ(call("api", "{path: '/api/x'}"), (Json{{"thrown", "command api: argument method must be text"}}));
  EXPECT_EQ(call("save_settings", "{settings: {server_url: 'ftp://x'}}"), (Json{{"thrown", std::string(kBadServerUrl)}}));
  EXPECT_EQ(js("return typeof await window.webkit.messageHandlers.dremo.postMessage({cmd: 'save_pdf', args: {name: 'x'}}).catch((e) => e)"),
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
  EXPECT_EQ(order, (Json{"health", "slow", "slow", "slow"}));
}

// WebKit drops the objects the bridge hangs on after a collection unless
// something keeps them: a page whose collection falls before its script
// starts, or between two calls, must still find the bridge.
TEST_F(DesktopWindow, BridgeOutlivesGarbageCollections) {
  open_test_pages();
  js("location.href = 'dremo://app/collect.html'; return 1");
  wait_loaded();
  ASSERT_TRUE(pump_until([&] { return js("return window.bridgeAtStart !== undefined") == true; }));
  EXPECT_EQ(js("return window.bridgeAtStart"), true);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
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
    for (int id : {GTK_RESPONSE_NO, GTK_RESPONSE_YES, GTK_RESPONSE_OK}) {
      if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(w->data), id)) {
        answer->buttons.push_back(gtk_button_get_label(GTK_BUTTON(b)));
      }
    }
    gtk_dialog_response(GTK_DIALOG(w->data), answer->response);
    answered = true;
  }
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
    g_timeout_add(100, answer_box, &answer);
    EXPECT_EQ(js(c.script), c.result);
    EXPECT_EQ(answer.text, "تسجيل الخروج من كل الأجهزة؟");
    EXPECT_EQ(answer.buttons, c.buttons);
  }
}

// A real server program on a free port with its own data folder.
struct RealServer {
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
  ASSERT_TRUE(server.child.wait_for_stdout("listening", 20s)) << server.child.err();
  open(app_assets(), server.url(), dir_ / "web-data");
  EXPECT_EQ(js("return [document.documentElement.lang, document.documentElement.dir, document.title]"),
            (Json{"ar", "rtl", kWindowTitle}));
  // The interface has drawn itself (or, without a built bundle, the stand-in page).
  ASSERT_TRUE(pump_until([&] { return js("return document.getElementById('root').childNodes.length > 0") == true; }));
#ifdef DREMO_WEB_BUNDLE
  // A new shop: the interface asks the server, through the bridge, and shows
  // the first-run setup form.
  EXPECT_TRUE(pump_until([&] { return js("return document.querySelectorAll('input').length > 0") == true; }, 15s))
      << js("return document.body.innerText").dump() << js("return window.violations").dump();
#endif
  pump_for(1000ms);
  EXPECT_EQ(js("return window.violations.filter((v) => !v.blocked.startsWith('http://ipc.localhost'))"), Json::array());

  screenshot(DREMO_SCREENSHOT);
#ifdef DREMO_WEB_BUNDLE
  // The window's icon is drawn from the page icon.
  GdkPixbuf* icon = gtk_window_get_icon(window_->window());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 64);
#endif

#ifdef DREMO_WEB_BUNDLE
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
  auto health = relay_api(HttpClient(5s), server.url(), {.method = "GET", .path = "/api/health"});
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body["needs_setup"], false);
  js("document.querySelector('.recovery-card input[type=checkbox]').click(); return 1");
  pump_for(200ms);
  js("document.querySelector('.recovery-card button.primary').click(); return 1");
  EXPECT_TRUE(pump_until([&] { return js("return document.querySelector('.sidebar .side-shop') !== null") == true; }, 15s))
      << js("return document.body.innerText").dump();
  EXPECT_EQ(js("return document.querySelector('.sidebar .side-shop').textContent"), "محل الاختبار");
  pump_for(1500ms);
  EXPECT_EQ(js("return window.violations.filter((v) => !v.blocked.startsWith('http://ipc.localhost'))"), Json::array());
  screenshot(DREMO_SCREENSHOT_SET_UP);
#endif
}

// The id of the server program whose environment holds `line`.
std::optional<pid_t> server_with_env(const std::string& line) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec).filename() != kServerProgram) continue;
    std::string env = testing::file_bytes(entry.path() / "environ");
    std::size_t at = env.find(line);
    if (at != std::string::npos && (at == 0 || env[at - 1] == '\0') &&
        (at + line.size() == env.size() || env[at + line.size()] == '\0')) {
      return std::stoi(name);
    }
  }
  return std::nullopt;
}

bool running(pid_t pid) {
  std::string stat = testing::file_bytes("/proc/" + std::to_string(pid) + "/stat");
  auto close_paren = stat.rfind(')');
  return close_paren != std::string::npos && stat.size() > close_paren + 2 && stat[close_paren + 2] != 'Z';
}

TEST(DesktopProgram, StartsTheServerThatThenOutlivesIt) {
  TempDir home;
  std::uint16_t port = dremo::testing::free_port();
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::filesystem::create_directories(home / "cfg" / "vevud.dremo.desktop");
  std::ofstream(home / "cfg" / "vevud.dremo.desktop" / "settings.json") << "{\"server_url\": \"" << url << "\"}";
  std::string data_line = "DREMO_DATA_DIR=" + (home / "server-data").string();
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
  for (int i = 0; i < 100 && asked == 0; ++i) {
    asked = testing::close_windows_titled(kWindowTitle);
    if (asked == 0) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(asked, 1);
  auto ended = desktop->wait(10s);
  EXPECT_EQ(ended, 0) << desktop->err();
  if (!ended) desktop->signal(SIGKILL);
  desktop.reset();
  EXPECT_TRUE(server_answers(health_url(url), kProbeLimit));
  EXPECT_TRUE(running(*server));

  kill(*server, SIGINT);
  for (int i = 0; i < 100 && running(*server); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(server_answers(health_url(url), kProbeLimit));
}

}  // namespace
}  // namespace dremo::desktop
