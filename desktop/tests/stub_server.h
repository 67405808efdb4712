// A loopback HTTP server for the shell's tests: it records every request as
// it arrived on the wire and answers what the test told it to.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dremo::desktop::testing {

struct Received {
  std::string head;  // request line and header lines, as sent
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  bool has_header(const std::string& name) const;
  std::string header(const std::string& name) const;
};

struct Scripted {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/json"}};
  std::optional<std::size_t> announced_length = std::nullopt;  // a content-length other than the body's
  std::string body = "{}";
  std::chrono::milliseconds delay{0};       // before the answer starts
  std::chrono::milliseconds body_pause{0};  // after the head, before the body
};

class StubServer {
 public:
  // Answers every request with what `script` gives for it.
  explicit StubServer(std::function<Scripted(const Received&)> script);
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Received> received() const;

 private:
  void serve(int fd);
  std::function<Scripted(const Received&)> script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::vector<Received> received_;
  std::vector<std::thread> connections_;
};

}  // namespace dremo::desktop::testing
