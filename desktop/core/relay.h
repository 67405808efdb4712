// The page command `api`: checks the path and method, sends the page's call
// to the configured server and hands back the status with the parsed body.
// Statuses are never interpreted here; that is the page's work.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"

namespace dremo::desktop {

using Json = nlohmann::json;

inline constexpr std::string_view kRefused = "طلب غير مسموح";
inline constexpr std::string_view kNoConnection = "لا يوجد اتصال بالخادم";
inline constexpr std::string_view kConnectionError = "خطأ في الاتصال: ";

struct ApiCall {
  std::string method;
  std::string path;
  std::optional<Json> body = std::nullopt;  // nothing or null: no body
  std::optional<std::string> token = std::nullopt;
  std::optional<std::string> idempotency_key = std::nullopt;
  std::optional<std::string> approval = std::nullopt;
};

struct ApiReply {
  long status = 0;
  Json body;  // null when the answer's body is empty or not JSON
};

// The request target for a page's path: refused (kRefused) unless it lies
// under "/api/" without "..", "#" or a dot segment, percent-encoded ones
// included; space, control and non-ASCII bytes are percent-encoded, so the
// target holds only bytes 0x21-0x7E.
std::expected<std::string, std::string> api_target(std::string_view path);

bool allowed_method(std::string_view method);

// The request as it goes to `base_url` (no trailing slash); kRefused for a
// refused path or method.
std::expected<HttpRequest, std::string> api_request(std::string_view base_url, const ApiCall& call);

// Runs one call; every status is a success. Fails with kRefused,
// kNoConnection or kConnectionError followed by the client's text.
std::expected<ApiReply, std::string> relay_api(const HttpClient& client, std::string_view base_url, const ApiCall& call);

// The text shown for a failed request: kNoConnection for a failed
// connection or a time-out, else kConnectionError and the client's text.
std::string request_error_text(const HttpFailure& failure);

// The client's own text of a failure, e.g. "error sending request for url (…)".
std::string failure_text(const HttpFailure& failure);

// The client's text for an error status, e.g. "HTTP status client error
// (404 Not Found) for url (…)"; for the commands that treat one as failure.
std::string status_error_text(long status, std::string_view url);

}  // namespace dremo::desktop
