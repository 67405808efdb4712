// A JSON request body read as a record: required and optional fields of
// fixed types. A body that does not fit is refused before the handler's own
// checks, in plain text:
// 422 "Failed to deserialize the JSON body into the target type: <reason>".
// A field the record lists given twice is refused the same way; keys the
// record does not list are ignored, however often they appear.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace dremo {

class Body {
 public:
  // The request's JSON body (415, 413 and 400 as `json_body`), which must
  // be an object.
  static Input<Body> read(const Request& request);
  // The request's JSON body as an object, as `read` takes it, or as an
  // array with a place for every one of `fields`, in their order (an
  // optional field's place holds null). An array of another length is
  // refused like any other wrong type: "invalid length 2, expected struct
  // `record` with 3 elements".
  static Input<Body> read_object_or_array(const Request& request, std::string_view record,
                                          std::initializer_list<std::string_view> fields);
  // An already parsed value, for nested records.
  static Input<Body> of(Json value);

  // Required fields: absent is "missing field `name`"; JSON null counts as
  // absent for optional fields only.
  Input<std::string> text(std::string_view name) const;
  Input<std::int64_t> integer(std::string_view name) const;
  Input<bool> boolean(std::string_view name) const;

  Input<std::optional<std::string>> opt_text(std::string_view name) const;
  Input<std::optional<std::int64_t>> opt_integer(std::string_view name) const;
  Input<std::optional<bool>> opt_boolean(std::string_view name) const;
  // Fields with a default: absent gives `fallback`; JSON null does not fit,
  // as for a required field.
  Input<std::string> text_or(std::string_view name, std::string fallback) const;
  Input<std::int64_t> integer_or(std::string_view name, std::int64_t fallback) const;
  Input<bool> boolean_or(std::string_view name, bool fallback) const;
  // Required arrays of texts or of integers, element types checked.
  Input<std::vector<std::string>> text_list(std::string_view name) const;
  Input<std::vector<std::int64_t>> integer_list(std::string_view name) const;
  // A required array of nested records (JSON objects), each read as a Body.
  Input<std::vector<Body>> record_list(std::string_view name) const;

  // Any JSON value, or none when absent or null. A key given twice gives
  // repeated_key_marker(), which Body::of and every field reader refuse.
  std::optional<Json> opt_value(std::string_view name) const;

  const Json& json() const { return value_; }

 private:
  explicit Body(Json value) : value_(std::move(value)) {}
  // The field's value, none when absent; a key given twice is refused
  // (422 "duplicate field `name`").
  Input<const Json*> find(std::string_view name) const;
  Json value_;
};

// Reads the fields of one body record in order; the first field that does
// not fit is kept as the answer and later reads give empty values.
class FieldReader {
 public:
  explicit FieldReader(const Body& body) : body_(body) {}

  std::string text(std::string_view name) { return take(body_.text(name)); }
  std::int64_t integer(std::string_view name) { return take(body_.integer(name)); }
  std::optional<std::string> opt_text(std::string_view name) { return take(body_.opt_text(name)); }
  std::optional<std::int64_t> opt_integer(std::string_view name) { return take(body_.opt_integer(name)); }
  std::optional<bool> opt_boolean(std::string_view name) { return take(body_.opt_boolean(name)); }
  std::string text_or(std::string_view name, std::string fallback) {
    return take(body_.text_or(name, std::move(fallback)));
  }
  std::int64_t integer_or(std::string_view name, std::int64_t fallback) {
    return take(body_.integer_or(name, fallback));
  }
  bool boolean_or(std::string_view name, bool fallback) { return take(body_.boolean_or(name, fallback)); }

  template <typename T>
  Input<T> done(T record) {
    if (failure_) return std::unexpected(std::move(*failure_));
    return record;
  }

 private:
  template <typename T>
  T take(Input<T> value) {
    if (failure_) return T{};
    if (!value) {
      failure_ = std::move(value.error());
      return T{};
    }
    return std::move(*value);
  }

  const Body& body_;
  std::optional<Response> failure_;
};

}  // namespace dremo
