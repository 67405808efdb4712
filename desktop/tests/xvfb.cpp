// The window tests' entry: a private X server (Xvfb) unless a display is
// given, then GTK, then the tests.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

pid_t xvfb = -1;

void stop_xvfb() {
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
}

bool start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    // Ends with the tests, however they end.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  std::atexit(stop_xvfb);
  return true;
}

std::string config_home;

void remove_config_home() { std::filesystem::remove_all(config_home); }

// A Documents folder of the tests' own, named the XDG way, so the save
// dialog's start folder is known.
bool name_documents_folder() {
  std::string dir = (std::filesystem::temp_directory_path() / "dremo-window-test-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return false;
  config_home = dir;
  std::atexit(remove_config_home);
  std::filesystem::create_directories(std::filesystem::path(dir) / "Documents");
  std::ofstream(std::filesystem::path(dir) / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << dir << "/Documents\"\n";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) {
    const char* display = std::getenv("DISPLAY");
    if ((display == nullptr || *display == '\0') && !start_xvfb()) {
      std::fprintf(stderr, "cannot start Xvfb\n");
      return 1;
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    // The file chooser keeps its settings in memory, not in dconf.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!name_documents_folder()) {
      std::fprintf(stderr, "cannot make the Documents folder\n");
      return 1;
    }
    if (!gtk_init_check(&argc, &argv)) {
      std::fprintf(stderr, "cannot open the display\n");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
