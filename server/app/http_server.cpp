#include "app/http_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "app/gzip.h"
#include "app/request_reader.h"
#include "platform/blocking.h"
#include "platform/log.h"

namespace dremo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kTarget = "dremo_server::http";

Response internal_error() { return into_response(ApiError::internal("handler failed")); }

// Runs the handler against the time limit. Both run on the connection's
// strand, so whichever finishes first settles the race without locks.
awaitable<Response> with_time_limit(const Handler& handler, Request& request, std::chrono::milliseconds limit) {
  struct Race {
    explicit Race(asio::any_io_executor ex) : timer(ex) {}
    asio::steady_timer timer;
    std::optional<Response> result;
    bool failed = false;
  };
  auto ex = co_await asio::this_coro::executor;
  auto race = std::make_shared<Race>(ex);
  race->timer.expires_after(limit);
  // The handler may outlive this frame when the limit gives up on it.
  auto owned = std::make_shared<Request>(std::move(request));
  auto work = handler;
  asio::co_spawn(
      ex,
      [race, owned, work]() -> awaitable<void> {
        Response response = co_await work(*owned);
        if (!owned->abandoned->load()) race->result = std::move(response);
        race->timer.cancel();
      },
      [race](std::exception_ptr error) {
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const RequestAbandoned&) {
          // Given up on by the time limit; its 503 is already sent.
        } catch (const std::exception& e) {
          log::error("dremo_platform", "handler failed", {log::text("error", e.what())});
        } catch (...) {
          log::error("dremo_platform", "handler failed");
        }
        race->failed = true;
        race->timer.cancel();
      });
  if (!race->result && !race->failed) {
    boost::system::error_code ec;
    co_await race->timer.async_wait(asio::redirect_error(use_awaitable, ec));
  }
  if (race->result) co_return std::move(*race->result);
  if (race->failed) co_return internal_error();
  owned->abandoned->store(true);
  co_return empty_response(503);
}

}  // namespace

awaitable<Response> answer(const Router& router, Request& request, const HttpSettings& settings) {
  auto started = std::chrono::steady_clock::now();
  bool wants_gzip = false;
  if (auto accept = request.header("accept-encoding")) wants_gzip = accepts_gzip(*accept);

  Response response;
  auto resolved = router.resolve(request);
  if (auto* ready = std::get_if<Response>(&resolved)) {
    response = std::move(*ready);
  } else {
    response = co_await with_time_limit(*std::get<const Handler*>(resolved), request, settings.time_limit);
  }

  if (wants_gzip) maybe_gzip(response);
  if (response.status >= 500) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log::error(kTarget, "response failed",
               {log::shown("classification", fmt::format("Status code: {}", response.status)),
                log::shown("latency", fmt::format("{} ms", ms.count()))});
  }
  co_return response;
}

struct HttpServer::Shared : std::enable_shared_from_this<HttpServer::Shared> {
  explicit Shared(unsigned threads) : loops(make_loops(threads)), acceptor(*loops.front()) {}

  static std::vector<std::unique_ptr<asio::io_context>> make_loops(unsigned threads) {
    std::vector<std::unique_ptr<asio::io_context>> out;
    for (unsigned i = 0; i < std::max(1u, threads); ++i) out.push_back(std::make_unique<asio::io_context>(1));
    return out;
  }

  asio::io_context& next_loop() { return *loops[next++ % loops.size()]; }

  // One event loop per thread: a connection lives on one loop, so no work
  // is handed between threads while a request is answered.
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  std::size_t next = 0;

  struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    bool idle = true;  // waiting for the next request's first bytes
  };

  tcp::acceptor acceptor;
  std::shared_ptr<const Router> router;
  HttpSettings settings;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable loops_ended;
  std::size_t ended_loops = 0;
  std::set<std::shared_ptr<Connection>> connections;
  std::function<void()> on_drained;
  bool accepting = false;

  void forget(const std::shared_ptr<Connection>& c) {
    std::function<void()> done;
    {
      std::lock_guard lock(mutex);
      connections.erase(c);
      if (stopping && connections.empty() && !accepting && on_drained) done = std::exchange(on_drained, nullptr);
    }
    if (done) done();
  }

  awaitable<void> accept_loop() {
    auto self = shared_from_this();
    while (!stopping) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(next_loop(), asio::redirect_error(use_awaitable, ec));
      if (stopping) break;
      if (ec) {
        if (ec == asio::error::connection_aborted || ec == asio::error::connection_refused ||
            ec == asio::error::connection_reset) {
          continue;
        }
        log::error("dremo_server", fmt::format("accept error: {}", ec.message()));
        asio::steady_timer pause(acceptor.get_executor(), std::chrono::seconds(1));
        co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      auto connection = std::make_shared<Connection>(std::move(socket));
      {
        std::lock_guard lock(mutex);
        connections.insert(connection);
      }
      auto executor = connection->stream.get_executor();
      asio::co_spawn(executor, serve_connection(connection), [self, connection](std::exception_ptr) {
        self->forget(connection);
      });
    }
    std::function<void()> done;
    {
      std::lock_guard lock(mutex);
      accepting = false;
      if (connections.empty() && on_drained) done = std::exchange(on_drained, nullptr);
    }
    if (done) done();
  }

  awaitable<void> serve_connection(std::shared_ptr<Connection> c) {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    tcp::endpoint peer = c->stream.socket().remote_endpoint(ec);
    bool unread_input = false;  // a refused body the client may still be sending
    while (true) {
      if (stopping) break;
      c->idle = true;
      RequestParser parser;
      limit_request_parser(parser);
      c->stream.expires_after(settings.read_limit);
      co_await http::async_read_header(c->stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      c->idle = false;
      // A declared length past the limit is refused while reading the
      // header; the request is still answered, after the session check.
      bool too_large = ec == http::error::body_limit;
      if (too_large) ec = {};
      if (ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::eof || stopping) {
          break;
        }
        // A header we cannot take: answer once and hang up.
        unsigned status = ec == http::error::header_limit ? 431 : 400;
        Response refusal = empty_response(status);
        co_await write(c->stream, refusal, false, false, ec);
        unread_input = true;
        break;
      }

      auto& header = parser.get();
      auto read = request_of_header(header);
      if (!read) {
        Response refusal = empty_response(read.error());
        co_await write(c->stream, refusal, false, false, ec);
        unread_input = true;
        break;
      }
      Request request = std::move(*read);
      request.peer_address = peer.address();
      request.peer_port = peer.port();
      bool keep_alive = header.keep_alive();
      bool is_head = header.method() == http::verb::head;

      if (too_large) {
        request.body_problem = BodyProblem::TooLarge;
        keep_alive = false;
        unread_input = true;
      } else if (!parser.is_done()) {
        if (auto expect = request.header("expect"); expect && beast::iequals(*expect, "100-continue")) {
          http::response<http::empty_body> go_on{http::status::continue_, header.version()};
          co_await http::async_write(c->stream, go_on, asio::redirect_error(use_awaitable, ec));
        }
        if (!ec) co_await http::async_read(c->stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (ec == http::error::body_limit) {
          request.body_problem = BodyProblem::TooLarge;
        } else if (ec) {
          request.body_problem = BodyProblem::Unreadable;
          request.body_problem_detail = ec.message();
        }
        // The rest of an unread body cannot be told from the next request.
        if (ec) {
          keep_alive = false;
          unread_input = true;
        }
        ec = {};
      }
      request.body = std::move(parser.get().body());
      c->stream.expires_never();

      Response response;
      try {
        response = co_await answer(*router, request, settings);
      } catch (const std::exception& e) {
        log::error("dremo_platform", "request failed", {log::text("error", e.what())});
        response = internal_error();
      }
      if (stopping) keep_alive = false;
      co_await write(c->stream, response, keep_alive, is_head, ec);
      if (ec || !keep_alive) break;
    }
    c->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (unread_input && !ec && !stopping) co_await discard_rest(*c);
    c->stream.close();
  }

  // Closing a socket with received bytes still unread makes the kernel
  // reset the connection, and a client still sending its refused body
  // then loses the answer already sent to it. So the rest of its input is
  // read and dropped until it hangs up, for a few seconds and a few
  // mebibytes at most; a stopping server cancels this like any idle wait.
  static awaitable<void> discard_rest(Connection& c) {
    constexpr std::size_t kMostDiscarded = 16 * kBodyLimit;
    c.idle = true;
    c.stream.expires_after(std::chrono::seconds(5));
    std::array<char, 64 * 1024> sink;
    std::size_t discarded = 0;
    boost::system::error_code ec;
    while (discarded < kMostDiscarded) {
      std::size_t n = co_await c.stream.async_read_some(asio::buffer(sink), asio::redirect_error(use_awaitable, ec));
      if (ec) break;
      discarded += n;
    }
    c.stream.expires_never();
  }

  static awaitable<void> write(beast::tcp_stream& stream, const Response& response, bool keep_alive, bool head_only,
                               boost::system::error_code& ec) {
    stream.expires_after(std::chrono::seconds(60));
    if (head_only) {
      http::response<http::empty_body> out{static_cast<http::status>(response.status), 11};
      for (const auto& [name, value] : response.headers) out.set(name, value);
      out.content_length(response.body.size());
      out.keep_alive(keep_alive);
      co_await http::async_write(stream, out, asio::redirect_error(use_awaitable, ec));
    } else {
      http::response<http::string_body> out{static_cast<http::status>(response.status), 11};
      for (const auto& [name, value] : response.headers) out.set(name, value);
      out.body() = response.body;
      out.keep_alive(keep_alive);
      out.prepare_payload();
      co_await http::async_write(stream, out, asio::redirect_error(use_awaitable, ec));
    }
    stream.expires_never();
  }
};

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::listen(const tcp::endpoint& at, unsigned threads) {
  auto shared = std::make_shared<Shared>(threads);
  boost::system::error_code ec;
  shared->acceptor.open(at.protocol(), ec);
  if (!ec && at.address().is_v6()) shared->acceptor.set_option(asio::ip::v6_only(true), ec);
  // Lets a restarted server bind while the old connections wait out
  // TIME_WAIT. Never SO_REUSEPORT: a second server on a port in use must fail.
  if (!ec) shared->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) shared->acceptor.bind(at, ec);
  if (!ec) shared->acceptor.listen(128, ec);
  if (ec) return std::unexpected(ec.message());
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(shared)));
}

