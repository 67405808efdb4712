/*
 * Brings the program up in a fixed order and ends it when the window closes. The embedded assets
 * are checked first, on a thread of their own, then GTK starts, the window and the command table
 * are tied together, and setup_hook places the shell state. Commands can then use the window's
 * save dialog and printer. A failure on the way prints one line and ends the process.
 */
#include "shell/app.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/identity.h"
#include "core/launcher.h"
#include "core/settings.h"
#include "core/shell_state.h"
#include "shell/main_window.h"

namespace dremo::desktop {

namespace {

constexpr std::chrono::milliseconds kRequestLimit{15'000};
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Leaves through _Exit, so no destructors or atexit handlers run. The code is 101 when the context
// cannot be built and 1 for later failures.
[[noreturn]] void fail(const std::string& text, int code) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(code);
}

// The fixed configuration the program is built from.
struct AppContext {
  std::span<const EmbeddedFile> assets;
};

std::expected<AppContext, std::string> build_context() {
  AppContext context{.assets = app_assets()};
  // Looked up once here so that a build without its start page stops at launch instead of opening
  // an empty window.
  if (!serve_asset(context.assets, "/index.html")) return std::unexpected(std::string("the start page is not embedded"));
  return context;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
AppContext context_on_big_stack() {
  struct Job {
    // Holds an error until the thread assigns the real result; it is read only after the join.
    std::expected<AppContext, std::string> result = std::unexpected(std::string());
  } job;
  pthread_attr_t attr;
  pthread_t thread;
  // The chain stops at the first failure, so `thread` is joined only when it was really created.
  bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kContextStack) == 0 &&
                 pthread_create(
                     &thread, &attr,
                     [](void* p) -> void* {
                       static_cast<Job*>(p)->result = build_context();
                       return nullptr;
                     },
                     &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) fail("unable to create thread with 8MiB stack", 101);
  pthread_join(thread, nullptr);
  if (!job.result) fail("failed to build the application context: " + job.result.error(), 101);
  return *job.result;
}

std::filesystem::path data_folder(const Env& env) {
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask. With HOME=/home/u and no XDG value
  // the result is /home/u/.local/share/ plus kAppId.
  if (auto data = env("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/') {
    return std::filesystem::path(*data) / std::string(kAppId);
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local/share" / std::string(kAppId);
  }
  return std::filesystem::path(".") / std::string(kAppId);
}

}  // namespace

std::expected<void, std::string> setup_hook(Commands& commands, const Env& env) {
  std::filesystem::path path = settings_path(env);
  Settings settings = load_settings(path, env);
  try {
    // The address and the flag are copied into the thread because `settings` is moved away below.
    // Detached, so a slow launcher does not hold up the window.
    std::thread([address = settings.server_url, lan = settings.allow_lan] {
      ensure_server(program_folder(), address, lan);
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("unable to start the server launcher: ") + e.what());
  }
  auto client = std::make_shared<const HttpClient>(kRequestLimit);
  commands.place(std::make_shared<ShellState>(std::move(path), std::move(client), std::move(settings)));
  return {};
}

void run_app(int argc, char** argv) {
  AppContext context = context_on_big_stack();

  // Set before GTK starts, since GDK derives the window class from the program name.
  g_set_prgname(std::string(kAppId).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  if (!gtk_init_check(&argc, &argv)) fail("error while running Dremo Vevud: cannot open the display", 1);

  Env env = process_env();
  auto runner = std::make_shared<TaskRunner>();
  Commands commands(env, runner);
  MainWindow window({.assets = context.assets, .data_folder = data_folder(env), .open_outside = {}}, commands);
  commands.use_services({.pick_save_path = window.save_picker(), .print_page = window.page_printer()});
  g_signal_connect(window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  window.open();
  // Runs before gtk_main: page messages are dispatched by that loop, so the shell state is in
  // place before the first one arrives.
  if (auto ready = setup_hook(commands, env); !ready) fail("error while running Dremo Vevud: " + ready.error(), 1);
  gtk_main();
  // The window is closed: the program ends now, without waiting for
  // requests still under way. A server it started keeps running.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace dremo::desktop
