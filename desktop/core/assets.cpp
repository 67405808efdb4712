/*
 * Answers a request path from the embedded files. serve_asset finds the entry whose path equals
 * the request, plain_bytes unpacks it if needed, and media_type picks the type, which also decides
 * whether the page policy is attached.
 */
#include "core/assets.h"

#include <zlib.h>

#include "core/identity.h"

namespace dremo::desktop {

namespace {

std::optional<std::string> plain_bytes(const EmbeddedFile& f) {
  if (!f.compressed) return std::string(reinterpret_cast<const char*>(f.data), f.stored_size);
  std::string out(f.size, '\0');
  uLongf out_size = static_cast<uLongf>(f.size);
  int done = uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size, f.data, static_cast<uLong>(f.stored_size));
  // uncompress leaves the number of bytes it wrote in out_size, so a stream that unpacks to less
  // than f.size still returns Z_OK and only the second test catches it.
  if (done != Z_OK || out_size != f.size) return std::nullopt;
  return out;
}

}  // namespace

std::string_view media_type(std::string_view path) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".woff2", "font/woff2"},   {".woff", "font/woff"},
      {".png", "image/png"},     {".ico", "image/x-icon"},   {".json", "application/json"},
  };
  // Case matters here, but the table's order does not, as no listed extension ends another:
  // "/a.woff2" does not end in ".woff".
  for (const Type& t : kTypes) {
    if (path.ends_with(t.extension)) return t.type;
  }
  return "application/octet-stream";
}

std::optional<AssetAnswer> serve_asset(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const EmbeddedFile& f : files) {
    if (f.path != path) continue;
    auto body = plain_bytes(f);
    if (!body) return std::nullopt;
    AssetAnswer answer{.media_type = std::string(media_type(path)), .body = std::move(*body)};
    if (answer.media_type == "text/html") answer.policy = std::string(kPagePolicy);
    return answer;
  }
  return std::nullopt;
}

}  // namespace dremo::desktop