HttpServer::~HttpServer() {
  boost::system::error_code ec;
  shared_->acceptor.close(ec);
  join();
}

tcp::endpoint HttpServer::local_endpoint() const { return shared_->acceptor.local_endpoint(); }

asio::io_context& HttpServer::main_context() { return *shared_->loops.front(); }

void HttpServer::serve(std::shared_ptr<const Router> router, HttpSettings settings) {
  shared_->router = std::move(router);
  shared_->settings = settings;
  shared_->accepting = true;
  asio::co_spawn(shared_->acceptor.get_executor(), shared_->accept_loop(), asio::detached);
  for (auto& loop : shared_->loops) {
    shared_->guards.push_back(asio::make_work_guard(*loop));
    shared_->threads.emplace_back([shared = shared_.get(), io = loop.get()] {
      io->run();
      std::lock_guard lock(shared->mutex);
      ++shared->ended_loops;
      shared->loops_ended.notify_all();
    });
  }
}

void HttpServer::join() {
  // Each loop ends by itself once nothing is left to do on it. Work handed
  // to other threads (the blocking pool, the writer) holds the loop's
  // executor until it has handed its result back, so a loop is never freed
  // under it. Whatever still runs after the grace period (a handler the
  // time limit gave up on) is stopped.
  if (shared_->threads.empty()) return;
  shared_->guards.clear();
  {
    std::unique_lock lock(shared_->mutex);
    shared_->loops_ended.wait_for(lock, std::chrono::seconds(2),
                                  [&] { return shared_->ended_loops == shared_->threads.size(); });
  }
  for (auto& loop : shared_->loops) loop->stop();
  for (auto& t : shared_->threads) t.join();
  shared_->threads.clear();
  shared_->ended_loops = 0;
  shared_->guards.clear();
}

void HttpServer::shutdown(std::function<void()> on_drained) {
  auto shared = shared_;
  std::vector<std::shared_ptr<Shared::Connection>> open;
  {
    std::lock_guard lock(shared->mutex);
    shared->on_drained = std::move(on_drained);
    shared->stopping = true;
    open.assign(shared->connections.begin(), shared->connections.end());
  }
  asio::post(shared->acceptor.get_executor(), [shared] {
    boost::system::error_code ec;
    shared->acceptor.close(ec);
  });
  // Idle connections close now; busy ones finish their answer first.
  for (auto& c : open) {
    asio::post(c->stream.get_executor(), [c] {
      if (c->idle) c->stream.cancel();
    });
  }
  std::function<void()> done;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->connections.empty() && !shared->accepting && shared->on_drained) {
      done = std::exchange(shared->on_drained, nullptr);
    }
  }
  if (done) done();
}

}  // namespace dremo
