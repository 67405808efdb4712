// The update settings this program is built with: the update server and the
// public key come from the build (DREMO_UPDATE_SERVER, DREMO_UPDATE_PUBKEY)
// and nothing at run time changes them.
#include "core/identity.h"
#include "core/updater.h"

namespace dremo::desktop {

namespace {

#if defined(__x86_64__)
constexpr std::string_view kPlatform = "linux-x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kPlatform = "linux-aarch64";
#else
constexpr std::string_view kPlatform = "linux";
#endif

}  // namespace

UpdaterSettings built_in_updater_settings() {
  return {.server = DREMO_UPDATE_SERVER,
          .pubkey = DREMO_UPDATE_PUBKEY,
          .platform = std::string(kPlatform),
          .current_version = std::string(kVersion)};
}

}  // namespace dremo::desktop
