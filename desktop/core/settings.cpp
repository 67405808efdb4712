/*
 * Finds, reads, checks and writes the settings file, and names this computer. load_settings chains
 * read_file and parse_settings and, when either yields nothing, drops to the environment and then
 * to the built-in default, so it has no failure to report. Saving goes the other way:
 * checked_server_url turns typed text into the address to store, and write_settings writes what
 * settings_text builds. The functions share no state; paths and the environment are passed in.
 */
#include "core/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <vector>

#include "core/identity.h"
#include "core/text.h"

namespace dremo::desktop {

namespace {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::filesystem::path settings_path(const Env& env) {
  std::filesystem::path folder;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and HOME is tried
  // next.
  if (auto config = env("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/') {
    folder = *config;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    folder = std::filesystem::path(*home) / ".config";
  } else {
    return "settings.json";
  }
  return folder / std::string(kAppId) / "settings.json";
}

std::optional<Settings> parse_settings(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark silently.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool duplicate = false;
  std::vector<std::set<std::string>> keys_seen;
  // The parser accepts a repeated key silently, so this callback tracks keys itself: one set per
  // open object, pushed at its start and popped at its end. {"a":1,"a":2} is refused;
  // {"a":{"a":1}} is not, because the inner key goes into its own set. Returning true keeps every
  // value in the document.
  auto refuse_duplicates = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) keys_seen.emplace_back();
    if (event == Event::object_end) keys_seen.pop_back();
    if (event == Event::key && !keys_seen.empty() && !keys_seen.back().insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    (void)depth;
    return true;
  };
  auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), refuse_duplicates, false);
  if (doc.is_discarded() || duplicate || !doc.is_object()) return std::nullopt;
  auto url = doc.find("server_url");
  if (url == doc.end() || !url->is_string()) return std::nullopt;
  Settings settings{.server_url = url->get<std::string>()};
  if (auto lan = doc.find("allow_lan"); lan != doc.end()) {
    // A wrong type makes the whole file invalid instead of leaving the default false in place.
    if (!lan->is_boolean()) return std::nullopt;
    settings.allow_lan = lan->get<bool>();
  }
  return settings;
}

Settings load_settings(const std::filesystem::path& path, const Env& env) {
  if (auto bytes = read_file(path)) {
    if (auto settings = parse_settings(*bytes)) return *settings;
  }
  if (auto url = env("DREMO_SERVER_URL"); url && valid_text(*url)) return {.server_url = *url};
  return {.server_url = std::string(kDefaultServerUrl)};
}

std::string settings_text(const Settings& settings) {
  // ordered_json keeps the order of insertion; plain json would sort the keys and put allow_lan
  // first.
  nlohmann::ordered_json doc;
  doc["server_url"] = settings.server_url;
  doc["allow_lan"] = settings.allow_lan;
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::string, std::string> checked_server_url(std::string_view typed) {
  std::string_view url = trim_white_space(typed);
  bool scheme = url.starts_with("http://") || url.starts_with("https://");
  if (!scheme || url.size() < 9 || url.find(' ') != std::string_view::npos) return std::unexpected(std::string(kBadServerUrl));
  // An address must name a host: "http:////" would be stored as "http:".
  std::string_view rest = url.substr(url.find("://") + 3);
  if (rest.empty() || rest.find_first_of("/?#") == 0) return std::unexpected(std::string(kBadServerUrl));
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::expected<void, std::string> write_settings(const std::filesystem::path& path, const Settings& settings) {
  std::error_code ec;
  // The bare "settings.json" fallback has no parent folder to create.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string text = settings_text(settings);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may overwrite errno.
      int code = errno;
      ::close(fd);
      return std::unexpected(os_error_text(code));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::string device_name(const Env& env) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    if (auto value = env(name); value && valid_text(*value)) return *value;
  }
  // Linux sets neither variable for a program started from the desktop.
  char host[256] = {};
  // The buffer is zeroed and its last byte is kept out of the call, so the name ends in a nul even
  // when cut short.
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' && valid_text(host)) return host;
  return "desktop";
}

}  // namespace dremo::desktop
