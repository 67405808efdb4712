#include "test_server.h"

#include <future>
#include <stdexcept>

#include "app/migrations.h"
#include "app/routes.h"
#include "team/team.h"

namespace dremo::testing {

LocalTime test_start_time() { return *parse_rfc3339("2026-06-15T12:00:00+03:00"); }

TestServer::TestServer(Options options) : clock_(std::make_shared<TestClock>(test_start_time())) {
  auto db_path = dir_ / "dremo.db";
  {
    auto migration = open_database(db_path, dir_ / "backups");
    if (!migration) throw std::runtime_error("open_database: " + migration.error().text());
  }
  auto db = Db::open_pool(db_path.string());
  if (!db) throw std::runtime_error("pool: " + db.error().text());
  state_ = ServerState{std::move(*db), dir_ / "backups", clock_, make_session_resolver()};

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
  port_ = server_->local_endpoint().port();
  server_->serve(router, options.http);
}

void TestServer::drain() {
  if (drained_) return;
  drained_ = true;
  std::promise<void> done;
  server_->shutdown([&done] { done.set_value(); });
  done.get_future().wait();
}

TestServer::~TestServer() {
  drain();
  server_->join();
}

}  // namespace dremo::testing
