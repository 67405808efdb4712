// The shop's people: the names other screens pick from (who handed over,
// collected, sold or took cash). Never deleted, only switched off. Also the
// one-time question about the sample staff names earlier versions added.
#include <algorithm>
#include <array>

#include "platform/audit.h"
#include "platform/body.h"
#include "platform/db.h"
#include "platform/rows.h"
#include "platform/write.h"
#include "team/accounts.h"

namespace dremo {

namespace {

namespace asio = boost::asio;

// Serves the list of people, adds and changes entries, and handles the question about the sample
// names. Each handler reads its input and then passes a job to in_read or in_write; the jobs that
// write also add their audit line through the same transaction. Adding and changing both read the
// row back with this query, so the answer and the audit line show what the database holds. The
// sample question rests on two things: which sample names are still active, and the sample_staff
// entry in meta, which answer_sample writes and sample_question reads.
constexpr std::string_view kPersonById = "SELECT id, name, active, version FROM people WHERE id = ?1";

struct PersonBody {
  std::string name;
  bool active = true;
  std::optional<std::int64_t> version;
};

// Serves both create and update, and reports the first bad field in the order name, active,
// version. A body without active counts as true, so an update that leaves it out switches the
// person on.
Input<PersonBody> read_person_body(const Request& request) {
  auto body = Body::read(request);
  if (!body) return std::unexpected(body.error());
  auto name = body->text("name");
  if (!name) return std::unexpected(name.error());
  auto active = body->opt_boolean("active");
  if (!active) return std::unexpected(active.error());
  auto version = body->opt_integer("version");
  if (!version) return std::unexpected(version.error());
  return PersonBody{std::move(*name), active->value_or(true), *version};
}

// The demo names still active, oldest first, each marked `used` when a
// debt, payment, sale or withdrawal names the person.
Result<Json> sample_staff_rows(sql::Connection& conn) {
  // The five placeholders and the five arguments must change together. People are matched by name
  // alone, so someone added by hand under one of these names is included too.
  return query_json_rows(conn,
                         "SELECT p.id, p.name,\n"
                         "       EXISTS (SELECT 1 FROM debts WHERE giver_id = p.id)\n"
                         "       OR EXISTS (SELECT 1 FROM payments WHERE received_by = p.id)\n"
                         "       OR EXISTS (SELECT 1 FROM sales WHERE seller_id = p.id)\n"
                         "       OR EXISTS (SELECT 1 FROM withdrawals WHERE person_id = p.id) AS used\n"
                         "FROM people p WHERE p.active = 1 AND p.name IN (?1, ?2, ?3, ?4, ?5) ORDER BY p.id",
                         kDemoStaffNames[0], kDemoStaffNames[1], kDemoStaffNames[2], kDemoStaffNames[3],
                         kDemoStaffNames[4]);
}

// Switched-off people are listed as well, after the active ones, so screens can still show their
// names. The handler itself asks for no permission.
asio::awaitable<Response> list_people(const ServerState& state, Request& request, CurrentUser&) {
  auto job = [](sql::Connection& db) {
    return query_json_rows(db, "SELECT id, name, active, version FROM people ORDER BY active DESC, name");
  };
  co_return co_await in_read(state, request, job);
}

// Only the name is inserted; the row is read back so that the answer and the audit line carry the
// id and the values the database filled in.
Result<Json> add_person(WriteTx& tx, const CurrentUser& user, const std::string& name) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  // A new person is always active with version 1, whatever the body says.
  if (auto added = db.execute("INSERT INTO people (name) VALUES (?1)", name); !added) {
    return std::unexpected(from_sqlite_error(added.error()));
  }
  // Taken before the audit call, which must not come between the insert and this read.
  std::int64_t id = db.last_insert_rowid();
  auto created = query_one_json(db, kPersonById, id);
  if (!created) return created;
  if (auto logged = audit(db, state.clock->now(), user, "person.create", "person", id, std::nullopt, *created); !logged) {
    return std::unexpected(logged.error());
  }
  return created;
}

asio::awaitable<Response> create_person(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = read_person_body(request);
  if (!body) co_return body.error();
  // The permission is checked after the body is read, so a malformed body is reported first, and
  // before the name itself is judged.
  if (!has_perm(user, Permission::PeopleManage)) co_return into_response(ApiError::forbidden());
  auto name = required_text(body->name, "الاسم");
  if (!name) co_return into_response(name.error());
  auto job = [&](WriteTx& tx) { return add_person(tx, user, *name); };
  co_return co_await in_write(state, request, job);
}

// Reads the row, raises its version, applies the change and reads it again, so the audit line gets
// both states and the caller gets the new one.
Result<Json> change_person(WriteTx& tx, const CurrentUser& user, std::int64_t id, const PersonBody& person,
                           const std::string& name) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  auto before = query_one_json(db, kPersonById, id);
  if (!before) return before;
  // Comes before the UPDATE, so a refused version leaves name and active untouched, and before the
  // second read, so the answer carries the raised version for the next edit.
  if (auto bumped = bump_version(db, "people", id, person.version); !bumped) return std::unexpected(bumped.error());
  if (auto changed = db.execute("UPDATE people SET name = ?1, active = ?2 WHERE id = ?3", name, person.active, id);
      !changed) {
    return std::unexpected(from_sqlite_error(changed.error()));
  }
  auto after = query_one_json(db, kPersonById, id);
  if (!after) return after;
  if (auto logged = audit(db, state.clock->now(), user, "person.update", "person", id, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  return after;
}

asio::awaitable<Response> update_person(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return id.error();
  auto body = read_person_body(request);
  if (!body) co_return body.error();
  if (!has_perm(user, Permission::PeopleManage)) co_return into_response(ApiError::forbidden());
  auto name = required_text(body->name, "الاسم");
  if (!name) co_return into_response(name.error());
  auto job = [&](WriteTx& tx) { return change_person(tx, user, *id, *body, *name); };
  co_return co_await in_write(state, request, job);
}

// Gives the names in either case; show tells the screen whether to ask.
Result<Json> sample_question(sql::Connection& db, const CurrentUser& user) {
  auto answered = meta_get(db, "sample_staff");
  if (!answered) return std::unexpected(answered.error());
  auto names = sample_staff_rows(db);
  if (!names) return names;
  // Asks only a user who may manage people, only while no answer is stored, and only when exactly
  // five rows came back: with one sample person switched off there are four, and show is false.
  // Worked out before names is moved into the answer.
  bool show = has_perm(user, Permission::PeopleManage) && !answered->has_value() && names->size() == 5;
  return Json{{"names", std::move(*names)}, {"show", show}};
}

asio::awaitable<Response> get_sample(const ServerState& state, Request& request, CurrentUser& user) {
  auto job = [&](sql::Connection& db) { return sample_question(db, user); };
  co_return co_await in_read(state, request, job);
}

Result<Json> answer_sample(WriteTx& tx, const CurrentUser& user, const std::vector<std::int64_t>& hide) {
  const ServerState& state = tx.state;
  // Read before the updates, so this list is both the set of ids that may be hidden and the record
  // of what was asked; people hidden below still appear in the outcome.
  sql::Connection& db = tx.db;  auto names = sample_staff_rows(db);
  if (!names) return names;

  // Hiding no one is an answer too: an empty list is stored as kept and ends the question just as
  // hidden does.
  std::string answer = hide.empty() ? "kept" : "hidden";
  for (std::int64_t id : hide) {
    // Keeps this call from switching off people outside the sample list. names is not refreshed in
    // the loop, so a repeated id passes again and merely sets the same row to 0 once more.
    bool listed = std::ranges::any_of(*names, [id](const Json& row) { return row["id"] == id; });
    if (!listed) return std::unexpected(ApiError::bad_request("اختر من الأسماء التجريبية فقط"));
    // A person some record names is switched off too: the records keep pointing at them.
    if (auto off = db.execute("UPDATE people SET active = 0 WHERE id = ?1", id); !off) {
      return std::unexpected(from_sqlite_error(off.error()));
    }
  }
  // A later answer replaces the stored one instead of failing on the existing key.
  if (auto stored = db.execute(
          "INSERT INTO meta (key, value) VALUES ('sample_staff', ?1) ON CONFLICT(key) DO UPDATE SET value = "
          "excluded.value",
          answer);
      !stored) {
    return std::unexpected(from_sqlite_error(stored.error()));
  }
  Json outcome{{"answer", answer}, {"hidden", hide}, {"names", std::move(*names)}};
  // The line covers the whole answer and not one person, so the entity id is 0 and the ids are
  // found in the outcome.
  if (auto logged = audit(db, state.clock->now(), user, "people.sample_staff", "person", 0, std::nullopt, outcome);
      !logged) {
    return std::unexpected(logged.error());
  }
  return outcome;
}

asio::awaitable<Response> post_sample(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return body.error();
  auto hide = body->integer_list("hide");
  if (!hide) co_return hide.error();
  if (!has_perm(user, Permission::PeopleManage)) co_return into_response(ApiError::forbidden());
  // The job borrows user and hide by reference, so it has to be awaited inside this handler while
  // both are alive.
  auto job = [&](WriteTx& tx) { return answer_sample(tx, user, *hide); };
  co_return co_await in_write(state, request, job);
}

}  // namespace

// /api/people/sample also fits the {id} pattern, but in this list {id} answers only PUT and sample
// only GET and POST, so no request matches two entries. Adding a GET or POST on {id} would end
// that.
Routes people_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("GET", "/api/people", state, list_people));
  routes.push_back(session_route("POST", "/api/people", state, create_person));
  routes.push_back(session_route("PUT", "/api/people/{id}", state, update_person));
  routes.push_back(session_route("GET", "/api/people/sample", state, get_sample));
  routes.push_back(session_route("POST", "/api/people/sample", state, post_sample));
  return routes;
}

}  // namespace dremo
