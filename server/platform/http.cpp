/*
 * Turns raw request data into checked values for route handlers and builds the answers they send
 * back. Functions returning an Input give either the value or a finished Response, so a handler
 * can pass a refusal straight on. Path ids and query numbers share one integer parser, and so the
 * same sign and range rules. A JSON body passes three gates in order: its content type, whether it
 * was read whole, then a parse whose events StrictJsonBuilder assembles into a tree. No state is
 * kept between calls.
 */
#include "platform/http.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <deque>

#include "platform/utf8.h"

namespace dremo {

// JSON text cannot hold a binary value, so none is ever mistaken for it.
Json repeated_key_marker() { return Json::binary({}); }
bool is_repeated_key(const Json& value) { return value.is_binary(); }

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal integer in the signed 64-bit range with an optional leading
// "+" or "-"; nothing else around it.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // std::from_chars accepts a leading "-" but no "+", hence the stripping above. "+" leaves
  // nothing and "++5" leaves "+5", both refused. "+-5" needs its own test, because the remaining
  // "-5" would otherwise parse.
  if (digits.empty() || digits.front() == '+' || (text.front() == '+' && digits.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number out of range sets ec; trailing text leaves end short, as in "12a", where it stops at
  // the "a".
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Builds a DOM from parser events, refusing absurd nesting. A key given
// twice in one object (the library would silently keep the last) holds
// kRepeatedKey instead of either value: a record reader that asks for that
// field refuses it, and a field nobody reads stays ignored.
class StrictJsonBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Counts the open containers, the outermost included: 128 nested arrays pass and the 129th is
  // refused.
  static constexpr std::size_t kMaxDepth = 128;

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  // Runs before the value arrives, so it only notes the name and whether the open object already
  // holds it. A third copy is caught as well, since the marker left by the second counts as
  // present.
  bool key(string_t& k) {
    Json& object = *stack_.back();
    repeated_ = object.contains(k);
    pending_key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    if (error_.empty()) error_ = fmt::format("invalid JSON at byte {}", position);
    return false;
  }

  Json result;
  std::string error_;

 private:
  // An event that returns false stops the parser, and sax_parse then returns false too.
  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  // Stores a value and returns its final address, which open() pushes on the stack. The address
  // holds while that container is open: its parent receives no other child until it closes, so a
  // parent array cannot reallocate under it.
  Json* place(Json value) {
    if (stack_.empty()) {
      result = std::move(value);
      return &result;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    if (repeated_) {
      // The value is still built (it may be a container being parsed), but
      // outside the tree.
      repeated_ = false;
      // For {"qty":1,"qty":2} the stored 1 is overwritten by the marker here, and the 2 goes to
      // discarded_.
      parent[pending_key_] = repeated_key_marker();
      return &discarded_.emplace_back(std::move(value));
    }
    Json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (stack_.size() >= kMaxDepth) return fail("JSON nested too deeply");
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  // The open containers from the outermost inwards, as pointers into result or discarded_, which
  // own them.
  std::vector<Json*> stack_;
  std::string pending_key_;
  bool repeated_ = false;
  std::deque<Json> discarded_;  // stable addresses while a container is built
};

bool is_json_content_type(std::string_view value) {
  auto semicolon = value.find(';');
  std::string_view mime = trim(value.substr(0, semicolon));
  auto slash = mime.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = mime.substr(0, slash);
  std::string_view subtype = mime.substr(slash + 1);
  if (!iequals(type, "application")) return false;
  if (iequals(subtype, "json")) return true;
  // Something must stand before the suffix: "vnd.x+json" passes, but a bare "+json" is exactly
  // five characters and does not.
  return subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json");
}

}  // namespace

// The view points into this request's own headers, so it must not outlive the request or a change
// to that header.
std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::string_view> Request::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

// Replaces the first header that matches in any letter case, keeping its position and the spelling
// of its name; without a match it appends.
void Response::set_header(std::string name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (iequals(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

bool loopback_peer(const boost::asio::ip::address& peer) {
  if (peer.is_v4()) return peer.to_v4().to_bytes()[0] == 127;
  // Only ::1 itself: mapped forms such as ::ffff:127.0.0.1 are refused.
  return peer.is_v6() && peer.to_v6().is_loopback();
}

// Writes no line breaks and leaves non-ASCII text unescaped. The replace handler is needed because
// the default one throws on invalid UTF-8.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Response json_response(const Json& body, unsigned status) {
  Response response;
  response.status = status;
  response.headers.emplace_back("content-type", "application/json");
  response.body = dump_json(body);
  return response;
}

Response plain_response(unsigned status, std::string text) {
  Response response;
  response.status = status;
  response.headers.emplace_back("content-type", "text/plain; charset=utf-8");
  response.body = std::move(text);
  return response;
}

Response empty_response(unsigned status) {
  Response response;
  response.status = status;
  return response;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own step passes the "%" and this passes the two digits. Decoded bytes are not
        // scanned again, so "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    // A stray "%" stays as it is, like other lenient decoders.
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

Input<std::int64_t> path_id(const Request& request, std::string_view name) {
  // A missing capture reads as empty text, which parse_i64 refuses, so it ends in the same 400.
  std::string_view segment = request.param(name).value_or("");
  auto value = parse_i64(segment);
  if (!value) {
    return std::unexpected(
        plain_response(400, fmt::format("Invalid URL: Cannot parse `{}` to a `i64`", segment)));
  }
  return *value;
}

Input<std::string> path_text(const Request& request, std::string_view name) {
  std::string_view segment = request.param(name).value_or("");
  if (!utf8::is_valid(segment)) {
    // Names the capture instead of quoting the segment, whose bytes would make the answer invalid
    // UTF-8 as well.
    return std::unexpected(plain_response(400, fmt::format("Invalid URL: `{}` is not valid UTF-8 text", name)));
  }
  return std::string(segment);
}

Input<Query> Query::parse(std::string_view query_string, std::initializer_list<std::string_view> fields) {
  Query query;
  while (!query_string.empty()) {
    auto amp = query_string.find('&');
    std::string_view pair = query_string.substr(0, amp);
    query_string = amp == std::string_view::npos ? std::string_view{} : query_string.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string_view raw = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its name or
    // value. The undecoded value is kept for integer().
    query.fields_.push_back(Field{percent_decode(pair.substr(0, eq), true), percent_decode(raw, true), std::string(raw)});
  }
  for (std::size_t i = 0; i < query.fields_.size(); ++i) {
    const std::string& name = query.fields_[i].name;
    // Compares decoded names, so "%61" and "a" are one field. Repeats of names outside the list
    // pass, and find() then returns the first.
    if (std::find(fields.begin(), fields.end(), name) == fields.end()) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (query.fields_[j].name == name) {
        return std::unexpected(
            plain_response(400, fmt::format("Failed to deserialize query string: duplicate field `{}`", name)));
      }
    }
  }
  return query;
}

const Query::Field* Query::find(std::string_view name) const {
  for (const auto& field : fields_) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::optional<std::string> Query::text(std::string_view name) const {
  const Field* field = find(name);
  if (field == nullptr) return std::nullopt;
  return field->value;
}

Input<std::optional<std::int64_t>> Query::integer(std::string_view name, Plus plus) const {
  const Field* field = find(name);
  // An absent field is a success without a number, which callers can tell from a refusal.
  if (field == nullptr) return std::optional<std::int64_t>{};
  // For "+5", Sign decodes the raw text to "+5" and reads 5, while Space sees " 5" and refuses it.
  // "%2B5" becomes "+5" either way.
  auto value = parse_i64(plus == Plus::Sign ? percent_decode(field->raw, false) : field->value);
  if (!value) {
    return std::unexpected(plain_response(
        400, fmt::format("Failed to deserialize query string: {}: invalid digit found in string", name)));
  }
  return value;
}

std::optional<Response> body_refusal(const Request& request) {
  switch (request.body_problem) {
    case BodyProblem::TooLarge:
      return plain_response(413, "Failed to buffer the request body: length limit exceeded");
    case BodyProblem::Unreadable:
      return plain_response(400, "Failed to buffer the request body: " + request.body_problem_detail);
    case BodyProblem::None: break;
  }
  return std::nullopt;
}

Input<Json> json_body(const Request& request) {
  auto content_type = request.header("content-type");
  if (!content_type || !is_json_content_type(*content_type)) {
    return std::unexpected(plain_response(415, "Expected request with `Content-Type: application/json`"));
  }
  // Must come before the parse: a body cut short could be blamed for its syntax, or even be
  // accepted as far as it arrived.
  if (auto refused = body_refusal(request)) return std::unexpected(std::move(*refused));
  StrictJsonBuilder builder;
  // The last two arguments make text after the first value an error and keep comments an error.
  bool ok = Json::sax_parse(request.body, &builder, Json::input_format_t::json, true, false);
  if (!ok) {
    std::string reason = builder.error_.empty() ? "invalid JSON" : builder.error_;
    return std::unexpected(plain_response(400, "Failed to parse the request body as JSON: " + reason));
  }
  return std::move(builder.result);
}

Response body_mismatch(std::string_view reason) {
  return plain_response(422, fmt::format("Failed to deserialize the JSON body into the target type: {}", reason));
}

}  // namespace dremo
