// The desktop settings file: where it lies, how it is read at start (never
// failing: a missing or invalid file falls back to DREMO_SERVER_URL or the
// default address) and how the settings screen's address is checked and
// written.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"

namespace dremo::desktop {

struct Settings {
  std::string server_url;
  bool allow_lan = false;
  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view kBadServerUrl = "عنوان الخادم يجب أن يكون مثل http://192.168.1.10:8787";

// "<XDG config folder>/vevud.dremo.desktop/settings.json"; "settings.json" in
// the current folder when no config folder can be determined.
std::filesystem::path settings_path(const Env& env);

// The strict file form: one JSON object, white space around it allowed, no
// byte-order mark, no key twice, `server_url` a string, `allow_lan` absent or
// a boolean, other keys ignored. Nothing for anything else.
std::optional<Settings> parse_settings(std::string_view bytes);

// The file's settings, else {DREMO_SERVER_URL or the default, false}.
Settings load_settings(const std::filesystem::path& path, const Env& env);

// The exact text written: two-space indented, `server_url` then `allow_lan`,
// no line break after the closing brace.
std::string settings_text(const Settings& settings);

// The address to store for one typed on the settings screen: trimmed of
// Unicode white space, checked, trailing slashes removed; kBadServerUrl when
// it is not an http(s) address with a host.
std::expected<std::string, std::string> checked_server_url(std::string_view typed);

// Creates the folder when missing and replaces the file; the system's error
// text on failure.
std::expected<void, std::string> write_settings(const std::filesystem::path& path, const Settings& settings);

// The computer's name for sign-in requests: COMPUTERNAME, else HOSTNAME,
// else the system's host name, else "desktop".
std::string device_name(const Env& env);

}  // namespace dremo::desktop
