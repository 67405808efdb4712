/*
 * Serves page commands by name. dispatch finds the name in the table, reads its arguments through
 * Args on the caller's thread, and builds a closure that holds its own copies of them. A refused
 * argument is answered without running the closure; otherwise a sync command runs it at once and
 * an async one hands it to TaskRunner. The closures share the shell state and the services by
 * shared_ptr, so place must come before dispatch.
 */
#include "core/commands.h"

#include <array>
#include <optional>
#include <system_error>
#include <thread>

#include "core/relay.h"
#include "core/settings.h"

namespace dremo::desktop {

namespace {

// A name added here also needs a branch in dispatch: without one, work stays empty there, and
// calling an empty std::function throws.
constexpr auto kCommands = std::to_array<CommandInfo>({
    {"api", CommandKind::async},
    {"get_settings", CommandKind::sync},
    {"save_settings", CommandKind::sync},
    {"device_name", CommandKind::sync},
    {"save_backup", CommandKind::async},
    {"save_pdf", CommandKind::async},
    {"check_update", CommandKind::async},
    {"install_update", CommandKind::async},
});

// Reads the members of one command's argument object; the first problem is
// kept as the bridge's refusal text.
class Args {
 public:
  // args is kept by reference and command as a view, so an Args object must not outlive either;
  // dispatch uses its own only until it returns.
  Args(std::string_view command, const Json& args, std::string prefix = "")
      : command_(command), args_(args), prefix_(std::move(prefix)) {}

