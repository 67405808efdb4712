/*
 * Carries commands between the page and the shell: the script wraps the native handler,
 * parse_bridge_message reads what it posts, and bridge_reply writes the object its promise
 * unpacks. Two address tests tell the app's own pages from http and https links.
 */
#include "core/bridge.h"

#include <algorithm>
#include <cctype>

#include "core/identity.h"

namespace dremo::desktop {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  // The size test comes first because std::equal reads prefix.size() characters of text. The casts
  // keep negative char values away from tolower, where they are undefined.
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::string_view bridge_script() {
  // The name dremo_bridge is spelled out in the script and must stay equal to kBridgeHandler;
  // without that handler the script returns and defines nothing.
  return R"JS((() => {
  const webkit = window.webkit;
  const handlers = webkit && webkit.messageHandlers;
  const native = handlers && handlers.dremo_bridge;
  if (!native) return;
  // WebKit keeps these objects only while something refers to them: after a
  // garbage collection the page would meet new ones without 'dremo'. The
  // window refers to them for the page's whole life.
  Object.defineProperty(window, Symbol('dremo'), { value: Object.freeze([webkit, handlers]) });
  const bridge = Object.freeze({
    postMessage(message) {
      return native.postMessage(message).then((r) => ('error' in r ? Promise.reject(r.error) : r.ok));
    },
  });
  Object.defineProperty(handlers, 'dremo', { value: bridge, enumerable: true });
})();)JS";
}

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view json_text) {
  Json message = Json::parse(json_text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::unexpected(std::string("malformed command message"));
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::unexpected(std::string("malformed command message"));
  auto args = message.find("args");
  return BridgeMessage{cmd->get<std::string>(), args == message.end() ? Json(nullptr) : *args};
}

std::string bridge_reply(const CommandResult& result) {
  Json reply = Json::object();
  // The script tests for the key "error", not for a value, so a null answer still resolves, as
  // {"ok":null}.
  if (result) reply["ok"] = *result;
  else reply["error"] = result.error();
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw instead
  // of giving a reply.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_app_address(std::string_view uri) {
  // The added slash ends the origin, so a longer host name that begins with the same text does not
  // match.
  std::string origin = std::string(kAppOrigin) + "/";
  return uri.starts_with(origin);
}

bool is_outside_link(std::string_view uri) {
  return starts_with_nocase(uri, "http://") || starts_with_nocase(uri, "https://");
}

}  // namespace dremo::desktop
