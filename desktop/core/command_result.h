// What a page command gives back: its answer, or the one text the page
// receives as the rejection.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace dremo::desktop {

using Json = nlohmann::json;
using CommandResult = std::expected<Json, std::string>;

}  // namespace dremo::desktop
