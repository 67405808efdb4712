// The program's start: the application context, the window, then the setup
// hook that loads the settings, starts the launcher and places the shell
// state, then the event loop until the window closes.
#pragma once

#include <memory>

#include "core/commands.h"
#include "core/env.h"

namespace dremo::desktop {

// Loads the settings, starts the launcher thread, builds the shared HTTP
// client and places the shell state. Runs on the event-loop thread after the
// window exists and before any page command is served. Fails only when the
// launcher thread cannot be started.
std::expected<void, std::string> setup_hook(Commands& commands, const Env& env);

// Runs the program; never returns.
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace dremo::desktop
