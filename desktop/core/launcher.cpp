/*
 * Checks whether a server on this computer responds and, if not, launches one that keeps running
 * after the desktop program ends. The address drives the run: it decides whether anything is done,
 * where the probe goes and which port the new server gets. Launching uses two forks and a pipe,
 * through which the parent learns the new process's id or the reason for a failure. The run
 * doesn't wait for the new server to answer, so a caller may still find it unready.
 */
#include "core/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "core/http_client.h"

extern char** environ;

namespace dremo::desktop {

bool is_local_address(std::string_view address) {
  return address.find("://127.0.0.1") != std::string_view::npos || address.find("://localhost") != std::string_view::npos;
}

std::string health_url(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  return std::string(address) + "/api/health";
}

std::uint16_t port_of(std::string_view address) {
  std::size_t colon = address.rfind(':');
  std::string_view text = colon == std::string_view::npos ? address : address.substr(colon + 1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return kDefaultPort;
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size()) return kDefaultPort;
  return port;
}

std::string listen_address(std::uint16_t port, bool allow_lan) {
  return std::string(allow_lan ? "0.0.0.0" : "127.0.0.1") + ":" + std::to_string(port);
}

// A failed request and a timeout both count as no answer. Redirects are followed, so the status is
// that of the last address.
bool server_answers(const std::string& url, std::chrono::milliseconds limit) {
  HttpClient probe(limit);
  auto answer = probe.send({.method = "GET", .url = url});
  return answer && answer->status >= 200 && answer->status <= 299;
}

std::optional<std::filesystem::path> program_folder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) return std::nullopt;
  return self.parent_path();
}

std::optional<std::filesystem::path> find_server_program(const std::optional<std::filesystem::path>& program_dir) {
  if (!program_dir) return std::nullopt;
  auto candidate = *program_dir / std::string(kServerProgram);
  std::error_code ec;
  if (!std::filesystem::exists(candidate, ec)) return std::nullopt;
  return candidate;
}

std::expected<pid_t, int> start_detached_program(const std::filesystem::path& program,
                                                 const std::vector<std::string>& set_env) {
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  std::string program_text = program.string();
  // `argv` and `envp` point into `program_text` and these strings, so neither may be changed or
  // moved once the pointers are taken.
  std::vector<std::string> lines = set_env;
  std::vector<char*> argv{program_text.data(), nullptr};
  std::vector<char*> envp;
  auto replaced = [&](std::string_view entry) {
    for (const std::string& line : lines) {
      // The "=" is part of the compared name, so "DREMO_BIND=" doesn't also drop "DREMO_BIND_X=1".
      // Each line must contain "=": without it the name is empty and matches every inherited
      // entry.
      std::string_view name = std::string_view(line).substr(0, line.find('=') + 1);
      if (entry.starts_with(name)) return true;
    }
    return false;
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!replaced(*e)) envp.push_back(*e);
  }
  for (std::string& line : lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  // The middle process sends the program's id; the program's own copy of
  // the pipe closes on a successful exec, or carries the exec's errno.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
  pid_t first = fork();
  if (first < 0) {
    int code = errno;
    close(report[0]);
    close(report[1]);
    return std::unexpected(code);
  }
  if (first == 0) {
    // The middle process leads the new session and exits at once. The program is therefore not a
    // session leader and can't gain a controlling terminal by opening one.
    setsid();
    pid_t started = fork();
    if (started == 0) {
      sigset_t none;
      sigemptyset(&none);
      // A blocked signal mask and ignored signals survive exec, so both are reset or the program
      // would start with ours.
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      int null_fd = open("/dev/null", O_RDWR);
      // _exit skips exit handlers and stdio flushing, which in a forked copy would repeat the
      // parent's work.
      if (null_fd < 0) _exit(127);
      for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
      int keep = report[1];
      // Closes all but the report pipe: with `keep` 7, descriptors 3 to 6 here and 8 upwards next.
      // At 3 there is nothing below it to close.
      if (keep > 3) close_range(3, static_cast<unsigned>(keep) - 1, 0);
      close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
      execve(program_text.c_str(), argv.data(), envp.data());
      int code = errno;
      ssize_t ignored = write(keep, &code, sizeof code);
      (void)ignored;
      _exit(127);
    }
    int code = started < 0 ? errno : 0;
    ssize_t ignored = write(report[1], &started, sizeof started);
    if (started < 0) ignored = write(report[1], &code, sizeof code);
    (void)ignored;
    _exit(0);
  }
  // Our own write end must go first, or the reads below would never see the end of the pipe after
  // a successful exec.
  close(report[1]);
  auto read_whole = [&](void* into, std::size_t size) {
    ssize_t got;
    do {
      got = read(report[0], into, size);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(size);
  };
  pid_t started = -1;
  int exec_error = 0;
  bool have_id = read_whole(&started, sizeof started);
  // On a successful exec the last write end closes and this read gets nothing; a second number
  // arrives only when a fork or the exec failed.
  bool failed = have_id && read_whole(&exec_error, sizeof exec_error);
  close(report[0]);
  // Collects the middle process so that it doesn't stay behind as a zombie.
  while (waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!have_id) return std::unexpected(ECHILD);
  if (failed) return std::unexpected(exec_error != 0 ? exec_error : ECHILD);
  if (started <= 0) return std::unexpected(ECHILD);
  return started;
}

std::optional<pid_t> start_detached(const std::filesystem::path& program, const std::string& bind) {
  auto started = start_detached_program(program, {"DREMO_BIND=" + bind});
  if (!started) return std::nullopt;
  return *started;
}

// May block for up to kProbeLimit, plus the launch. Nothing is returned both when no start was
// needed and when it failed. `allow_lan` affects only a server started here; one that already
// answers keeps its listen address.
std::optional<pid_t> ensure_server(const std::optional<std::filesystem::path>& program_dir, const std::string& address,
                                   bool allow_lan) {
  if (!is_local_address(address)) return std::nullopt;
  if (server_answers(health_url(address), kProbeLimit)) return std::nullopt;
  auto program = find_server_program(program_dir);
  if (!program) return std::nullopt;
  return start_detached(*program, listen_address(port_of(address), allow_lan));
}

}  // namespace dremo::desktop
