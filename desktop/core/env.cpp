/*
 * Looks up variables through Env functions, backed by getenv or by a map the closure owns, and
 * checks text for UTF-8.
 */
#include "core/env.h"

#include <glib.h>

#include <cstdlib>

namespace dremo::desktop {

Env process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Env fixed_env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

bool valid_text(std::string_view text) {
  // A NUL byte inside the text also makes this false, since g_utf8_validate_len is given an
  // explicit length.
  return g_utf8_validate_len(text.data(), text.size(), nullptr) == TRUE;
}

}  // namespace dremo::desktop
