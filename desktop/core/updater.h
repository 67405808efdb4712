// Updates of the desktop program: the update feed, version comparison,
// the signed installer's check, and starting it. The update server, the
// public key and the TLS trust are fixed when the program is built.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_result.h"
#include "core/http_client.h"
#include "core/minisign.h"

namespace dremo::desktop {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-"
// and build metadata after "+" (which does not take part in ordering).
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::string build;
  static std::optional<SemVer> parse(std::string_view text);
  // Precedence: build metadata ignored.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0 && build == other.build; }
};

// The signature's trusted comment must name the version it was signed for
// in its first tab-separated "version:" field, equal to `announced`.
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment, std::string_view announced);

struct UpdaterSettings {
  std::string server;  // the update server's address; the feed is under /update/latest.json
  std::string pubkey;  // the one-line base64 minisign public key
  std::string platform;
  std::string current_version;
  std::chrono::milliseconds timeout{30'000};
};

// What the program is built with.
UpdaterSettings built_in_updater_settings();

struct Release {
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;
};

class Updater {
 public:
  static std::expected<Updater, std::string> build(const UpdaterSettings& settings);

  // The release the feed offers when it is newer than the running version.
  std::expected<std::optional<Release>, std::string> check() const;

  // Downloads the installer, checks the key id, the signature, the global
  // signature and the signed version on the bytes in memory, writes only
  // those bytes to a new file in a new private folder and starts that file.
  // Nothing is written or run when a check fails.
  std::expected<void, std::string> download_and_start(const Release& release) const;

  const std::string& feed_url() const { return feed_url_; }

 private:
  Updater(UpdaterSettings settings, MinisignKey key, std::string feed_url);
  UpdaterSettings settings_;
  MinisignKey key_;
  std::string feed_url_;
  HttpClient client_;
};

// `check_update`: {version, notes}, or null when there is nothing newer or
// the check failed.
CommandResult check_update(const UpdaterSettings& settings);

// `install_update`: only for a manager or a holder of `system`, asked of the
// shop's server; calls `end_program` once the installer has started.
CommandResult install_update(const HttpClient& shop, std::string_view base_url, const std::string& token,
                             const UpdaterSettings& settings, const std::function<void()>& end_program);

// Ends the program with exit code 0 (the installer has taken over).
[[noreturn]] void end_program_for_installer();

}  // namespace dremo::desktop
