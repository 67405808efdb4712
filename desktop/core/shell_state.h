// The shell's one shared state, placed once by the setup hook and borrowed
// by every page command.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "core/http_client.h"
#include "core/settings.h"

namespace dremo::desktop {

class ShellState {
 public:
  ShellState(std::filesystem::path settings_path, std::shared_ptr<const HttpClient> http_client, Settings settings);

  const std::filesystem::path& settings_path() const { return settings_path_; }
  const HttpClient& http_client() const { return *http_client_; }

  // A copy of the settings in force.
  Settings settings() const;
  void replace_settings(Settings settings);

  // The configured address without trailing slashes, read under the lock so
  // each call sees the latest saved address.
  std::string server_base_url() const;

 private:
  const std::filesystem::path settings_path_;
  const std::shared_ptr<const HttpClient> http_client_;
  // Invariant: held only to copy or replace `settings_`.
  mutable std::mutex lock_;
  Settings settings_;
};

}  // namespace dremo::desktop
