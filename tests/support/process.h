// Runs a program as a child process with its own environment, collecting
// its standard output and error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dremo::testing {

class Child {
 public:
  // `env` replaces the environment entirely (PATH and HOME are not added).
  Child(const std::filesystem::path& program, std::vector<std::string> args, std::map<std::string, std::string> env,
        const std::filesystem::path& cwd);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits until stdout holds a full line that contains `text`, or gives up.
  bool wait_for_stdout(const std::string& text, std::chrono::milliseconds limit);
  void signal(int sig);
  // Waits for the exit status; none when it did not end within the limit.
  std::optional<int> wait(std::chrono::milliseconds limit);

  const std::string& out();
  const std::string& err();

 private:
  void drain(bool block_until_eof);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

// A loopback port that was free a moment ago.
std::uint16_t free_port();

}  // namespace dremo::testing
