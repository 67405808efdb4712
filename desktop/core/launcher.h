// Makes sure a server answers at a local server address: probes its health
// route and, when nothing answers, starts the server program detached with
// the listen address the settings call for. Every outcome is silent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

namespace dremo::desktop {

inline constexpr std::string_view kServerProgram = "dremo-server";
inline constexpr std::chrono::milliseconds kProbeLimit{2000};
inline constexpr std::uint16_t kDefaultPort = 8787;

// The address names this computer: it contains "://127.0.0.1" or
// "://localhost", exactly as written.
bool is_local_address(std::string_view address);

// The address without trailing slashes, then "/api/health".
std::string health_url(std::string_view address);

// The text after the last ":" read as a port (one leading "+" allowed);
// 8787 when it is empty or not a number up to 65535.
std::uint16_t port_of(std::string_view address);

// "0.0.0.0:<port>" with LAN access, else "127.0.0.1:<port>".
std::string listen_address(std::uint16_t port, bool allow_lan);

// True when GET `url` answers 2xx within `limit`.
bool server_answers(const std::string& url, std::chrono::milliseconds limit);

// The server program in the desktop program's folder, when it is there.
std::optional<std::filesystem::path> find_server_program(const std::optional<std::filesystem::path>& program_dir);

// Starts `program` in a session of its own (setsid and a second fork, so it
// is no child of ours and outlives us), with standard handles on /dev/null,
// no other descriptor of ours, our environment with DREMO_BIND = `bind`, and
// our current folder. Gives the new process's id, or nothing on failure.
std::optional<pid_t> start_detached(const std::filesystem::path& program, const std::string& bind);

// The same start for any program, with our environment and `set_env`
// ("NAME=value" lines that replace ours). The process's id, or the errno
// of the failure (also when the program could not be executed).
std::expected<pid_t, int> start_detached_program(const std::filesystem::path& program,
                                                 const std::vector<std::string>& set_env);

// The folder that holds the running program; nothing when unknown.
std::optional<std::filesystem::path> program_folder();

// The launcher's whole run: local test, probe, program, port, start.
// Gives the started server's id (tests); callers otherwise ignore it.
std::optional<pid_t> ensure_server(const std::optional<std::filesystem::path>& program_dir, const std::string& address,
                                   bool allow_lan);

}  // namespace dremo::desktop
