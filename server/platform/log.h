// The server's event log: one line per event, formatted on the emitting
// thread and handed to the process-wide writer installed by start_log.
// Before a writer is installed (and after it is released) events are dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog { class logger; }

namespace dremo::log {

enum class Level { trace, debug, info, warn, error };

// One named field of an event. Quoted fields are written in quotes with
// escapes (version="0.3.0"); displayed fields are written as they are
// (paths, addresses, hash forms); numbers as decimal digits. Control
// characters are escaped in every part of a line, so one event is always
// exactly one line and no terminal escape ever reaches the file.
struct Field {
  std::string_view name;
  std::string value;
  bool quoted = false;
};

Field text(std::string_view name, std::string_view value);   // quoted
Field shown(std::string_view name, std::string_view value);  // displayed
Field number(std::string_view name, std::int64_t value);

// The whole line, line feed included:
// "2026-12-25T07:30:00.123456Z  INFO dremo_server: started version=\"0.3.0\"\n"
std::string format_line(std::chrono::system_clock::time_point utc, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields);

// Emits an event from any thread; never waits for the disk. Events below
// INFO cost only the level test.
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  write(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  write(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(Level::error, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(Level::debug, target, message, fields);
}

// Installs (or, with nullptr, removes) the process-wide destination of the
// formatted lines. The logger receives each line as its whole message.
void install(std::shared_ptr<spdlog::logger> destination);

// Removes destination only while it is still the installed one, so a writer
// being released never removes one installed after it. True when removed.
bool uninstall(const std::shared_ptr<spdlog::logger>& destination);

}  // namespace dremo::log
