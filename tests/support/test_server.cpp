/*
 * Brings up the database, connection pool, state, router and listener in that order, each built on
 * the one before. Requests go through the loopback port like any client's, while accounts, audit
 * lines and other set-up are written straight through the server's writer. Teardown runs the other
 * way: open requests finish, the server's threads are joined, and the members go last, the temp
 * folder after all the others.
 */
#include "test_server.h"

#include <future>
#include <stdexcept>

#include "app/migrations.h"
#include "app/routes.h"
#include "platform/crypto.h"
#include "platform/writer.h"
#include "team/team.h"

namespace dremo::testing {

LocalTime test_start_time() { return *parse_rfc3339("2026-06-15T12:00:00+03:00"); }

TestServer::TestServer(Options options) : clock_(std::make_shared<TestClock>(test_start_time())) {
  auto db_path = dir_ / "dremo.db";
  {
    auto migration = open_database(db_path, dir_ / "backups");
    if (!migration) throw std::runtime_error("open_database: " + migration.error().text());
  }
  auto db = Db::open_pool(db_path.string(), server_pool_settings());
  if (!db) throw std::runtime_error("pool: " + db.error().text());
  state_ = ServerState{std::move(*db), dir_ / "backups", clock_, make_session_resolver()};

  // The extra routes are moved in just one of the two branches. Without the production table they
  // are still wrapped by layered() one at a time, so a test handler is not served bare.
  auto router = options.production_routes ? build_router(state_, std::move(options.extra_routes)) : [&] {
    auto bare = std::make_shared<Router>();
    Routes wrapped;
    for (auto& r : options.extra_routes) wrapped.push_back(layered(state_, std::move(r)));
    bare->add(std::move(wrapped));
    return std::shared_ptr<const Router>(bare);
  }();

  auto endpoint = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
  auto server = HttpServer::listen(endpoint, 4);
  if (!server) throw std::runtime_error("listen: " + server.error());
  server_ = std::move(*server);
  // The endpoint asked for port 0, so the real number is known once the listener is bound.
  port_ = server_->local_endpoint().port();
  server_->serve(router, options.http);
}

void TestServer::drain() {
  if (drained_) return;
  drained_ = true;
  std::promise<void> done;
  // The callback refers to a promise on this stack frame, so the wait below must not be cut short.
  server_->shutdown([&done] { done.set_value(); });
  done.get_future().wait();
}

TestServer::Account TestServer::account(const std::string& role, const std::string& username) {
  // With three users already there, a viewer given no name becomes "viewer4".
  std::string name = username.empty() ? role + std::to_string(count("users") + 1) : username;
  std::string now = clock_->now().rfc3339();
  Account account{0, random_hex(32), name};
  write([&](sql::Connection& c) {
    auto made = c.execute(
        "INSERT INTO users (username, display_name, role, password_hash, created_at) VALUES (?1, ?2, ?3, 'x', ?4)",
        name, name + " name", role, now);
    if (!made) throw std::runtime_error("account: " + made.error().describe());
    // Read before the session is inserted, as that insert changes the last rowid.
    account.id = c.last_insert_rowid();
    auto session = c.execute(
        "INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen) VALUES (?1, ?2, 'counter', ?3, ?3)",
        sha256_hex(account.token), account.id, now);
    if (!session) throw std::runtime_error("session: " + session.error().describe());
  });
  return account;
}

HttpReply TestServer::send(const std::string& method, const std::string& path, const Account& who,
                           const std::optional<Json>& body, std::vector<std::string> headers) {
  headers.push_back("content-type: application/json");
  if (!who.token.empty()) headers.push_back("authorization: Bearer " + who.token);
  return call({.method = method,
               .path = path,
               .headers = std::move(headers),
               .body = body ? std::optional<std::string>(body->dump()) : std::nullopt});
}

DbConn TestServer::db() {
  auto c = conn(state_);
  if (!c) throw std::runtime_error("no connection");
  return std::move(*c);
}

void TestServer::settle_writes() { state_.db.writer->wait_for_jobs_before_now(); }

void TestServer::append_audit_lines(const std::vector<AuditEntry>& lines) {
  write([&](sql::Connection& c) {
    for (const auto& line : lines) {
      // If the third line is refused, the throw also undoes the first two.
      if (auto appended = append_audit(c, line); !appended) {
        throw std::runtime_error("append_audit: " + appended.error().text());
      }
    }
  });
}

TestServer::WriterHold TestServer::hold_writer() {
  auto release = std::make_shared<std::promise<void>>();
  auto entered = std::make_shared<std::promise<void>>();
  auto held = entered->get_future();
  // The job holds shared pointers and a shared future, so it can be copied, and `entered` outlives
  // this function even if the writer is still inside set_value when the wait below returns.
  post_write(state_, [entered, released = release->get_future().share()](sql::Connection&) -> Result<void> {
    entered->set_value();
    released.wait();
    return {};
  });
  // Returning sooner would let a test go on while the writer was still busy with earlier jobs and
  // not yet held.
  held.wait();
  return WriterHold(std::move(release));
}

// Both arguments become part of the SQL text, as a table name cannot be bound; the default
// condition "1" matches every row.
std::int64_t TestServer::count(const std::string& table, const std::string& where) {
  return rows("SELECT count(*) AS n FROM " + table + " WHERE " + where)[0]["n"].get<std::int64_t>();
}

TestServer::~TestServer() {
  // Does nothing if the test has drained already.
  drain();
  server_->join();
}

}  // namespace dremo::testing
