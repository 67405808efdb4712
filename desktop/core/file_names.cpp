/*
 * Turns free text into a file name and gives a picked path the wanted extension. Cleaning works on
 * code points, not bytes, so neither a replacement nor the length cut can split a multi-byte UTF-8
 * character. The extension is added after cleaning, so the length limit covers the name without
 * it.
 */
#include "core/file_names.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"

namespace dremo::desktop {

namespace {

constexpr std::size_t kMaxNameLength = 120;
constexpr std::u32string_view kFallbackName = U"dremo";

bool forbidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string clean_file_name(std::string_view suggested) {
  std::u32string name = code_points_of(suggested);
  std::replace_if(name.begin(), name.end(), forbidden, U'-');
  auto trim = [&](auto drop) {
    std::size_t first = 0, last = name.size();
    while (first < last && drop(name[first])) ++first;
    while (last > first && drop(name[last - 1])) --last;
    name = name.substr(first, last - first);
  };
  trim(is_white_space);
  // Comes after the white space trim so that dots behind blanks are reached: "report. " becomes
  // "report." and then "report".
  trim([](char32_t c) { return c == U'.'; });
  if (name.empty()) name = kFallbackName;
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  return utf8_of(name);
}

std::string suggested_file_name(std::string_view suggested, std::string_view extension) {
  return clean_file_name(suggested) + "." + std::string(extension);
}

std::filesystem::path with_extension(const std::filesystem::path& chosen, std::string_view extension) {
  std::string name = chosen.filename().string();
  std::size_t dot = name.rfind('.');
  // A dot at the start belongs to the name: for "pdf", ".notes" becomes ".notes.pdf", while
  // "a.txt" and "a." both become "a.pdf".
  bool has_extension = dot != std::string::npos && dot != 0 && name != "..";
  if (has_extension && same_ascii_nocase(std::string_view(name).substr(dot + 1), extension)) return chosen;
  std::string renamed = has_extension ? name.substr(0, dot + 1) + std::string(extension) : name + "." + std::string(extension);
  return chosen.parent_path() / renamed;
}

}  // namespace dremo::desktop
