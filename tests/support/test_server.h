// A real server in the test's own process: a fresh database in a temp
// folder, a clock the test sets, and the route table served on a loopback
// port chosen by the system.
#pragma once

#include <utility>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "app/http_server.h"
#include "platform/state.h"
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

  // Direct database access for setting up and checking tests; failures throw.
  void exec(const std::string& sql);
  Json rows(const std::string& sql);
  std::int64_t count(const std::string& table, const std::string& where = "1");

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
