// The names of the files the staff save: the suggested name made safe for any
// file system, and the chosen path brought to the export's extension.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dremo::desktop {

// Forbidden characters and controls become "-", white space then dots are
// trimmed from both ends, an empty name becomes "dremo", and the first 120
// characters (code points) are kept.
std::string clean_file_name(std::string_view suggested);

// The cleaned name, "." and `extension`.
std::string suggested_file_name(std::string_view suggested, std::string_view extension);

// `chosen` when its extension already is `extension` (any ASCII case); else
// with its extension, even an empty one, replaced, or with one added.
std::filesystem::path with_extension(const std::filesystem::path& chosen, std::string_view extension);

}  // namespace dremo::desktop
