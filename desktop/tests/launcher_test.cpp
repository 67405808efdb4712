/*
 * Checks how the desktop program tells a local server address from others, takes port, health and
 * listen addresses from it, probes it and starts a server when nothing healthy answers. The early
 * tests are tables over plain functions; the later ones start processes. There the path is:
 * ScopedEnv puts the report or data folder into the environment, start_detached or ensure_server
 * launches the program, and read_report or repeated probes show what became of it. The variables
 * must be set before the launch because the child inherits them. Started programs are detached, so
 * the tests end them by signal.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/launcher.h"
#include "core/relay.h"
#include "process.h"
#include "stub_server.h"
#include "temp_dir.h"

namespace dremo::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Received;
using testing::Scripted;
using testing::StubServer;
using TempDir = dremo::testing::TempDir;

TEST(DesktopLauncher, LocalAddresses) {
  struct Case {
    std::string address;
    bool local;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8787", true},  {"https://localhost", true},     {"http://localhost:9000/", true},
      {"http://LOCALHOST:8787", false}, {"http://192.168.1.10:8787", false}, {"127.0.0.1:8787", false},
      {"http://127.0.0.10:1", true},  // the marker is a plain substring
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_address(c.address), c.local) << c.address;
}

TEST(DesktopLauncher, PortOfTheAddress) {
  struct Case {
    std::string address;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8787", 8787}, {"http://127.0.0.1:+80", 80},   {"http://127.0.0.1:-1", 8787},
      {"http://127.0.0.1: 80", 8787},  {"http://127.0.0.1:65536", 8787}, {"http://127.0.0.1:65535", 65535},
      {"http://127.0.0.1:0080", 80},   {"http://localhost", 8787},      {"http://127.0.0.1:9000/", 8787},
      {"http://127.0.0.1:", 8787},     {"http://127.0.0.1:+", 8787},    {"http://127.0.0.1:++80", 8787},
      {"9000", 9000},                  {"", 8787},
  };
  for (const Case& c : cases) EXPECT_EQ(port_of(c.address), c.port) << c.address;
}

TEST(DesktopLauncher, HealthAndListenAddresses) {
  EXPECT_EQ(health_url("http://127.0.0.1:8787"), "http://127.0.0.1:8787/api/health");
  // Every trailing slash goes, not just one, or the path would start with a doubled slash.
  EXPECT_EQ(health_url("http://127.0.0.1:8787//"), "http://127.0.0.1:8787/api/health");
  EXPECT_EQ(listen_address(8787, false), "127.0.0.1:8787");
  // The flag widens the listener from loopback to all interfaces; the port passes through
  // unchanged.
  EXPECT_EQ(listen_address(9000, true), "0.0.0.0:9000");
  EXPECT_EQ(listen_address(80, false), "127.0.0.1:80");
}

TEST(DesktopLauncher, ProbeCountsOnlyAQuick2xx) {
  struct Case {
    std::string name;
    Scripted answer;
    bool answers;
  };
  const Case cases[] = {
      {"ok", {.status = 200}, true},
      {"no content", {.status = 204, .body = ""}, true},
      {"unavailable", {.status = 503}, false},
      {"not found", {.status = 404}, false},
      {"too slow", {.status = 200, .delay = 3s}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubServer stub([&](const Received&) { return c.answer; });
    EXPECT_EQ(server_answers(health_url(stub.url()), kProbeLimit), c.answers);
    // Exactly one request per probe: a failed status or a timeout is not tried again. The slow row
    // also requires kProbeLimit to be shorter than its 3 second delay.
    ASSERT_EQ(stub.received().size(), 1u);
    EXPECT_EQ(stub.received()[0].method, "GET");
    EXPECT_EQ(stub.received()[0].target, "/api/health");
  }
  // Nothing listens on a port fresh from free_port, so a refused connection must count as no
  // answer too.
  EXPECT_FALSE(server_answers(health_url("http://127.0.0.1:" + std::to_string(dremo::testing::free_port())),
                              kProbeLimit));
}

std::map<std::string, std::string> read_report(const std::filesystem::path& file) {
  // Waits at most 200 times 25 ms, 5 seconds, for the child to create the file. If it does not
  // appear, the map stays empty and the caller's comparisons fail instead of the test hanging.
  for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(25ms);
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Splits at the first equals sign, so a value may contain more of them; a line without one is
    // skipped.
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// A folder holding the stand-in server program under the real name.
struct ProgramFolder {
  TempDir dir;
  ProgramFolder(const char* program) {
    // ensure_server looks for kServerProgram inside a folder; a link lets any test binary be found
    // under that name without a copy.
    std::filesystem::create_symlink(program, dir / std::string(kServerProgram));
  }
};

// Sets a variable for the length of a test.
struct ScopedEnv {
  std::string name;
  // Nothing means the variable was not set, which is different from set to an empty text.
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    // The old value is copied before setenv, because the pointer from getenv may not survive the
    // change.
    if (const char* v = std::getenv(name.c_str())) old = v;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST(DesktopLauncher, StartsTheServerDetachedWithNothingOfOurs) {
  TempDir dir;
  ScopedEnv report("DREMO_FAKE_REPORT", (dir / "report").string());
  ScopedEnv inherited("DREMO_BIND", "10.9.9.9:1");
  // A descriptor that a careless start would hand on.
  int leak[2];
  ASSERT_EQ(pipe(leak), 0);
  // Opened without close-on-exec, like the pipe, so these descriptors would reach the child unless
  // the launch closes them.
  int file = open((dir / "open-file").c_str(), O_CREAT | O_WRONLY, 0600);

  auto pid = start_detached(DREMO_FAKE_SERVER_BIN, "127.0.0.1:9123");
  ASSERT_TRUE(pid);
  auto seen = read_report(dir / "report");
  // Closed only after the report was read, so that they were open in this process during the
  // launch.
  close(leak[0]);
  close(leak[1]);
  close(file);

  // One argument is the program's own name: the address travels in the environment and not on the
  // command line.
  EXPECT_EQ(seen["argc"], "1");
  EXPECT_EQ(seen["bind"], "127.0.0.1:9123");
  EXPECT_EQ(seen["cwd"], std::filesystem::current_path().string());
  // Another parent and another session than the test's: the server is not tied to the life of the
  // program that started it.
  EXPECT_NE(seen["ppid"], std::to_string(getpid()));
  EXPECT_NE(seen["sid"], std::to_string(getsid(0)));
  std::map<std::string, std::string> fds;
  for (const auto& [k, v] : seen) {
    if (k.starts_with("fd ")) fds[k.substr(3)] = v;
  }
  // The whole map is compared, so one extra descriptor fails the test just as a standard stream
  // that is not /dev/null does.
  EXPECT_EQ(fds, (std::map<std::string, std::string>{{"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}}));
  kill(*pid, SIGKILL);
}

TEST(DesktopLauncher, EnsureServerDecides) {
  struct Case {
    std::string name;
    std::optional<Scripted> answer;  // nothing: nothing listens
    bool allow_lan;
    bool program_there;
    std::string address_form;  // "{}" stands for 127.0.0.1:<port>
    bool started;
    std::string bind;          // "{port}" stands for the port
  };
  const Case cases[] = {
      {"healthy server is left alone", Scripted{.status = 200}, false, true, "http://{}", false, ""},
      {"503 counts as no server", Scripted{.status = 503}, false, true, "http://{}", true, "127.0.0.1:{port}"},
      // The port is read before trailing slashes would be removed.
      {"trailing slash hides the port", Scripted{.status = 503}, false, true, "http://{}/", true, "127.0.0.1:8787"},
      {"LAN access binds everywhere", Scripted{.status = 503}, true, true, "http://{}", true, "0.0.0.0:{port}"},
      {"nothing listening", std::nullopt, false, true, "http://{}", true, "127.0.0.1:{port}"},
      {"program missing", std::nullopt, false, false, "http://{}", false, ""},
      {"capital LOCALHOST is not local", Scripted{.status = 503}, false, true, "http://LOCALHOST:{port}", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedEnv report("DREMO_FAKE_REPORT", (dir / "report").string());
    std::optional<StubServer> stub;
    // Kept when the row has no stub, so the address leads to a port where nothing listens;
    // otherwise the stub's own port replaces it.
    std::uint16_t port = dremo::testing::free_port();
    if (c.answer) {
      stub.emplace([&](const Received&) { return *c.answer; });
      port = stub->port();
    }
    std::string address = c.address_form;
    if (auto at = address.find("{}"); at != std::string::npos) address.replace(at, 2, "127.0.0.1:" + std::to_string(port));
    if (auto at = address.find("{port}"); at != std::string::npos) address.replace(at, 6, std::to_string(port));
    ProgramFolder programs(DREMO_FAKE_SERVER_BIN);
    TempDir empty;
    auto pid = ensure_server(c.program_there ? programs.dir.path() : empty.path(), address, c.allow_lan);
    // A process id comes back only when a process was started; a healthy server, a missing program
    // and a non-local address all give nothing.
    EXPECT_EQ(pid.has_value(), c.started);
    if (c.started) {
      std::string bind = c.bind;
      if (auto at = bind.find("{port}"); at != std::string::npos) bind.replace(at, 6, std::to_string(port));
      EXPECT_EQ(read_report(dir / "report")["bind"], bind);
      kill(*pid, SIGKILL);
    }
    // The local check comes before the probe: an address that is not local gets no request at all,
    // even though the stub was there to answer.
    if (stub && !is_local_address(address)) {
      EXPECT_TRUE(stub->received().empty());
    }
  }
}

// Signal 0 delivers nothing and only tests that the process exists. An ended process that nobody
// has waited for still counts as existing.
bool process_alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST(DesktopLauncher, RealServerKeepsRunningOnItsOwn) {
  TempDir data;
  ScopedEnv data_dir("DREMO_DATA_DIR", data.path().string());
  ProgramFolder programs(DREMO_SERVER_BIN);
  std::string address = "http://127.0.0.1:" + std::to_string(dremo::testing::free_port());

  auto pid = ensure_server(programs.dir.path(), address, false);
  ASSERT_TRUE(pid);
  bool up = false;
  // The server needs time to open its data and listen, so the probe is repeated up to 100 times
  // with 100 ms before each.
  for (int i = 0; i < 100 && !up; ++i) {
    std::this_thread::sleep_for(100ms);
    up = server_answers(health_url(address), kProbeLimit);
  }
  EXPECT_TRUE(up);
  // A second start finds it through the probe and starts nothing.
  EXPECT_FALSE(ensure_server(programs.dir.path(), address, false));
  std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
  std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // In this file the state letter follows the program name in brackets; Z marks an ended child
  // still waiting to be collected by its parent.
  EXPECT_EQ(line.find(") Z"), std::string::npos);

  kill(*pid, SIGINT);
  // Gives the server up to 5 seconds to end after the interrupt; the probe below then has to fail.
  for (int i = 0; i < 100 && process_alive(*pid); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(server_answers(health_url(address), kProbeLimit));
}

}  // namespace
}  // namespace dremo::desktop
