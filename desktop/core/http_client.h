// The shell's HTTP client on libcurl: http and https only, also after a
// redirect, one total time limit per request from the start until the whole
// answer has been read. Thread-safe: any number of requests may run at once.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace dremo::desktop {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers = {};  // sent in this order
  std::optional<std::string> body = std::nullopt;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string url;  // the address that answered, after any redirect
};

// What went wrong, in the words the page is shown (see request_error_text).
enum class HttpFailureKind {
  builder,    // unusable address or header value: nothing was sent
  connect,    // no connection could be made
  timeout,    // the total time limit passed
  request,    // sending failed, or no answer came
  body,       // the answer broke off while it was read
  decode,     // the answer could not be decoded
  redirect,   // a redirect could not be followed
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::request;
  std::string url;  // the address concerned; empty when there is none
};

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds total_limit);

  // Header values must be visible ASCII, blanks or tabs; an address must be
  // http or https. Either failure is `builder` and nothing is sent. The
  // authorization header's value is never written anywhere.
  std::expected<HttpAnswer, HttpFailure> send(const HttpRequest& request) const;

  std::chrono::milliseconds total_limit() const { return total_limit_; }

 private:
  std::chrono::milliseconds total_limit_;
};

}  // namespace dremo::desktop
