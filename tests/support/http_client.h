// A small blocking HTTP client for tests, on libcurl.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace dremo::testing {

struct HttpReply {
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
  std::optional<std::string> header(const std::string& name) const;
};

// The "error" text of a JSON error answer, or a note with the body when
// the answer is not one.
std::string error_of(const HttpReply& reply);

struct HttpCall {
  std::string method = "GET";
  std::string path;
  std::vector<std::string> headers = {};  // "name: value"
  std::optional<std::string> body = std::nullopt;
  long timeout_ms = 60'000;
  bool decode_gzip = false;  // let curl offer and undo gzip
};

// Initialises the client library once per process; every request does it
// first, and whoever starts threads that send requests may do it before.
void init_http_client();

// Sends one request on a new connection; throws on a transport failure.
HttpReply http(std::uint16_t port, const HttpCall& call);

inline HttpReply http_get(std::uint16_t port, const std::string& path) { return http(port, {.path = path}); }

}  // namespace dremo::testing