  std::string text(const char* key) {
    const Json* v = member(key);
    // The comma runs refuse first and then returns an empty string, so reading goes on and the
    // caller must look at problem() before it uses the values.
    if (v == nullptr || !v->is_string()) return refuse(key, "text"), std::string();
    return v->get<std::string>();
  }
  std::optional<std::string> optional_text(const char* key) {
    const Json* v = member(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) return refuse(key, "text or null"), std::nullopt;
    return v->get<std::string>();
  }
  std::optional<Json> optional_json(const char* key) {
    const Json* v = member(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return *v;
  }
  // Absent counts as false; null is refused like any other non-boolean.
  bool optional_bool(const char* key) {
    const Json* v = member(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) return refuse(key, "a boolean"), false;
    return v->get<bool>();
  }
  const Json* object(const char* key) {
    const Json* v = member(key);
    if (v == nullptr || !v->is_object()) return refuse(key, "an object"), nullptr;
    return v;
  }
  void refuse(const std::string& key, const char* wanted) {
    // Later refusals are dropped. With command save_settings, prefix "settings." and key
    // server_url, the text is "command save_settings: argument settings.server_url must be text".
    if (!problem_) problem_ = "command " + std::string(command_) + ": argument " + prefix_ + key + " must be " + wanted;
  }
  void refuse_with(const std::string& text) {
    if (!problem_) problem_ = text;
  }
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  const Json* member(const char* key) {
    // Arguments that are null or not an object act like an object without members: required ones
    // are refused, optional ones are absent.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }
  std::string_view command_;
  const Json& args_;
  std::string prefix_;
  std::optional<std::string> problem_;
};

Json settings_json(const Settings& s) {
  Json out = Json::object();
  out["server_url"] = s.server_url;
  out["allow_lan"] = s.allow_lan;
  return out;
}

CommandResult save_settings(ShellState& state, const std::string& typed_url, bool allow_lan) {
  auto address = checked_server_url(typed_url);
  if (!address) return std::unexpected(address.error());
  Settings settings{.server_url = *address, .allow_lan = allow_lan};
  // The file is written before the running state changes, so a failed write leaves the settings in
  // use as they were. Both get the address checked_server_url gave back, not the typed text.
  if (auto written = write_settings(state.settings_path(), settings); !written) return std::unexpected(written.error());
  state.replace_settings(std::move(settings));
  return Json(nullptr);
}

}  // namespace

std::span<const CommandInfo> command_table() { return kCommands; }

std::string unknown_command_text(std::string_view name) { return "unknown command " + std::string(name); }

TaskRunner::~TaskRunner() { wait_idle(); }

bool TaskRunner::spawn(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    // Counted before the thread exists, so wait_idle cannot see zero while a task is about to
    // start.
    ++running_;
  }
  try {
    std::thread([this, task = std::move(task)] {
      task();
      std::lock_guard guard(lock_);
      // Notified with the lock held: a waiting destructor cannot go on to destroy idle_ until
      // notify_all is done.
      if (--running_ == 0) idle_.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard guard(lock_);
    --running_;
    return false;
  }
}

void TaskRunner::wait_idle() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [this] { return running_ == 0; });
}

Commands::Commands(Env env, std::shared_ptr<TaskRunner> runner, ShellServices services)
    : env_(std::move(env)),
      runner_(std::move(runner)),
      services_(std::make_shared<const ShellServices>(std::move(services))) {}

void Commands::place(std::shared_ptr<ShellState> state) {
  // The first state placed is kept; later calls change nothing.
  if (!state_) state_ = std::move(state);
}

bool Commands::dispatch(std::string_view name, const Json& raw_args, Reply reply) {
  const CommandInfo* info = nullptr;
  for (const CommandInfo& c : kCommands) {
    if (c.name == name) info = &c;
  }
  if (info == nullptr) return false;

  Args args(name, raw_args);
  std::function<CommandResult()> work;
  std::shared_ptr<ShellState> state = state_;
  if (name == "api") {
    // Initializers in braces run from left to right, so with several bad arguments the refusal
    // names the first in this order.
    ApiCall call{.method = args.text("method"),
                 .path = args.text("path"),
                 .body = args.optional_json("body"),
                 .token = args.optional_text("token"),
                 .idempotency_key = args.optional_text("idempotencyKey"),
                 .approval = args.optional_text("approval")};
    work = [state, call = std::move(call)]() -> CommandResult {
      auto answer = relay_api(state->http_client(), state->server_base_url(), call);
      if (!answer) return std::unexpected(answer.error());
      Json out = Json::object();
      out["status"] = answer->status;
      out["body"] = std::move(answer->body);
      return out;
    };
  } else if (name == "get_settings") {
    work = [state]() -> CommandResult { return settings_json(state->settings()); };
  } else if (name == "save_settings") {
    if (const Json* settings_arg = args.object("settings")) {
      Args inner(name, *settings_arg, "settings.");
      std::string typed = inner.text("server_url");
      bool allow_lan = inner.optional_bool("allow_lan");
      // Only the outer args is checked below, so a problem inside the nested object has to be
      // passed on to it.
      if (inner.problem()) args.refuse_with(*inner.problem());
      work = [state, typed, allow_lan]() -> CommandResult { return save_settings(*state, typed, allow_lan); };
    }
  } else if (name == "device_name") {
    work = [env = env_]() -> CommandResult { return Json(device_name(env)); };
  } else if (name == "save_backup") {
    work = [state, services = services_, token = args.text("token")]() -> CommandResult {
      return save_backup(state->http_client(), state->server_base_url(), token, services->pick_save_path);
    };
  } else if (name == "save_pdf") {
    work = [services = services_, page_name = args.text("name")]() -> CommandResult {
      return save_pdf(page_name, services->pick_save_path, services->print_page, services->pdf_deadline);
    };
  } else if (name == "check_update") {
    work = [services = services_]() -> CommandResult { return check_update(services->updater); };
  } else if (name == "install_update") {
    work = [state, services = services_, token = args.text("token")]() -> CommandResult {
      return install_update(state->http_client(), state->server_base_url(), token, services->updater,
                            services->end_program);
    };
  }

  // This has to come before work is called: when "settings" is not an object, work was never set.
  if (args.problem()) {
    reply(std::unexpected(*args.problem()));
    return true;
  }
  if (info->kind == CommandKind::sync) {
    reply(work());
    return true;
  }
  // The reply is shared because two places may need it: the task, and the refusal below when no
  // thread starts. spawn gives false only if the task did not run, so just one of them calls it.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  if (!runner_->spawn([work, shared_reply] { (*shared_reply)(work()); })) {
    (*shared_reply)(std::unexpected(std::string("unable to start the command")));
  }
  return true;
}

}  // namespace dremo::desktop
