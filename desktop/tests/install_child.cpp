// A program that installs an update the way the desktop program does and
// ends when the installer has started: install_child SHOP TOKEN SERVER KEY.
#include <cstdio>

#include "core/updater.h"

int main(int argc, char** argv) {
  using namespace dremo::desktop;
  if (argc != 5) return 2;
  UpdaterSettings settings = built_in_updater_settings();
  settings.server = argv[3];
  settings.pubkey = argv[4];
  auto result = install_update(HttpClient(std::chrono::seconds(15)), argv[1], argv[2], settings,
                               end_program_for_installer);
  std::fprintf(stderr, "%s\n", result ? "install_update returned" : result.error().c_str());
  return 3;
}
