// The database schema as the numbered scripts that build it. Script n
// (counting from 1) brings a database at version n - 1 to version n.
// A released script is never edited: a change of schema is a new script.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace dremo {

// The schema version this build creates and runs on (SQLite's user_version).
inline constexpr std::int64_t KNOWN_SCHEMA_VERSION = 9;

// Each script is one batch of statements, without the version write.
extern const std::array<std::string_view, KNOWN_SCHEMA_VERSION> MIGRATIONS;

}  // namespace dremo
