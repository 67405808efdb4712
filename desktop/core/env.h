// The process environment as the shell reads it, replaceable in tests.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace dremo::desktop {

// A variable's value, or nothing when it is unset. Values may be any bytes.
using Env = std::function<std::optional<std::string>(const std::string& name)>;

// The real environment of this process.
Env process_env();

// A fixed environment (tests).
Env fixed_env(std::map<std::string, std::string> values);

// True when `text` is valid UTF-8.
bool valid_text(std::string_view text);

}  // namespace dremo::desktop
