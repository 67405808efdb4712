// Input rules shared by the item and phone handlers.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/db.h"
#include "stock/handlers.h"

namespace dremo::stock {

std::string trimmed(std::string_view text) {
  // required_text refuses only what trims to nothing.
  auto kept = required_text(text, "");
  return kept ? std::move(*kept) : std::string{};
}

std::string contains_pattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

Input<Query> read_query(const Request& request, std::initializer_list<std::string_view> fields) {
  std::vector<std::string> seen;
  std::string_view rest = request.query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (pair.empty()) continue;
    std::string key = percent_decode(pair.substr(0, pair.find('=')), true);
    if (std::ranges::find(fields, key) == fields.end()) continue;
    if (std::ranges::find(seen, key) != seen.end()) {
      return std::unexpected(
          plain_response(400, fmt::format("Failed to deserialize query string: duplicate field `{}`", key)));
    }
    seen.push_back(std::move(key));
  }
  return Query::parse(request.query);
}

}  // namespace dremo::stock
