// The page commands: the table of the eight names, how each one's arguments
// are read from the page's argument object, and which run at once on the
// caller's thread (sync) and which as tasks of their own (async).
#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/command_result.h"
#include "core/env.h"
#include "core/exports.h"
#include "core/shell_state.h"
#include "core/updater.h"

namespace dremo::desktop {

// Called exactly once per served command; async commands call it from
// their own thread.
using Reply = std::function<void(CommandResult)>;

enum class CommandKind { sync, async };

struct CommandInfo {
  std::string_view name;
  CommandKind kind;
};

// The eight names, as the page writes them.
std::span<const CommandInfo> command_table();

// Runs async commands, each on a thread of its own, so a slow one never
// holds up another. The destructor waits for those still running.
class TaskRunner {
 public:
  TaskRunner() = default;
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // False when no thread could be started; the task then did not run.
  bool spawn(std::function<void()> task);
  void wait_idle();

 private:
  std::mutex lock_;
  std::condition_variable idle_;
  int running_ = 0;
};

// What the export and update commands need of the window program.
struct ShellServices {
  SavePicker pick_save_path;
  PagePrinter print_page;
  UpdaterSettings updater = built_in_updater_settings();
  // Runs once the update's installer has started; ends the program.
  std::function<void()> end_program = end_program_for_installer;
  std::chrono::milliseconds pdf_deadline = kPdfDeadline;
};

class Commands {
 public:
  Commands(Env env, std::shared_ptr<TaskRunner> runner, ShellServices services = {});

  // Replaces the services; only while no command is running.
  void use_services(ShellServices services) { services_ = std::make_shared<const ShellServices>(std::move(services)); }

  // Serves one page command once the shell state is placed. Gives false for
  // a name outside the table (byte for byte); `reply` is then never called.
  // Undecodable arguments are answered with the bridge's refusal and the
  // command does not run. Sync commands have replied when this returns.
  bool dispatch(std::string_view name, const Json& args, Reply reply);

  void place(std::shared_ptr<ShellState> state);

 private:
  Env env_;
  std::shared_ptr<TaskRunner> runner_;
  std::shared_ptr<const ShellServices> services_;
  std::shared_ptr<ShellState> state_;
};

// The bridge's refusal of a name outside the table.
std::string unknown_command_text(std::string_view name);

}  // namespace dremo::desktop
