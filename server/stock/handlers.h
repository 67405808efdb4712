// The stock area's route handlers and the small input rules they share.
// Internal to server/stock.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/body.h"
#include "platform/current_user.h"
#include "platform/error.h"
#include "platform/http.h"
#include "platform/sqlite.h"
#include "platform/state.h"

namespace dremo::stock {

Response list_items(const ServerState& state, const Request& request);
Response create_item(const ServerState& state, const CurrentUser& user, const Request& request);
Response update_item(const ServerState& state, const CurrentUser& user, const Request& request);
Response receive_item(const ServerState& state, const CurrentUser& user, const Request& request);
Response adjust_item(const ServerState& state, const CurrentUser& user, const Request& request);

Response list_phones(const ServerState& state, const Request& request);
Response create_phone(const ServerState& state, const CurrentUser& user, const Request& request);
Response update_phone(const ServerState& state, const CurrentUser& user, const Request& request);

// The IMEI as stored: white space and "-" dropped, then 14 to 17 ASCII
// digits; none for anything else.
std::optional<std::string> normalize_imei(std::string_view typed);

// The text without Unicode white space at either end.
std::string trimmed(std::string_view text);

// A LIKE pattern (with ESCAPE '\') that finds `text` anywhere, "%" and "_"
// in it matching only themselves.
std::string contains_pattern(std::string_view text);

// The query string of a list route: 400 "Failed to deserialize query
// string: duplicate field `name`" when one of `fields` is given twice.
Input<Query> read_query(const Request& request, std::initializer_list<std::string_view> fields);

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

// An SQLite result as the handler's result, failures through from_sqlite_error.
template <typename T>
Result<T> checked(sql::SqlResult<T> result) {
  if (!result) return std::unexpected(from_sqlite_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace dremo::stock
