// Demonstration data: a small, coherent shop that an owner can try at once.
// Seeded only into a database without accounts.
#pragma once

#include <date/date.h>

#include <string>
#include <variant>

#include "platform/db.h"
#include "platform/error.h"

namespace dremo {

struct DemoLoaded {
  std::string manager_username;
  std::string manager_password;
  std::string employee_username;  // the fourth account, shown as an example
  std::string employee_password;
};
struct DemoNotEmpty {};
using DemoOutcome = std::variant<DemoLoaded, DemoNotEmpty>;

// Seeds everything in one transaction, or nothing. The passwords are drawn
// now from the system's random generator; only their hashes are stored.
// The write goes through the writer like every other.
Result<DemoOutcome> seed_demo(const Db& db, date::year_month_day today);

// The line start-up prints for an outcome: the loaded line, the not-empty
// line (both for standard output) or the failure line (standard error).
std::string demo_outcome_line(const Result<DemoOutcome>& outcome);

}  // namespace dremo
