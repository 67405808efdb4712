// A real server in the test's own process: a fresh database in a temp
// folder, a clock the test sets, and the route table served on a loopback
// port chosen by the system.
#pragma once

#include <utility>

#include <boost/asio/io_context.hpp>
#include <future>
#include <memory>
#include <thread>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <string>
#include <type_traits>
#include <vector>

#include "app/http_server.h"
#include "platform/audit.h"
#include "platform/state.h"
#include "platform/write.h"
#include "temp_dir.h"
#include "http_client.h"

namespace dremo::testing {

class TestServer {
 public:
  struct Options {
    // Routes besides the production table (test-only handlers).
    Routes extra_routes;
    bool production_routes = true;
    HttpSettings http;
  };

  TestServer() : TestServer(Options{}) {}
  explicit TestServer(Options options);
  ~TestServer();

  std::uint16_t port() const { return port_; }
  TestClock& clock() { return *clock_; }
  const ServerState& state() const { return state_; }
  const TempDir& dir() const { return dir_; }

  HttpReply get(const std::string& path) { return http_get(port_, path); }
  HttpReply call(const HttpCall& c) { return http(port_, c); }

  // A signed-in account made straight in the database: a `users` row of
  // that role (its password hash is not a real one) and a session.
  struct Account {
    std::int64_t id = 0;
    std::string token;
    std::string username;
  };
  Account account(const std::string& role, const std::string& username = "");

  // A JSON request as `who` (no authorization header for a default Account).
  HttpReply send(const std::string& method, const std::string& path, const Account& who,
                 const std::optional<Json>& body = std::nullopt, std::vector<std::string> headers = {});

  // Runs `job(connection)` in one write transaction on the server's writer,
  // as a route's write would, commits it and gives back what it returned;
  // an exception thrown by the job rolls the write back and is rethrown.
  template <typename F>
  auto write(F&& job) {
    using R = std::invoke_result_t<F&, sql::Connection&>;
    if constexpr (std::is_void_v<R>) {
      auto done = write_now(state_.db, [&](sql::Connection& c) -> Result<void> {
        job(c);
        return {};
      });
      if (!done) throw std::runtime_error("write: " + done.error().text());
    } else {
      std::optional<R> out;
      auto done = write_now(state_.db, [&](sql::Connection& c) -> Result<void> {
        out.emplace(job(c));
        return {};
      });
      if (!done) throw std::runtime_error("write: " + done.error().text());
      return std::move(*out);
    }
  }

  // Direct database access for setting up and checking tests, with values
  // bound as ?1, ?2, ...; failures throw. Writes go through the writer.
  // Without values, exec runs a batch.
  template <typename... Args>
  void exec(std::string_view sql, const Args&... args) {
    write([&](auto& c) {
      if constexpr (sizeof...(Args) == 0) {
        if (auto done = c.exec(sql); !done) throw std::runtime_error(std::string(sql) + ": " + done.error().describe());
      } else {
        if (auto done = c.execute(sql, args...); !done) {
          throw std::runtime_error(std::string(sql) + ": " + done.error().describe());
        }
      }
    });
  }
  template <typename... Args>
  Json rows(std::string_view sql, const Args&... args) {
    auto c = db();
    auto r = c->rows_json(sql, args...);
    if (!r) throw std::runtime_error(std::string(sql) + ": " + r.error().describe());
    return *r;
  }
  // The first column of the one expected row.
  template <typename T, typename... Args>
  T scalar(std::string_view sql, const Args&... args) {
    auto c = db();
    auto v = c->one<T>(sql, args...);
    if (!v) throw std::runtime_error(std::string(sql) + ": " + v.error().describe());
    return *v;
  }
  std::int64_t count(const std::string& table, const std::string& where = "1");
  DbConn db();
  // Waits until the writer has run what requests handed it without waiting
  // (the session touch, the clock's advance).
  void settle_writes();
  // Holds the writer with a job of its own until the returned hold is let
  // go (or destroyed): writes queue behind it meanwhile.
  class WriterHold {
   public:
    explicit WriterHold(std::shared_ptr<std::promise<void>> release) : release_(std::move(release)) {}
    WriterHold(WriterHold&&) = default;
    ~WriterHold() { let_go(); }
    void let_go() {
      if (release_) std::exchange(release_, nullptr)->set_value();
    }

   private:
    std::shared_ptr<std::promise<void>> release_;
  };
  WriterHold hold_writer();

  // Appends `lines` straight to the audit chain, in one transaction, as a
  // route's write would; throws when the chain refuses one.
  void append_audit_lines(const std::vector<AuditEntry>& lines);

  // Stops accepting and waits until open requests have answered.
  void drain();

 private:
  TempDir dir_;
  std::shared_ptr<TestClock> clock_;
  ServerState state_;
  std::unique_ptr<HttpServer> server_;
  std::uint16_t port_ = 0;
  bool drained_ = false;
};

// 2026-06-15T12:00:00+03:00, a quiet day to start tests on.
LocalTime test_start_time();

}  // namespace dremo::testing
