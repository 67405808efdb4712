/*
 * Guards one Settings value with a mutex and hands out copies, so a reader keeps a consistent pair
 * while another thread replaces it.
 */
#include "core/shell_state.h"

namespace dremo::desktop {

ShellState::ShellState(std::filesystem::path settings_path, std::shared_ptr<const HttpClient> http_client,
                       Settings settings)
    : settings_path_(std::move(settings_path)), http_client_(std::move(http_client)), settings_(std::move(settings)) {}

Settings ShellState::settings() const {
  std::lock_guard guard(lock_);
  return settings_;
}

void ShellState::replace_settings(Settings settings) {
  std::lock_guard guard(lock_);
  settings_ = std::move(settings);
}

std::string ShellState::server_base_url() const {
  // settings() takes and releases the lock itself; holding it here as well would lock a
  // non-recursive mutex twice.
  std::string url = settings().server_url;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

}  // namespace dremo::desktop
