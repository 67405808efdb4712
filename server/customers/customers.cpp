// Customers: the search, a new customer, the edit, and the customer of a new
// debt or credit sale.
#include "customers/customers.h"

#include "platform/audit.h"
#include "platform/db.h"
#include "platform/rows.h"
#include "platform/utf8.h"
#include "platform/write.h"

namespace dremo {

namespace {

using boost::asio::awaitable;

constexpr std::string_view kNameLabel = "اسم العميل";

// One pattern, built from the trimmed query, serves both the name and the phone. The subquery
// counts uncancelled debts per customer, so someone whose only debt was cancelled is still listed,
// with debts = 0.
Result<Json> search(sql::Connection& db, const std::string& q) {
  return query_json(db,
                    "SELECT c.id, c.name, c.phone, c.notes, "
                    "(SELECT count(*) FROM debts d WHERE d.customer_id = c.id AND d.cancelled = 0) AS debts "
                    "FROM customers c WHERE c.name LIKE ?1 ESCAPE '\\' OR c.phone LIKE ?1 ESCAPE '\\' "
                    "ORDER BY c.name LIMIT 200",
                    sql::contains_pattern(trim_space(q)));
}

// GET /api/customers: at most 200 customers whose name or phone holds `q`.
awaitable<Response> list_customers(const ServerState& state, Request& request, CurrentUser&) {
  auto query = Query::parse(request.query, {"q"});
  if (!query) co_return std::move(query.error());
  const std::string q = query->text("q").value_or("");
  // Borrows `q` from this coroutine's frame, which lives until the awaited read is done.
  auto job = [&](sql::Connection& db) { return search(db, q); };
  co_return co_await in_read(state, request, job);
}

// POST /api/customers: a new customer, answered with its row.
awaitable<Response> create_customer(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  // Only the record's shape is judged before the write starts; a blank name is refused later, by
  // insert_customer inside the job.
  auto customer = read_customer_body(*body);
  if (!customer) co_return std::move(customer.error());

  auto job = [&](WriteTx& tx) -> Result<Json> {
    auto id = insert_customer(tx.db, *tx.state.clock, *customer);
    if (!id) return std::unexpected(id.error());
    // Read back so that the answer and the audit entry show the stored row, with its trimmed texts
    // and new id, and not the request's wording.
    auto row = query_one_json(tx.db, kCustomerRow, *id);
    if (!row) return row;
    if (auto logged = audit(tx.db, tx.state.clock->now(), user, "customer.create", "customer", *id, std::nullopt, *row);
        !logged) {
      return std::unexpected(logged.error());
    }
    return row;
  };
  co_return co_await in_write(state, request, job);
}

// PUT /api/customers/{id}: the edit, refused on a stale version.
awaitable<Response> update_customer(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  auto customer = read_customer_body(*body);
  if (!customer) co_return std::move(customer.error());
  // Checked here because the edit doesn't go through insert_customer, where a new customer's name
  // is checked.
  auto name = required_text(customer->name, kNameLabel);
  if (!name) co_return into_response(name.error());

  auto job = [&](WriteTx& tx) -> Result<Json> {
    // Taken before the version bump and the UPDATE: the audit entry needs the row as it was, and a
    // missing customer ends the job here.
    auto before = query_one_json(tx.db, kCustomerRow, *id);
    if (!before) return before;
    // Must come before the UPDATE, so that a stale version is refused with no field overwritten.
    // The UPDATE itself leaves the version column alone.
    if (auto bumped = bump_version(tx.db, "customers", *id, customer->version); !bumped) {
      return std::unexpected(bumped.error());
    }
    auto changed = checked(tx.db.execute("UPDATE customers SET name = ?1, phone = ?2, notes = ?3 WHERE id = ?4", *name,
                                         trim_space(customer->phone), trim_space(customer->notes), *id));
    if (!changed) return std::unexpected(changed.error());
    auto after = query_one_json(tx.db, kCustomerRow, *id);
    if (!after) return after;
    if (auto logged = audit(tx.db, tx.state.clock->now(), user, "customer.update", "customer", *id, *before, *after);
        !logged) {
      return std::unexpected(logged.error());
    }
    return after;
  };
  co_return co_await in_write(state, request, job);
}

}  // namespace

Input<CustomerBody> read_customer_body(const Body& body) {
  FieldReader r(body);
  // The braced fields are read in the order written, all before done() runs, so it judges the
  // record after every read.
  return r.done(CustomerBody{
      .name = r.text("name"),
      .phone = r.text_or("phone", ""),
      .notes = r.text_or("notes", ""),
      .version = r.opt_integer("version"),
  });
}

Input<std::optional<CustomerBody>> read_customer_field(const Body& body, std::string_view key) {
  auto value = body.opt_value(key);
  // No record is a success holding nullopt, not a refusal; find_or_create_customer is where a
  // missing record can be refused.
  if (!value) return std::optional<CustomerBody>{};
  auto inner = Body::of(std::move(*value));
  if (!inner) {
    // Name the field the record sits under, as for any other field.
    return std::unexpected(body_mismatch(std::string(key) + ": invalid type, expected a record"));
  }
  auto customer = read_customer_body(*inner);
  if (!customer) return std::unexpected(std::move(customer.error()));
  return std::optional<CustomerBody>(std::move(*customer));
}

Result<std::int64_t> insert_customer(sql::Connection& conn, const Clock& clock, const CustomerBody& customer) {
  // Comes first, so a blank name ends the call before anything is inserted.
  auto name = required_text(customer.name, kNameLabel);
  if (!name) return std::unexpected(name.error());
  auto inserted = checked(conn.execute("INSERT INTO customers (name, phone, notes, created_at) VALUES (?1, ?2, ?3, ?4)",
                                       *name, trim_space(customer.phone), trim_space(customer.notes),
                                       clock.now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  // Has to follow the INSERT directly: a later insert on this connection would replace the value.
  return conn.last_insert_rowid();
}

Result<std::int64_t> find_or_create_customer(sql::Connection& conn, const Clock& clock, const CurrentUser& user,
                                             std::optional<std::int64_t> customer_id,
                                             const std::optional<CustomerBody>& new_customer) {
  // An existing customer is only confirmed, not changed, so this path writes no audit entry.
  if (customer_id) {
    auto found = query_one_json(conn, "SELECT id FROM customers WHERE id = ?1", *customer_id);
    if (!found) return std::unexpected(ApiError::bad_request("العميل غير موجود"));
    return *customer_id;
  }
  if (!new_customer) return std::unexpected(ApiError::bad_request("اختر العميل أو أضف عميلًا جديدًا"));
  auto id = insert_customer(conn, clock, *new_customer);
  if (!id) return id;
  // insert_customer leaves auditing to its caller. create_customer writes the same entry with its
  // own code, so a change to one belongs in the other too.
  auto row = query_one_json(conn, kCustomerRow, *id);
  if (!row) return std::unexpected(row.error());
  if (auto logged = audit(conn, clock.now(), user, "customer.create", "customer", *id, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  return id;
}

// The handlers have internal linkage, so this table is what makes them reachable; a new handler
// needs a line here.
Routes customers_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/customers", state, list_customers));
  routes.push_back(session_route("POST", "/api/customers", state, create_customer));
  routes.push_back(session_route("PUT", "/api/customers/{id}", state, update_customer));
  return routes;
}

}  // namespace dremo
