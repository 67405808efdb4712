/*
 * Turns a request's JSON into typed fields, or into the finished refusal to send back. A body
 * enters through `read` or `read_object_or_array`, and `of` lets it become a `Body` if it is an
 * object; `record_list` makes the same check itself for nested records. The field readers then
 * look a name up through `find` or `sequence`, which also catch a key given twice, and check the
 * type without converting between types. A failure travels up as `std::unexpected` holding the
 * `Response`, so a caller just passes it on.
 */
#include "platform/body.h"

#include <fmt/format.h>

#include <limits>

namespace dremo {

namespace {

// How a value is named in a refusal: integer `5`, a string, a map ...
std::string describe(const Json& v) {
  // Numbers and booleans are quoted with their value; strings, arrays and maps are named by type
  // alone, so their content is not repeated in the answer.
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    // The JSON parser stores 5 as unsigned and -5 as signed, so both cases are needed to call each
    // of them an integer.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

// For a field `age` holding 5 where a text is wanted, the reason reads: age: invalid type: integer
// `5`, expected a string.
Response wrong_type(std::string_view name, const Json& v, std::string_view expected) {
  return body_mismatch(fmt::format("{}: invalid type: {}, expected {}", name, describe(v), expected));
}

Response missing(std::string_view name) { return body_mismatch(fmt::format("missing field `{}`", name)); }

Response repeated(std::string_view name) { return body_mismatch(fmt::format("duplicate field `{}`", name)); }

Input<std::int64_t> as_integer(std::string_view name, const Json& v) {
  // `is_number_integer` is true for unsigned values too, so they are excluded here and get their
  // range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // 9223372036854775807 still fits; 9223372036854775808 is refused, because the cast would turn
    // it into a negative number. The comparison is made in unsigned so that neither side changes
    // value.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    return std::unexpected(body_mismatch(fmt::format("{}: invalid value: integer `{}`, expected i64", name, u)));
  }
  return std::unexpected(wrong_type(name, v, "i64"));
}

// Finds a required array. The pointer leads into the body's own JSON, so it is valid only while
// that `Body` lives. JSON null counts as a wrong type here, not as a missing field.
Input<const Json*> sequence(const Body& body, std::string_view name) {
  auto it = body.json().find(name);
  if (it == body.json().end()) return std::unexpected(body_mismatch(fmt::format("missing field `{}`", name)));
  // Tested before the type, so a key given twice is answered as a duplicate and not by whatever
  // type its marker has.
  if (is_repeated_key(*it)) return std::unexpected(repeated(name));
  if (!it->is_array()) {
    return std::unexpected(
        body_mismatch(fmt::format("{}: invalid type: {}, expected a sequence", name, describe(*it))));
  }
  return &*it;
}

}  // namespace

Input<Body> Body::read(const Request& request) {
  auto parsed = json_body(request);
  if (!parsed) return std::unexpected(parsed.error());
  return of(std::move(*parsed));
}

Input<Body> Body::read_object_or_array(const Request& request, std::string_view record,
                                       std::initializer_list<std::string_view> fields) {
  auto parsed = json_body(request);
  if (!parsed) return std::unexpected(parsed.error());
  // Anything but an array goes to `of`, which takes an object and refuses the rest, such as a bare
  // number.
  if (!parsed->is_array()) return of(std::move(*parsed));
  // Has to come before the loop below, which takes one element per field by position: surplus
  // elements would otherwise be dropped without a word.
  if (parsed->size() != fields.size()) {
    return std::unexpected(body_mismatch(
        fmt::format("invalid length {}, expected struct {} with {} elements", parsed->size(), record, fields.size())));
  }
  Json object = Json::object();
  std::size_t i = 0;
  // With fields `a` and `b`, the array [1, null] becomes {"a": 1, "b": null}. The `opt_` readers
  // then take `b` as absent, while the other typed readers refuse its null. Elements are moved
  // out, so `parsed` must not be read afterwards.
  for (std::string_view field : fields) object[std::string(field)] = std::move((*parsed)[i++]);
  return of(std::move(object));
}

Input<Body> Body::of(Json value) {
  // The value may be the marker that `opt_value` hands out for a repeated key. Its field name is
  // not known here, so the message has none.
  if (is_repeated_key(value)) return std::unexpected(body_mismatch("duplicate field"));
  if (!value.is_object()) {
    return std::unexpected(body_mismatch(fmt::format("invalid type: {}, expected a record", describe(value))));
  }
  return Body(std::move(value));
}

// Has three outcomes: an error for a repeated key, a null pointer for an absent one, and otherwise
// a pointer into `value_`. A field holding JSON null gives a real pointer to a null value, so
// callers test the error, then the pointer, then the type.
Input<const Json*> Body::find(std::string_view name) const {
  auto it = value_.find(name);
  if (it == value_.end()) return nullptr;
  if (is_repeated_key(*it)) return std::unexpected(repeated(name));
  return &*it;
}

Input<std::string> Body::text(std::string_view name) const {
  auto found = find(name);
  if (!found) return std::unexpected(found.error());
  const Json* v = *found;
  if (v == nullptr) return std::unexpected(missing(name));
  // JSON null ends here as well, as "invalid type: null", since the field is present.
  if (!v->is_string()) return std::unexpected(wrong_type(name, *v, "a string"));
  return v->get<std::string>();
}

Input<std::int64_t> Body::integer(std::string_view name) const {
  auto found = find(name);
  if (!found) return std::unexpected(found.error());
  const Json* v = *found;
  if (v == nullptr) return std::unexpected(missing(name));
  return as_integer(name, *v);
}

Input<bool> Body::boolean(std::string_view name) const {
  auto found = find(name);
  if (!found) return std::unexpected(found.error());
  const Json* v = *found;
  if (v == nullptr) return std::unexpected(missing(name));
  if (!v->is_boolean()) return std::unexpected(wrong_type(name, *v, "a boolean"));
  return v->get<bool>();
}

Input<std::string> Body::text_or(std::string_view name, std::string fallback) const {
  // Absence is the one case that gives the fallback. A null, a wrong type or a repeated key is
  // present, so it goes on to `text` and is refused there.
  if (!value_.contains(name)) return fallback;
  return text(name);
}

Input<std::int64_t> Body::integer_or(std::string_view name, std::int64_t fallback) const {
  if (!value_.contains(name)) return fallback;
  return integer(name);
}

Input<bool> Body::boolean_or(std::string_view name, bool fallback) const {
  if (!value_.contains(name)) return fallback;
  return boolean(name);
}

Input<std::optional<std::string>> Body::opt_text(std::string_view name) const {
  auto found = find(name);
  if (!found) return std::unexpected(found.error());
  const Json* v = *found;
  // An empty text is not absent: "" comes back as a value.
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(wrong_type(name, *v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Input<std::optional<std::int64_t>> Body::opt_integer(std::string_view name) const {
  auto found = find(name);
  if (!found) return std::unexpected(found.error());
  const Json* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<std::int64_t>{};
  // Shares the range check with `integer`; the error is wrapped again because the two results have
  // different types.
  auto i = as_integer(name, *v);
  if (!i) return std::unexpected(i.error());
  return std::optional<std::int64_t>(*i);
}

Input<std::optional<bool>> Body::opt_boolean(std::string_view name) const {
  auto found = find(name);
  if (!found) return std::unexpected(found.error());
  const Json* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return std::unexpected(wrong_type(name, *v, "a boolean"));
  return std::optional<bool>(v->get<bool>());
}

// Returns a copy and has no way to report a refusal, so it looks in `value_` directly instead of
// through `find`.
std::optional<Json> Body::opt_value(std::string_view name) const {
  auto it = value_.find(name);
  if (it == value_.end() || it->is_null()) return std::nullopt;
  return *it;  // a repeated key gives its marker, which no record reader accepts
}

Input<std::vector<std::string>> Body::text_list(std::string_view name) const {
  auto list = sequence(*this, name);
  if (!list) return std::unexpected(list.error());
  std::vector<std::string> out;
  // The first star opens the result, the second follows the pointer into the body. An empty array
  // gives an empty list; one element of a wrong type refuses the whole list.
  for (const Json& v : **list) {
    if (!v.is_string()) {
      return std::unexpected(
          body_mismatch(fmt::format("{}: invalid type: {}, expected a string", name, describe(v))));
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

Input<std::vector<std::int64_t>> Body::integer_list(std::string_view name) const {
  auto list = sequence(*this, name);
  if (!list) return std::unexpected(list.error());
  std::vector<std::int64_t> out;
  for (const Json& v : **list) {
    // Must be tested before `is_number_integer`, which also holds for unsigned values and would
    // let one above the int64 maximum through as a negative number.
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(body_mismatch(fmt::format("{}: invalid value: integer `{}`, expected i64", name, u)));
      }
      out.push_back(static_cast<std::int64_t>(u));
    } else if (v.is_number_integer()) {
      out.push_back(v.get<std::int64_t>());
    } else {
      return std::unexpected(body_mismatch(fmt::format("{}: invalid type: {}, expected i64", name, describe(v))));
    }
  }
  return out;
}

Input<std::vector<Body>> Body::record_list(std::string_view name) const {
  auto list = sequence(*this, name);
  if (!list) return std::unexpected(list.error());
  std::vector<Body> out;
  for (const Json& v : **list) {
    // The private constructor checks nothing, so this test is what keeps each nested `Body` an
    // object.
    if (!v.is_object()) {
      return std::unexpected(
          body_mismatch(fmt::format("{}: invalid type: {}, expected a record", name, describe(v))));
    }
    // Copies the element, so the records stay usable after the outer body is gone.
    out.push_back(Body(v));
  }
  return out;
}

}  // namespace dremo
