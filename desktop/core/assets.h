// The web files carried inside the program, and how a request of the page
// is answered from them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dremo::desktop {

// One embedded file, keyed by its URL path ("/index.html"). `data` holds
// `stored_size` bytes: zlib-compressed when `compressed`, else the file.
struct EmbeddedFile {
  std::string_view path;
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t size;
  bool compressed;
};

// The files of the web bundle the program was built with.
std::span<const EmbeddedFile> app_assets();

struct AssetAnswer {
  std::string media_type;
  std::string body;
  // The page policy; set on pages (HTML), empty otherwise.
  std::string policy = {};
};

// The media type for a path's extension.
std::string_view media_type(std::string_view path);

// The answer for a request path; nothing when no embedded file has it.
std::optional<AssetAnswer> serve_asset(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace dremo::desktop
