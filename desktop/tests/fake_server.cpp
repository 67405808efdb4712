// Stands in for the server program in launcher tests: writes what it was
// started with (arguments, DREMO_BIND, folder, parent, session, open
// descriptors) to the file named by DREMO_FAKE_REPORT, then waits a moment
// so the test can look at it while it runs.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char**) {
  const char* report = std::getenv("DREMO_FAKE_REPORT");
  if (report == nullptr) return 2;
  std::string text;
  text += "argc=" + std::to_string(argc) + "\n";
  const char* bind = std::getenv("DREMO_BIND");
  text += std::string("bind=") + (bind ? bind : "(unset)") + "\n";
  text += "cwd=" + std::filesystem::current_path().string() + "\n";
  text += "ppid=" + std::to_string(getppid()) + "\n";
  text += "sid=" + std::to_string(getsid(0)) + "\n";
  DIR* fds = opendir("/proc/self/fd");
  int own = dirfd(fds);
  while (dirent* e = readdir(fds)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || std::stoi(name) == own) continue;
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + name, ec);
    text += "fd " + name + "=" + target.string() + "\n";
  }
  closedir(fds);
  std::string partial = std::string(report) + ".part";
  std::ofstream(partial) << text;
  std::filesystem::rename(partial, report);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return 0;
}
