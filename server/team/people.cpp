// The shop's people: the names other screens pick from (who handed over,
// collected, sold or took cash). Never deleted, only switched off. Also the
// one-time question about the sample staff names earlier versions added.
#include <algorithm>
#include <array>

#include "platform/audit.h"
#include "platform/body.h"
#include "platform/db.h"
#include "platform/rows.h"
#include "team/accounts.h"

namespace dremo {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kPersonById = "SELECT id, name, active, version FROM people WHERE id = ?1";

struct PersonBody {
  std::string name;
  bool active = true;
  std::optional<std::int64_t> version;
};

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

Response list_people(const ServerState& state, Request&, CurrentUser&) {
  auto c = conn(state);
  if (!c) return into_response(c.error());
  return respond(query_json_rows(**c, "SELECT id, name, active, version FROM people ORDER BY active DESC, name"));
}

Result<Json> add_person(const ServerState& state, const CurrentUser& user, const PersonBody& person) {
  if (!has_perm(user, Permission::PeopleManage)) return std::unexpected(ApiError::forbidden());
  auto name = required_text(person.name, "الاسم");
  if (!name) return std::unexpected(name.error());

  auto c = write_conn(state);
  if (!c) return std::unexpected(c.error());
  auto txn = begin_immediate(*c);
  if (!txn) return std::unexpected(from_sqlite_error(txn.error()));
  // A new person is always active with version 1, whatever the body says.
  if (auto added = (*c)->execute("INSERT INTO people (name) VALUES (?1)", *name); !added) {
    return std::unexpected(from_sqlite_error(added.error()));
  }
  std::int64_t id = (*c)->last_insert_rowid();
  auto created = query_one_json(**c, kPersonById, id);
  if (!created) return created;
  if (auto logged = audit(**c, *state.clock, user, "person.create", "person", id, std::nullopt, *created); !logged) {
    return std::unexpected(logged.error());
  }
  if (auto done = txn->commit(); !done) return std::unexpected(from_sqlite_error(done.error()));
  return created;
}

Response create_person(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = read_person_body(request);
  if (!body) return body.error();
  return respond(add_person(state, user, *body));
}

Result<Json> change_person(const ServerState& state, const CurrentUser& user, std::int64_t id,
                           const PersonBody& person) {
  if (!has_perm(user, Permission::PeopleManage)) return std::unexpected(ApiError::forbidden());
  auto name = required_text(person.name, "الاسم");
  if (!name) return std::unexpected(name.error());

  auto c = write_conn(state);
  if (!c) return std::unexpected(c.error());
  auto txn = begin_immediate(*c);
  if (!txn) return std::unexpected(from_sqlite_error(txn.error()));
  auto before = query_one_json(**c, kPersonById, id);
  if (!before) return before;
  if (auto bumped = bump_version(**c, "people", id, person.version); !bumped) return std::unexpected(bumped.error());
  if (auto changed = (*c)->execute("UPDATE people SET name = ?1, active = ?2 WHERE id = ?3", *name, person.active, id);
      !changed) {
    return std::unexpected(from_sqlite_error(changed.error()));
  }
  auto after = query_one_json(**c, kPersonById, id);
  if (!after) return after;
  if (auto logged = audit(**c, *state.clock, user, "person.update", "person", id, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  if (auto done = txn->commit(); !done) return std::unexpected(from_sqlite_error(done.error()));
  return after;
}

Response update_person(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) return id.error();
  auto body = read_person_body(request);
  if (!body) return body.error();
  return respond(change_person(state, user, *id, *body));
}

Result<Json> sample_question(const ServerState& state, const CurrentUser& user) {
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  auto answered = meta_get(**c, "sample_staff");
  if (!answered) return std::unexpected(answered.error());
  auto names = sample_staff_rows(**c);
  if (!names) return names;
  bool show = has_perm(user, Permission::PeopleManage) && !answered->has_value() && names->size() == 5;
  return Json{{"names", std::move(*names)}, {"show", show}};
}

Response get_sample(const ServerState& state, Request&, CurrentUser& user) {
  return respond(sample_question(state, user));
}

Result<Json> answer_sample(const ServerState& state, const CurrentUser& user, const std::vector<std::int64_t>& hide) {
  if (!has_perm(user, Permission::PeopleManage)) return std::unexpected(ApiError::forbidden());
  auto c = write_conn(state);
  if (!c) return std::unexpected(c.error());
  auto txn = begin_immediate(*c);
  if (!txn) return std::unexpected(from_sqlite_error(txn.error()));
  auto names = sample_staff_rows(**c);
  if (!names) return names;

  std::string answer = hide.empty() ? "kept" : "hidden";
  for (std::int64_t id : hide) {
    bool listed = std::ranges::any_of(*names, [id](const Json& row) { return row["id"] == id; });
    if (!listed) return std::unexpected(ApiError::bad_request("اختر من الأسماء التجريبية فقط"));
    // A person some record names is switched off too: the records keep pointing at them.
    if (auto off = (*c)->execute("UPDATE people SET active = 0 WHERE id = ?1", id); !off) {
      return std::unexpected(from_sqlite_error(off.error()));
    }
  }
  if (auto stored = (*c)->execute(
          "INSERT INTO meta (key, value) VALUES ('sample_staff', ?1) ON CONFLICT(key) DO UPDATE SET value = "
          "excluded.value",
          answer);
      !stored) {
    return std::unexpected(from_sqlite_error(stored.error()));
  }
  Json outcome{{"answer", answer}, {"hidden", hide}, {"names", std::move(*names)}};
  if (auto logged = audit(**c, *state.clock, user, "people.sample_staff", "person", 0, std::nullopt, outcome);
      !logged) {
    return std::unexpected(logged.error());
  }
  if (auto done = txn->commit(); !done) return std::unexpected(from_sqlite_error(done.error()));
  return outcome;
}

Response post_sample(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) return body.error();
  auto hide = body->integer_list("hide");
  if (!hide) return hide.error();
  return respond(answer_sample(state, user, *hide));
}

}  // namespace

Routes people_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(plain_session_route("GET", "/api/people", state, list_people));
  routes.push_back(plain_session_route("POST", "/api/people", state, create_person));
  routes.push_back(plain_session_route("PUT", "/api/people/{id}", state, update_person));
  routes.push_back(plain_session_route("GET", "/api/people/sample", state, get_sample));
  routes.push_back(plain_session_route("POST", "/api/people/sample", state, post_sample));
  return routes;
}

}  // namespace dremo
