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

namespace dremo::desktop {

namespace {

std::string os_error_text(int code) { return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")"; }

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence a lead byte starts (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 2: return char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    case 4: return char32_t(b(0) & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 | char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    default: return b(0);
  }
}

// Splits valid UTF-8 into the byte offsets of its code points.
std::vector<std::pair<std::size_t, std::size_t>> code_points(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = std::min(sequence_length(static_cast<unsigned char>(s[i])), s.size() - i);
    out.emplace_back(i, len);
    i += len;
  }
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  auto points = code_points(s);
  std::size_t first = 0, last = points.size();
  while (first < last && is_white_space(decode_at(s, points[first].first, points[first].second))) ++first;
  while (last > first && is_white_space(decode_at(s, points[last - 1].first, points[last - 1].second))) --last;
  if (first == last) return {};
  std::size_t begin = points[first].first;
  std::size_t end = points[last - 1].first + points[last - 1].second;
  return s.substr(begin, end - begin);
}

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
  nlohmann::ordered_json doc;
  doc["server_url"] = settings.server_url;
  doc["allow_lan"] = settings.allow_lan;
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::string, std::string> checked_server_url(std::string_view typed) {
  std::string_view url = trim_white_space(typed);
  bool scheme = url.starts_with("http://") || url.starts_with("https://");
  if (!scheme || url.size() < 9 || url.find(' ') != std::string_view::npos) return std::unexpected(std::string(kBadServerUrl));
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::expected<void, std::string> write_settings(const std::filesystem::path& path, const Settings& settings) {
  std::error_code ec;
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
      int code = errno;
      ::close(fd);
      return std::unexpected(os_error_text(code));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::string device_name(const Env& env) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    if (auto value = env(name); value && valid_text(*value)) return *value;
  }
  return "desktop";
}

}  // namespace dremo::desktop
