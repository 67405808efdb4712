// A real server with a fresh database, one signed-in account per role, and
// the shop's movements written straight into their tables: sales, returns,
// debts, payments and the audit lines of voids and cancellations, each at a
// time the test names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/audit.h"
#include "role_fixture.h"
#include "test_server.h"

namespace dremo::testing {

// The largest amount that can be stored, 9223372036854775807. Adding even 1 to it leaves the
// range.
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Lies one further from zero than kMax, so negating it would overflow.
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// An aggregate, so a test names just what differs, as in {.kind = "refund"}, and the other fields
// keep describing a cash payment in force.
struct PaymentRow {
  std::string kind = "payment";
  std::string source = "cash";
  bool opening = false;
  // Sets the column only; the time of a void is written separately with audit_line.
  bool voided = false;
};

// The server and the accounts come from the base class. The row helpers insert with plain SQL, so
// no route check runs and no audit line appears, which the tests that count audit_log depend on.
// Rows with a created_by column are credited to admin.
class CashFixture : public RoleFixture {
 protected:
  // Sale rows refer to an item and debt rows to a customer, so one of each is made first and
  // shared by all rows of the test.
  CashFixture() {
    server.exec(
        "INSERT INTO items (category, name, unit, quantity, unit_cost, sale_price, created_at) "
        "VALUES ('accessory', 'سلسلة', 'piece', 100, 1000, 2500, '2026-01-01T10:00:00+03:00')");
    item_ = server.scalar<std::int64_t>("SELECT max(id) FROM items");
    server.exec("INSERT INTO customers (name, created_at) VALUES ('زبون', '2026-01-01T10:00:00+03:00')");
    customer_ = server.scalar<std::int64_t>("SELECT max(id) FROM customers");
  }

  // Gives the row just inserted as long as ids rise and nothing else writes in between. A table
  // name cannot be a bound parameter, so it is joined into the text; pass a fixed name.
  std::int64_t last_id(const std::string& table) { return server.scalar<std::int64_t>("SELECT max(id) FROM " + table); }

  // One sale line of `quantity` pieces.
  std::int64_t sale(std::int64_t total, const std::string& at, const std::string& payment = "cash",
                    std::int64_t quantity = 1, std::int64_t cost = 0) {
    // Numbered parameters let ?3 and ?4 serve twice: a total of 25000 at cost 0 stores a profit of
    // 25000. The unit price stays 0, so the total cannot be worked out from it.
    server.exec(
        "INSERT INTO sales (item_id, quantity, unit_price, total, cost, profit, payment, created_by, created_at) "
        "VALUES (?1, ?2, 0, ?3, ?4, ?3 - ?4, ?5, ?6, ?7)",
        item_, quantity, total, cost, payment, admin.id, at);
    return last_id("sales");
  }

  // The amount is stored as a positive number although the money goes out. The row of the sale
  // itself is not changed.
  std::int64_t sale_return(std::int64_t sale_id, std::int64_t amount, const std::string& at,
                           const std::string& refund = "cash", std::int64_t quantity = 1, std::int64_t cost = 0) {
    server.exec(
        "INSERT INTO sale_returns (sale_id, quantity, amount, cost, refund, created_by, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        sale_id, quantity, amount, cost, refund, admin.id, at);
    return last_id("sale_returns");
  }

  // A debt on account with its down payment.
  std::int64_t debt(std::int64_t down_payment, const std::string& at, bool opening = false, bool cancelled = false) {
    // The total is set 100000 above the down payment, which leaves something to pay: a down
    // payment of 3000 makes a total of 103000.
    server.exec(
        "INSERT INTO debts (customer_id, kind, total, down_payment, plan, opening, cancelled, created_by, created_at) "
        "VALUES (?1, 'goods', ?2, ?3, 'open', ?4, ?5, ?6, ?7)",
        customer_, down_payment + 100000, down_payment, opening, cancelled, admin.id, at);
    return last_id("debts");
  }

  std::int64_t payment(std::int64_t debt_id, std::int64_t amount, const std::string& at, PaymentRow p = PaymentRow()) {
    // A refund has a positive amount too; kind tells which way the money went.
    server.exec(
        "INSERT INTO payments (debt_id, amount, opening, voided, created_by, created_at, kind, source) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        debt_id, amount, p.opening, p.voided, admin.id, at, p.kind, p.source);
    return last_id("payments");
  }

  std::int64_t expense(std::int64_t amount, const std::string& at, const std::string& category = "كهرباء") {
    // The note is left to the column's default, which the lists return as an empty string.
    server.exec("INSERT INTO expenses (category, amount, created_by, created_at) VALUES (?1, ?2, ?3, ?4)", category,
                amount, admin.id, at);
    return last_id("expenses");
  }

  std::int64_t person(const std::string& name, bool active = true) {
    server.exec("INSERT INTO people (name, active) VALUES (?1, ?2)", name, active);
    return last_id("people");
  }

  // The person's state is not checked, so a test can give an inactive person a withdrawal.
  std::int64_t withdrawal(std::int64_t person_id, std::int64_t amount, const std::string& at) {
    server.exec("INSERT INTO withdrawals (person_id, amount, created_by, created_at) VALUES (?1, ?2, ?3, ?4)",
                person_id, amount, admin.id, at);
    return last_id("withdrawals");
  }

  // The line the void or cancel route leaves: "payment.void" or "debt.cancel".
  void audit_line(const std::string& action, std::int64_t entity_id, const std::string& at) {
    AuditEntry entry;
    entry.at = at;
    entry.actor = "admin";
    entry.device = "counter";
    entry.action = action;
    // Takes the part before the dot: "payment.void" gives "payment".
    entry.entity = action.substr(0, action.find('.'));
    entry.entity_id = std::to_string(entity_id);
    // Audit lines are linked by prev_hash, so this uses the server's append; a plain INSERT would
    // have to supply the right hash itself.
    server.append_audit_lines({entry});
  }

  // Moves the clock on; the test's sessions stay signed in.
  void pass(Nanos d) {
    // The clock moves first, so that now is the new time and the sessions are stamped with it
    // rather than with the old one.
    server.clock().advance(d);
    const std::string now = server.clock().now().rfc3339();
    server.exec("UPDATE sessions SET created_at = ?1, last_seen = ?1", now);
  }

  // A close row written directly, for days before the test's own.
  void stored_close(const std::string& day, std::int64_t counted, const std::string& at) {
    // Expected and counted both take ?2, which agrees with the stored difference of 0. The head is
    // GENESIS_HASH, not one read from the log.
    server.exec(
        "INSERT INTO day_closes (day, opening_cash, expected, counted, difference, audit_head, created_by, "
        "created_at) VALUES (?1, 0, ?2, ?2, 0, ?3, ?4, ?5)",
        day, counted, std::string(GENESIS_HASH), admin.id, at);
  }

 private:
  std::int64_t item_ = 0;
  std::int64_t customer_ = 0;
};

}  // namespace dremo::testing
