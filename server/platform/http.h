// What a route handler sees of HTTP: the request as read off the wire, the
// answer it gives, and the readers of its inputs with their plain-text
// refusals. No sockets here.
#pragma once

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dremo {

using Json = nlohmann::json;

// Why a request body could not be taken in, found while reading it and
// reported only when a handler asks for the body (after the session check).
enum class BodyProblem { None, TooLarge, Unreadable };

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query string, as sent (not decoded)
  std::string query;   // after "?", without it
  // Header names in lower case, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  BodyProblem body_problem = BodyProblem::None;
  std::string body_problem_detail;
  boost::asio::ip::address peer_address;
  std::uint16_t peer_port = 0;
  // Captures of the matched path pattern, percent-decoded.
  std::vector<std::pair<std::string, std::string>> params;
  // Set when the time limit gave up on this request: work still running for
  // it must stop at its next wait and change nothing.
  std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
  // Set by the idempotency layer: the stored (scoped) key this request
  // claimed. The write template stores the answer under it inside the
  // write's own transaction and then sets `answer_stored`.
  std::string idempotency_key;
  bool answer_stored = false;

  // The first header of that (lower-case) name.
  std::optional<std::string_view> header(std::string_view name) const;
  std::optional<std::string_view> param(std::string_view name) const;
};

// Whether a connection's peer is this computer itself: IPv4 127.0.0.0/8 and
// IPv6 ::1 exactly. Mapped forms (::ffff:127.0.0.1) and the unspecified
// address of an unknown peer are not. Judged by the socket's address only:
// a header can claim anything.
bool loopback_peer(const boost::asio::ip::address& peer);

struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void set_header(std::string name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;
};

// 200 (or `status`) with the compact JSON text of `body`; invalid UTF-8 in
// texts is replaced, never thrown.
Response json_response(const Json& body, unsigned status = 200);
Response plain_response(unsigned status, std::string text);
Response empty_response(unsigned status);

// Compact JSON text, invalid UTF-8 replaced.
std::string dump_json(const Json& value);

template <typename T>
using Input = std::expected<T, Response>;

// `{id}`: a signed 64-bit decimal integer, else 400 "Invalid URL: ...".
Input<std::int64_t> path_id(const Request& request, std::string_view name = "id");
// A text capture (already percent-decoded); one that does not decode to
// valid UTF-8 is a 400.
Input<std::string> path_text(const Request& request, std::string_view name);

// The query string as a record of optional fields; unknown fields ignored.
class Query {
 public:
  // `fields` are the record's own fields: one of them given twice is a 400
  // "Failed to deserialize query string: duplicate field `name`".
  static Input<Query> parse(std::string_view query_string, std::initializer_list<std::string_view> fields = {});
  std::optional<std::string> text(std::string_view name) const;
  // How an unencoded "+" in a number field reads: as the space of form
  // encoding (so only "%2B5" is plus five), or as the number's sign.
  enum class Plus { Space, Sign };
  // A number field holding anything but a signed 64-bit decimal integer
  // (a leading "+" or "-" allowed) is a 400
  // "Failed to deserialize query string: ...".
  Input<std::optional<std::int64_t>> integer(std::string_view name, Plus plus = Plus::Space) const;

 private:
  struct Field {
    std::string name;
    std::string value;  // decoded, "+" as a space
    std::string raw;    // as sent
  };
  const Field* find(std::string_view name) const;
  std::vector<Field> fields_;
};

// The refusal of a request whose body was not read whole: 413 past the
// length limit, 400 for framing that does not parse or a body cut short.
// None when the body, declared or not, arrived whole. A route that takes no
// body asks this before it writes.
std::optional<Response> body_refusal(const Request& request);

// The JSON body: 415 without a JSON content type, 413 past the length
// limit, 400 for a body that could not be read or is not well-formed JSON.
// A key given twice holds repeated_key_marker(): the record readers refuse
// it when they ask for that field. Read it last: after the session
// check and the other inputs.
Input<Json> json_body(const Request& request);

// What a parsed body holds in place of a key given twice in one object.
Json repeated_key_marker();
bool is_repeated_key(const Json& value);

// A body that is JSON but does not fit the record: 422
// "Failed to deserialize the JSON body into the target type: " + reason.
Response body_mismatch(std::string_view reason);

// Percent-decoding of one path segment or query component ("+" as a space
// only in the query). Invalid escapes stay as they are.
std::string percent_decode(std::string_view text, bool plus_is_space);

inline constexpr std::size_t kBodyLimit = 2'097'152;

}  // namespace dremo
