// What the HTTP benchmarks share: a keep-alive client, the server started
// as a child process on a free loopback port, and the figures of a run.
#pragma once

#include <utility>  // before Asio

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace dremo::bench {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Steady = std::chrono::steady_clock;

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

struct Figures {
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long errors = 0;
};

inline Figures figures(std::vector<double> latencies_ms, double seconds, long errors) {
  Figures f;
  f.errors = errors;
  if (latencies_ms.empty()) return f;
  std::sort(latencies_ms.begin(), latencies_ms.end());
  f.per_second = static_cast<double>(latencies_ms.size()) / seconds;
  f.p50_ms = latencies_ms[latencies_ms.size() / 2];
  f.p99_ms = latencies_ms[std::min(latencies_ms.size() - 1, latencies_ms.size() * 99 / 100)];
  return f;
}

inline double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// One keep-alive connection to the server.
class Till {
 public:
  explicit Till(unsigned short port) : stream_(io_) {
    tcp::resolver resolver(io_);
    stream_.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  }
  http::response<http::string_body> send(http::verb verb, const std::string& target, const std::string& token,
                                         const std::string& body, const std::string& key = "") {
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    if (!key.empty()) req.set("idempotency-key", key);
    req.keep_alive(true);
    req.body() = body;
    req.prepare_payload();
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buffer_, res);
    return res;
  }

 private:
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
};

inline unsigned short free_port() {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// Starts the server on `data` and waits until its health route answers.
inline pid_t start_server(const std::string& binary, const std::filesystem::path& data, unsigned short port) {
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    setenv("DREMO_DATA_DIR", data.c_str(), 1);
    setenv("DREMO_BIND", fmt::format("127.0.0.1:{}", port).c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 200; ++i) {
    try {
      Till probe(port);
      if (probe.send(http::verb::get, "/api/health", "", "").result_int() == 200) return pid;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  die("the server did not start");
}

inline void stop_server(pid_t server) {
  kill(server, SIGINT);
  int status = 0;
  waitpid(server, &status, 0);
}

}  // namespace dremo::bench
