// The route table: exact, case-sensitive matching of path patterns, where a
// literal segment wins over a capture; 404 and 405 answers of its own.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/route.h"

namespace dremo {

class Router {
 public:
  // Adds routes; the same method twice on one pattern is a programming
  // error and throws std::logic_error (start-up stops).
  void add(Routes routes);

  // The handler for the request, with its captures filled into
  // `request.params`; or the finished 404 (empty) or 405 (empty, `allow`).
  // HEAD is answered by the GET handler.
  std::variant<const Handler*, Response> resolve(Request& request) const;

 private:
  struct Segment {
    std::string text;
    bool capture = false;
  };
  struct Method {
    std::string name;
    Handler handler;
  };
  struct Pattern {
    std::string text;
    std::vector<Segment> segments;
    std::vector<Method> methods;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace dremo
