// The shop's real schema on a bare connection, for unit tests of code that
// reads or writes its tables with no server around it: every numbered
// script in order with foreign keys off, as an upgrade from empty runs them.
#pragma once

#include <string>

#include "app/schema.h"
#include "platform/sqlite.h"

namespace dremo::testing {

inline sql::SqlResult<void> build_real_schema(sql::Connection& conn) {
  if (auto off = conn.exec("PRAGMA foreign_keys = OFF"); !off) return off;
  for (std::string_view script : MIGRATIONS) {
    if (auto ran = conn.exec(script); !ran) return ran;
  }
  if (auto set = conn.exec("PRAGMA user_version = " + std::to_string(KNOWN_SCHEMA_VERSION)); !set) return set;
  return conn.exec("PRAGMA foreign_keys = ON");
}

}  // namespace dremo::testing
