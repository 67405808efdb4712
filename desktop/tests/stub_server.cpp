/*
 * Plays the server side of HTTP over a loopback socket, with one acceptor thread and one further
 * thread per connection. Each connection thread reads a single request, records it under lock_,
 * asks the test's script for an answer and sends that answer back with the pauses it asks for. The
 * waits for new connections and for the request head are polls of 50 ms, so stopping_ is noticed
 * without anything having to wake the threads. Shutdown goes in order: flag, acceptor,
 * connections, listener.
 */
#include "stub_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace dremo::desktop::testing {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a client that hung up into an error return; SIGPIPE would otherwise end
    // the whole test process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Sleeps in small steps so a stopping server does not wait for a long pause.
void pause(std::chrono::milliseconds total, const std::atomic<bool>& stopping) {
  auto end = std::chrono::steady_clock::now() + total;
  while (!stopping && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

bool Received::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
}

// Takes the first match, and the name must be given in lower case. A missing header and an empty
// one both give an empty string; has_header tells them apart.
std::string Received::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return {};
}

StubServer::StubServer(std::function<Scripted(const Received&)> script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0) {
    throw std::runtime_error("stub server: cannot listen");
  }
  // The port was left at zero, so the system picked a free one; it has to be read back before
  // port() or url() mean anything.
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard guard(lock_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

StubServer::~StubServer() {
  stopping_ = true;
  // Once the acceptor is joined, connections_ can't grow. The joins below run without lock_,
  // because serve takes it to record a request and would otherwise block forever.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard guard(lock_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listener_);
}

std::vector<Received> StubServer::received() const {
  std::lock_guard guard(lock_);
  return received_;
}

void StubServer::serve(int fd) {
  std::string data;
  char buf[8192];
  // One request per connection: read the head, then the body it announces.
  while (!stopping_) {
    std::size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      Received r;
      r.head = data.substr(0, end);
      std::size_t line_end = r.head.find("\r\n");
      std::string line = r.head.substr(0, line_end);
      std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
      r.method = line.substr(0, sp1);
      // "GET /a HTTP/1.1" has spaces at 3 and 6, so the target is the 2 characters from 4. A line
      // with fewer than two spaces gives an empty target.
      r.target = sp2 > sp1 ? line.substr(sp1 + 1, sp2 - sp1 - 1) : "";
      std::size_t pos = line_end == std::string::npos ? r.head.size() : line_end + 2;
      while (pos < r.head.size()) {
        std::size_t next = r.head.find("\r\n", pos);
        if (next == std::string::npos) next = r.head.size();
        std::string h = r.head.substr(pos, next - pos);
        std::size_t colon = h.find(':');
        std::string value = colon == std::string::npos ? "" : h.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers.emplace_back(lower(h.substr(0, colon)), value);
        pos = next + 2;
      }
      std::size_t length = r.has_header("content-length") ? std::stoul(r.header("content-length")) : 0;
      // With the head ending at 40 and a length of 10, this reads until 54 bytes are there. A
      // client that closes early leaves a shorter body.
      while (data.size() < end + 4 + length && !stopping_) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      r.body = data.substr(end + 4, length);
      {
        std::lock_guard guard(lock_);
        received_.push_back(r);
      }
      // The request is already recorded here, so a test holding the answer finds it in received().
      // The script runs outside lock_ and can run on several threads at once, so it must guard its
      // own state.
      Scripted answer = script_(r);
      pause(answer.delay, stopping_);
      std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\n";
      for (const auto& [k, v] : answer.headers) head += k + ": " + v + "\r\n";
      // Announcing 10 for the body "{}" makes the client wait for 8 bytes that the close cuts off.
      head += "content-length: " + std::to_string(answer.announced_length.value_or(answer.body.size())) + "\r\nconnection: close\r\n\r\n";
      send_all(fd, head);
      pause(answer.body_pause, stopping_);
      send_all(fd, answer.body);
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace dremo::desktop::testing
