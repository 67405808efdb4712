/*
 * Keeps one entry per distinct pattern text, each with its own method list, and matches request
 * paths against the entries segment by segment. Patterns and paths are split by the same function,
 * so both sides agree on where segments begin. Resolving picks the best pattern first and looks at
 * methods only afterwards, so a wrong method there gives 405 instead of falling back to a weaker
 * match.
 */
#include "app/router.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace dremo {

namespace {

// The parts are views into the caller's string, which must outlive them. `/a/` gives `a` and an
// empty part, `/` gives one empty part, and a path without a leading slash gives none.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.empty() || path.front() != '/') return parts;
  path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Methods in the order they were registered, HEAD right after GET.
std::string allow_header(const std::vector<std::string>& methods) {
  std::string out;
  for (const auto& m : methods) {
    if (!out.empty()) out += ',';
    out += m;
    if (m == "GET") out += ",HEAD";
  }
  return out;
}

}  // namespace

void Router::add(Routes routes) {
  for (auto& route : routes) {
    auto it = std::ranges::find(patterns_, route.pattern, &Pattern::text);
    if (it == patterns_.end()) {
      Pattern pattern{route.pattern, {}, {}};
      for (auto part : split_path(route.pattern)) {
        // Braces must enclose the whole segment: `{id}` becomes a capture named `id`, while
        // `x{id}` stays literal.
        bool capture = part.size() >= 2 && part.front() == '{' && part.back() == '}';
        pattern.segments.push_back({std::string(capture ? part.substr(1, part.size() - 2) : part), capture});
      }
      patterns_.push_back(std::move(pattern));
      it = std::prev(patterns_.end());
    }
    if (std::ranges::find(it->methods, route.method, &Method::name) != it->methods.end()) {
      throw std::logic_error("route registered twice: " + route.method + " " + route.pattern);
    }
    it->methods.push_back({route.method, std::move(route.handler)});
  }
}

std::variant<const Handler*, Response> Router::resolve(Request& request) const {
  auto parts = split_path(request.path);
  const Pattern* best = nullptr;
  for (const auto& pattern : patterns_) {
    if (pattern.segments.size() != parts.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < parts.size() && matches; ++i) {
      const Segment& seg = pattern.segments[i];
      matches = seg.capture ? !parts[i].empty() : seg.text == parts[i];
    }
    if (!matches) continue;
    // Among matching patterns, the first segment where they differ decides:
    // a literal there beats a capture.
    if (best != nullptr) {
      // If no segment differs in kind, the pattern registered first stays.
      for (std::size_t i = 0; i < parts.size(); ++i) {
        bool mine = !pattern.segments[i].capture;
        bool theirs = !best->segments[i].capture;
        if (mine != theirs) {
          if (mine) best = &pattern;
          break;
        }
      }
    } else {
      best = &pattern;
    }
  }
  if (best == nullptr) return empty_response(404);

  std::string_view wanted = request.method == "HEAD" ? std::string_view("GET") : std::string_view(request.method);
  for (const auto& method : best->methods) {
    if (method.name != wanted) continue;
    request.params.clear();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (best->segments[i].capture) {
        // Decoding after the split keeps a `%2F` inside its segment.
        request.params.emplace_back(best->segments[i].text, percent_decode(parts[i], false));
      }
    }
    // Points into `patterns_`, so a later add() can leave it dangling.
    return &method.handler;
  }
  std::vector<std::string> names;
  for (const auto& method : best->methods) names.push_back(method.name);
  Response response = empty_response(405);
  response.set_header("allow", allow_header(names));
  return response;
}

}  // namespace dremo
