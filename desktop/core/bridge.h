// The page's side of the bridge: the message a page sends for a command, the
// reply it gets back, and the script that gives the page its
// `window.webkit.messageHandlers.dremo.postMessage({cmd, args})`, which
// resolves with the command's answer or rejects with the shell's text.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/commands.h"

namespace dremo::desktop {

// The native handler the script wraps.
inline constexpr std::string_view kBridgeHandler = "dremo_bridge";

// Installed before any script of the page runs.
std::string_view bridge_script();

struct BridgeMessage {
  std::string cmd;
  Json args;  // an object, or null when the page sent none
};

// Reads {cmd: text, args?: any} from the message's JSON text.
std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view json_text);

// The JSON the script turns into a resolved or rejected promise.
std::string bridge_reply(const CommandResult& result);

// True for an address of the app's own pages.
bool is_app_address(std::string_view uri);

// True for an outside address the system's browser may open (http, https).
bool is_outside_link(std::string_view uri);

}  // namespace dremo::desktop
