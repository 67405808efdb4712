// Array fields of the team area's request bodies, refused in the same
// plain-text form as the body reader's own fields.
#include <fmt/format.h>

#include <limits>

#include "team/accounts.h"

namespace dremo {

namespace {

// Reads a named array from a request body as strings or as 64-bit integers, and turns a mismatch
// into an error that names the field and what was found there. text_list and integer_list both
// start at sequence, which settles a missing field or a wrong type, then convert the elements in
// order. They stop at the first bad element, so a partial list is not returned; an empty array
// gives an empty vector.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

// The pointer refers into the body's own JSON, so it is valid only while that Body lives. A null
// value counts as present and fails as a wrong type, not as a missing field.
Input<const Json*> sequence(const Body& body, std::string_view name) {
  auto it = body.json().find(name);
  if (it == body.json().end()) return std::unexpected(body_mismatch(fmt::format("missing field `{}`", name)));
  if (!it->is_array()) {
    return std::unexpected(
        body_mismatch(fmt::format("{}: invalid type: {}, expected a sequence", name, describe(*it))));
  }
  return &*it;
}

}  // namespace

Input<std::vector<std::string>> text_list(const Body& body, std::string_view name) {
  auto list = sequence(body, name);
  if (!list) return std::unexpected(list.error());
  std::vector<std::string> out;
  for (const Json& v : **list) {
    if (!v.is_string()) {
      return std::unexpected(
          body_mismatch(fmt::format("{}: invalid type: {}, expected a string", name, describe(v))));
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

Input<std::vector<std::int64_t>> integer_list(const Body& body, std::string_view name) {
  auto list = sequence(body, name);
  if (!list) return std::unexpected(list.error());
  std::vector<std::int64_t> out;
  for (const Json& v : **list) {
    // Unsigned comes first because is_number_integer is true for unsigned values as well; in the
    // other order a large one would skip the range check. 9223372036854775807 passes,
    // 9223372036854775808 is refused.
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(body_mismatch(fmt::format("{}: invalid value: integer `{}`, expected i64", name, u)));
      }
      out.push_back(static_cast<std::int64_t>(u));
    } else if (v.is_number_integer()) {
      out.push_back(v.get<std::int64_t>());
    } else {
      // Floats end here too, so 3.0 is refused although its value is whole.
      return std::unexpected(body_mismatch(fmt::format("{}: invalid type: {}, expected i64", name, describe(v))));
    }
  }
  return out;
}

}  // namespace dremo
