/*
 * Starts the program with fork and execve, its output going into two pipes whose read ends never
 * block. The waiting calls and the output getters all empty those pipes through one drain step, so
 * text gathers in memory as a test looks at the child. Once the child is reaped its status is
 * kept, and from then on no signal is sent to its pid, which the system may have given to another
 * process.
 */
#include "process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace dremo::testing {

Child::Child(const std::filesystem::path& program, std::vector<std::string> args,
             std::map<std::string, std::string> env, const std::filesystem::path& cwd) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> env_lines;
  for (const auto& [k, v] : env) env_lines.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Pointers are taken after env_lines is full, since a growing vector would move its strings.
  for (auto& e : env_lines) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  // dup2 gives copies without close-on-exec, so they survive execve while the original pipe ends
  // close. The folder changes first, so a relative program path is looked up from `cwd`. A failed
  // chdir shows as exit status 126, a failed execve as 127.
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program_text.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file and drain(true) would
  // not finish.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void Child::drain(bool block_until_eof) {
  char buf[4096];
  for (int* fd : {&out_fd_, &err_fd_}) {
    std::string& sink = fd == &out_fd_ ? out_ : err_;
    while (*fd >= 0) {
      ssize_t n = read(*fd, buf, sizeof buf);
      if (n > 0) {
        sink.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        close(*fd);
        *fd = -1;
        break;
      }
      if (!block_until_eof) break;
      pollfd p{*fd, POLLIN, 0};
      poll(&p, 1, 100);
    }
  }
}

bool Child::wait_for_stdout(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    drain(false);
    auto pos = out_.find(text);
    // The line must be complete: "ready on 80" without its newline may still be growing, so the
    // wait goes on. Earlier output counts too.
    if (pos != std::string::npos && out_.find('\n', pos) != std::string::npos) return true;
    if (out_fd_ < 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    poll(&p, 1, 50);
  }
  return false;
}

void Child::signal(int sig) {
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // A child ended by SIGKILL (9) gives 137, as a shell reports it.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    // A child blocked on a full pipe would never exit, so its output is taken while waiting.
    drain(false);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  drain(true);
  return status_;
}

const std::string& Child::out() {
  drain(false);
  return out_;
}

const std::string& Child::err() {
  drain(false);
  return err_;
}

std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then tells which one it took.
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace dremo::testing
