// Customers: the people who owe the shop's debts. Offers the customer
// routes, the customer record of a request body, and the two operations the
// debt and sale writes use to name or add the customer of a new debt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/body.h"
#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/route.h"
#include "platform/sqlite.h"
#include "platform/state.h"

namespace dremo {

// GET and POST /api/customers, PUT /api/customers/{id}.
Routes customers_routes(const ServerState& state);

// A customer as a request describes it. Texts as sent; `version` is read
// only by the edit.
struct CustomerBody {
  std::string name;
  std::string phone;
  std::string notes;
  std::optional<std::int64_t> version;
};

// Reads a customer record: `name` required, `phone` and `notes` optional
// texts (null refused), `version` an optional integer (null means none).
// Refusals are the body reader's plain 422.
Input<CustomerBody> read_customer_body(const Body& body);

// The optional customer record under `key` of `body` (absent or null: none).
Input<std::optional<CustomerBody>> read_customer_field(const Body& body, std::string_view key);

// The full customer row; audit entries and answers carry it.
inline constexpr std::string_view kCustomerRow =
    "SELECT id, name, phone, notes, created_at, version FROM customers WHERE id = ?1";

// Inserts a customer with the name, phone and notes trimmed; a blank name is
// 422 "اسم العميل مطلوب". Gives the new id. Writes no audit entry.
// REQUIRES: inside the caller's write transaction; never commits.
Result<std::int64_t> insert_customer(sql::Connection& conn, const Clock& clock, const CustomerBody& customer);

// The customer of a new debt or credit sale: `customer_id` when given (422
// "العميل غير موجود" when there is no such customer; `new_customer` is then
// not looked at), else `new_customer` inserted and audited as
// "customer.create", else 422 "اختر العميل أو أضف عميلًا جديدًا".
// REQUIRES: inside the caller's write transaction; never commits.
Result<std::int64_t> find_or_create_customer(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                             std::optional<std::int64_t> customer_id,
                                             const std::optional<CustomerBody>& new_customer);

}  // namespace dremo
