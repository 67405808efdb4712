// Serves the route table as HTTP/1 on one listening socket: each connection
// its own task, requests one after another, with the request-wide layers
// (trace, gzip, 30-second limit) around every route.
#pragma once

#include <utility>  // before Asio: GCC 12 with Boost 1.74 misses std::exchange otherwise

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "app/router.h"

namespace dremo {

struct HttpSettings {
  std::chrono::milliseconds time_limit{30'000};
  // How long a connection may take to deliver a request (header and body)
  // before it is closed; also how long an idle keep-alive connection stays.
  std::chrono::seconds read_limit{300};
};

class HttpServer {
 public:
  // Opens, binds and listens (backlog 128, no address reuse). The error is
  // the operating system's text. Serving runs on `threads` threads, each
  // with its own event loop, connections handed out in turn.
  static std::expected<std::unique_ptr<HttpServer>, std::string> listen(const boost::asio::ip::tcp::endpoint& at,
                                                                        unsigned threads);
  ~HttpServer();

  boost::asio::ip::tcp::endpoint local_endpoint() const;
  // The loop that accepts; also the place for the process's signal wait.
  boost::asio::io_context& main_context();

  // Starts accepting and serving on the server's threads.
  void serve(std::shared_ptr<const Router> router, HttpSettings settings = {});

  // Stops accepting at once, closes idle connections, lets running requests
  // answer. `on_drained` runs once every connection has closed.
  void shutdown(std::function<void()> on_drained);

  // Stops the event loops and joins the threads (after draining).
  void join();

  struct Shared;

 private:
  explicit HttpServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// The layered answer for one request (trace, gzip, time limit, route);
// exposed for the server's own tests.
boost::asio::awaitable<Response> answer(const Router& router, Request& request, const HttpSettings& settings);

}  // namespace dremo
