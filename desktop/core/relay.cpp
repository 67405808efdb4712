/*
 * Turns a page's ApiCall into an HTTP request, sends it, and turns the answer into a status with
 * JSON. relay_api drives this: api_request gets a checked target from api_target, then checks the
 * method, and a refusal at either step ends the call before anything is sent. A failure of the
 * client goes through request_error_text, while an answer of whatever status becomes an ApiReply.
 * Nothing is remembered between calls.
 */
#include "core/relay.h"

#include <glib.h>

#include <array>
#include <memory>
#include <utility>

namespace dremo::desktop {

namespace {

constexpr std::string_view kApiPrefix = "/api/";

char hex_digit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

bool needs_encoding(unsigned char c) { return c <= 0x20 || c >= 0x7F; }

// Decodes %2e and %2E but no other escape, since a dot is the one character that can form a dot
// segment; `| 0x20` folds E to e. "%2E." decodes to ".." and counts, while ".a" and "..." do not.
bool is_dot_segment(std::string_view segment) {
  std::string decoded;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' && (segment[i + 2] | 0x20) == 'e') {
      decoded.push_back('.');
      i += 2;
    } else {
      decoded.push_back(segment[i]);
    }
  }
  return decoded == "." || decoded == "..";
}

// With a length given, g_utf8_make_valid replaces nul bytes too, so building the string from the
// bare pointer loses nothing. The caller owns the returned buffer, hence g_free.
std::string replace_invalid_utf8(const std::string& bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> text(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())),
                                                 &g_free);
  return std::string(text.get());
}

// Standard reason phrases of the error statuses.
std::string_view reason_phrase(long status) {
  static constexpr auto kPhrases = std::to_array<std::pair<long, std::string_view>>({
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
      {511, "Network Authentication Required"}, {425, "Too Early"},
  });
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return {};
}

std::string with_url(std::string text, std::string_view url) {
  if (!url.empty()) text += " for url (" + std::string(url) + ")";
  return text;
}

}  // namespace

std::expected<std::string, std::string> api_target(std::string_view path) {
  auto refused = std::unexpected(std::string(kRefused));
  if (path.size() < kApiPrefix.size() || !path.starts_with(kApiPrefix)) return refused;
  // Searched over the whole path, query included, so "/api/a?x=.." is refused too. A '#' would
  // start a fragment, which HTTP clients do not send to the server.
  if (path.find("..") != std::string_view::npos || path.find('#') != std::string_view::npos) return refused;

  std::string target;
  for (unsigned char c : path) {
    if (needs_encoding(c)) {
      // The high half of the byte goes first, and hex_digit masks the rest away: a space (0x20)
      // becomes "%20", 0xD9 becomes "%D9".
      target.push_back('%');
      target.push_back(hex_digit(c >> 4));
      target.push_back(hex_digit(c));
    } else {
      target.push_back(static_cast<char>(c));
    }
  }
  std::string_view segments(target);
  segments = segments.substr(0, segments.find('?'));
  // `<=` lets an empty last segment be looked at once; start then becomes size + 1 and ends the
  // loop. "/api/%2e%2e/x" gives "", "api", "%2e%2e", and the third is refused.
  for (std::size_t start = 0; start <= segments.size();) {
    std::size_t end = segments.find('/', start);
    if (end == std::string_view::npos) end = segments.size();
    if (is_dot_segment(segments.substr(start, end - start))) return refused;
    start = end + 1;
  }
  for (unsigned char c : target) {
    if (c < 0x21 || c > 0x7E) return refused;
  }
  return target;
}

bool allowed_method(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "DELETE";
}

std::expected<HttpRequest, std::string> api_request(std::string_view base_url, const ApiCall& call) {
  auto target = api_target(call.path);
  if (!target) return std::unexpected(target.error());
  if (!allowed_method(call.method)) return std::unexpected(std::string(kRefused));

  HttpRequest request{.method = call.method, .url = std::string(base_url) + *target};
  // An absent or empty value adds no header, so a call without a token sends no bare "Bearer ".
  auto add = [&](const char* name, std::string prefix, const std::optional<std::string>& value) {
    if (value && !value->empty()) request.headers.push_back({name, prefix + *value});
  };
  add("authorization", "Bearer ", call.token);
  add("idempotency-key", "", call.idempotency_key);
  add("x-approval", "", call.approval);
  if (call.body && !call.body->is_null()) {
    // Without the replace handler, dump would throw on a string holding invalid UTF-8.
    request.body = call.body->dump(-1, ' ', false, Json::error_handler_t::replace);
    request.headers.push_back({"content-type", "application/json"});
  }
  return request;
}

std::expected<ApiReply, std::string> relay_api(const HttpClient& client, std::string_view base_url, const ApiCall& call) {
  auto request = api_request(base_url, call);
  if (!request) return std::unexpected(request.error());
  auto answer = client.send(*request);
  if (!answer) return std::unexpected(request_error_text(answer.error()));
  // With exceptions off, an empty or malformed body parses to a discarded value, made null below,
  // so the status still reaches the page. Repairing the UTF-8 first keeps one stray byte inside a
  // string from spoiling the whole body.
  Json body = Json::parse(replace_invalid_utf8(answer->body), nullptr, false);
  if (body.is_discarded()) body = nullptr;
  return ApiReply{answer->status, std::move(body)};
}

std::string failure_text(const HttpFailure& failure) {
  std::string_view kind;
  switch (failure.kind) {
    case HttpFailureKind::builder: kind = "builder error"; break;
    case HttpFailureKind::connect:
    case HttpFailureKind::timeout:
    case HttpFailureKind::request: kind = "error sending request"; break;
    case HttpFailureKind::body: kind = "request or response body error"; break;
    case HttpFailureKind::decode: kind = "error decoding response body"; break;
    case HttpFailureKind::redirect: kind = "error following redirect"; break;
  }
  return with_url(std::string(kind), failure.url);
}

std::string request_error_text(const HttpFailure& failure) {
  if (failure.kind == HttpFailureKind::connect || failure.kind == HttpFailureKind::timeout) {
    return std::string(kNoConnection);
  }
  return std::string(kConnectionError) + failure_text(failure);
}

std::string status_error_text(long status, std::string_view url) {
  // Anything below 500 is worded as a client error, and a status without a known phrase shows its
  // number alone: 499 gives "HTTP status client error (499)".
  std::string text = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
  text += std::to_string(status);
  if (auto phrase = reason_phrase(status); !phrase.empty()) text += " " + std::string(phrase);
  text += ")";
  return with_url(std::move(text), url);
}

}  // namespace dremo::desktop
