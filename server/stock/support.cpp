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

}  // namespace dremo::stock
